#pragma once
// A manual-reset event: once set it stays set, and every wait on it ends at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorselplimm::platform {

class Event {
public:
    void set();
    bool is_set() const;

    // Waits until the event is set or `deadline` has passed; returns whether it is set. Timed
    // waits of a length in seconds go through a Clock (timing.h), which checks the length.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const;

private:
    mutable std::mutex _lock;
    mutable std::condition_variable _changed;
    bool _set = false;
};

}  // namespace vorselplimm::platform
