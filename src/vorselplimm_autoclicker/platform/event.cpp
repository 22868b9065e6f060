/*
 * A flag under a mutex, paired with a condition variable: set() raises it and wakes all waiters,
 * who recheck it under the same lock.
 */
#include "vorselplimm_autoclicker/platform/event.h"

namespace vorselplimm::platform {

void Event::set() {
    {
        std::lock_guard guard(_lock);
        _set = true;
    }
    _changed.notify_all();
}

bool Event::is_set() const {
    std::lock_guard guard(_lock);
    return _set;
}

bool Event::wait_until(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(_lock);
    return _changed.wait_until(guard, deadline, [this] { return _set; });
}

}  // namespace vorselplimm::platform
