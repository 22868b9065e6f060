#pragma once
// Waiting for something a test cannot be told about: the condition is polled until it holds or
// the limit passes. The limit is there for a fault, never for timing: a loaded machine only makes
// the wait longer.
#include <chrono>
#include <functional>
#include <thread>

namespace vp_test {

// Whether `done` came to hold within `limit`; it is asked once more after the limit.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace vp_test
