#pragma once
// A manual-reset event: once set it stays set, and every wait on it ends at once.
#include <condition_variable>
#include <mutex>

namespace vorselplimm {

class Event {
public:
    void set();
    bool is_set() const;

    // Waits up to `seconds`; returns whether the event is set. Negative, zero and NaN lengths do
    // not wait. A length that steady_clock cannot represent from now on (infinity included) is
    // refused rather than turned into a short or undefined wait.
    bool wait(double seconds) const;

private:
    mutable std::mutex _lock;
    mutable std::condition_variable _changed;
    bool _set = false;
};

}  // namespace vorselplimm
