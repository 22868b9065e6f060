#pragma once
// Counts the "show yourself" requests that reach a running copy's handler, which runs on the
// owner's own thread. Portable: the POSIX and the Windows single-instance tests use it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vp_test {

class ShowCounter {
public:
    std::function<void()> handler() {
        return [this] {
            std::lock_guard guard(_lock);
            ++_count;
            _changed.notify_all();
        };
    }
    // Waits until at least `n` requests have come, at most `limit`; how many came.
    int wait_for(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock guard(_lock);
        _changed.wait_for(guard, limit, [&] { return _count >= n; });
        return _count;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    int _count = 0;
};

}  // namespace vp_test
