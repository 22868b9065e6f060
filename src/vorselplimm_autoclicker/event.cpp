/*
 * A flag under a mutex with a condition variable: set() raises it and wakes all waiters, wait()
 * blocks until then or until a steady-clock deadline.
 */
#include "vorselplimm_autoclicker/event.h"

#include <fmt/format.h>

#include <chrono>

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm {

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

bool Event::wait(double seconds) const {
    using Clock = std::chrono::steady_clock;
    // Negated so that NaN, which fails every ordering test, returns here too.
    if (!(seconds > 0.0)) return is_set();
    const Clock::time_point now = Clock::now();
    // One second of slack keeps the conversion below clear of rounding at the very limit.
    const double limit = std::chrono::duration<double>(Clock::time_point::max() - now).count() - 1.0;
    if (!(seconds < limit))
        platform::throw_runtime(fmt::format("cannot wait {} s: longer than the longest timed wait", seconds));
    const auto length = std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock guard(_lock);
    // The predicate is tested before sleeping and after each wake-up, so an earlier set() returns
    // at once.
    return _changed.wait_until(guard, now + length, [this] { return _set; });
}

}  // namespace vorselplimm
