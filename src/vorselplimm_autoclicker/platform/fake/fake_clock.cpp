/*
 * Keeps test time as a nanosecond count beside a sorted set of the ends of the waits under way.
 * wait() enters its end there and takes it out on leaving; advance_to() moves the count from one
 * end to the next, and goes on only when no entry is due any more. Both sides share one mutex and
 * one condition variable.
 */
#include "vorselplimm_autoclicker/platform/fake/fake_clock.h"

#include <cmath>
#include <limits>

#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform::fake {
namespace {

constexpr double kPerSecond = 1e9;

std::int64_t nanoseconds(double seconds) { return std::llround(seconds * kPerSecond); }

}  // namespace

double FakeClock::now() {
    std::lock_guard guard(_lock);
    return static_cast<double>(_now) / kPerSecond;
}

bool FakeClock::wait(const Event& stop, double seconds) {
    // The negated test also sends NaN this way, as a wait of no length.
    if (!(seconds > 0.0)) return stop.is_set();
    std::unique_lock guard(_lock);
    // The second held back leaves space for rounding, so that _now + length below cannot overflow;
    // infinity is refused too.
    const double room =
        static_cast<double>(std::numeric_limits<std::int64_t>::max() - _now) / kPerSecond - 1.0;
    if (!(seconds < room)) throw_runtime("cannot wait that long on the test clock");
    const std::int64_t length = nanoseconds(seconds);
    if (length == 0) return stop.is_set();
    // A multiset, because two waits may end at the same nanosecond; the iterator stays valid while
    // other waits come and go.
    const auto end = _ends.insert(_now + length);
    _changed.notify_all();
    // The event has no way to wake this wait, so it is looked at often; that costs real time only.
    bool set = stop.is_set();
    while (!set && _now < *end) {
        _changed.wait_for(guard, std::chrono::milliseconds(1));
        set = stop.is_set();
    }
    _ends.erase(end);
    _changed.notify_all();
    return set;
}

std::unique_ptr<PreciseTimerScope> FakeClock::precise_waits() { return nullptr; }

bool FakeClock::_settled() const { return !_ends.empty() && *_ends.begin() > _now; }

bool FakeClock::settle(std::chrono::milliseconds limit) {
    std::unique_lock guard(_lock);
    return _changed.wait_for(guard, limit, [this] { return _settled(); });
}

bool FakeClock::advance_to(double seconds) {
    const std::int64_t target = nanoseconds(seconds);
    std::unique_lock guard(_lock);
    for (;;) {
        if (!_changed.wait_for(guard, std::chrono::seconds(10), [this] { return _settled(); })) return false;
        const std::int64_t next = *_ends.begin();
        if (next > target) {
            if (target > _now) _now = target;
            return true;
        }
        // With waits ending at 1 s and 3 s, advance_to(2) stops at 1 s until the first wait has
        // left the set, then finds 3 s beyond the target and ends at 2 s.
        _now = next;
        _changed.notify_all();
    }
}

bool FakeClock::advance(double seconds) { return advance_to(now() + seconds); }

void FakeClock::pass(double seconds) {
    {
        std::lock_guard guard(_lock);
        _now += nanoseconds(seconds);
    }
    _changed.notify_all();
}

std::optional<double> FakeClock::next_wake() {
    std::lock_guard guard(_lock);
    if (_ends.empty()) return std::nullopt;
    return static_cast<double>(*_ends.begin()) / kPerSecond;
}

}  // namespace vorselplimm::platform::fake
