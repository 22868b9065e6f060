// The system clock: the same on every system, since steady_clock and the condition variable's
// timed wait are; what differs per system (the timer's resolution, how promptly the worker is
// run after a wait) is PreciseTimerScope's, in the backends' timing.cpp.
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/timing.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

using Steady = std::chrono::steady_clock;

// The shortest text that reads back as `v`, in fixed notation unless its exponent is below -4 or
// from 16 on: "10000000000", "1e+300", "inf".
std::string seconds_text(double v) {
    char buf[64];
    const auto scientific = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    const auto* e =
        static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(scientific - buf)));
    int exponent = 0;
    if (e != nullptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), scientific, exponent);
    if (e != nullptr && (exponent < -4 || exponent >= 16)) return std::string(buf, scientific);
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

class SystemClock final : public Clock {
public:
    double now() override { return monotonic_seconds(); }

    bool wait(const Event& stop, double seconds) override {
        if (!(seconds > 0.0)) return stop.is_set();
        const Steady::time_point from = Steady::now();
        // One second of slack keeps the conversion below clear of rounding at the very limit.
        const double limit = std::chrono::duration<double>(Steady::time_point::max() - from).count() - 1.0;
        if (!(seconds < limit))
            throw_runtime("cannot wait " + seconds_text(seconds) + " s: longer than the longest timed wait");
        return stop.wait_until(from +
                               std::chrono::ceil<Steady::duration>(std::chrono::duration<double>(seconds)));
    }

    std::unique_ptr<PreciseTimerScope> precise_waits() override {
        return std::make_unique<PreciseTimerScope>();
    }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

double monotonic_seconds() { return std::chrono::duration<double>(Steady::now().time_since_epoch()).count(); }

}  // namespace vorselplimm::platform
