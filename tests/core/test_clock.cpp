// The system clock that the engine uses unless given another: the lengths it does not wait, the
// ones it refuses and how it says so, a wait that its event ends early, and the precise-timer
// scope it hands the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm::platform {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, SkipsEmptyLengthsAndRefusesOnesItCannotCount) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::optional<std::string> refusal;  // nothing: no wait at all
    };
    const Case cases[] = {
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {-inf, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {inf, "cannot wait inf s: longer than the longest timed wait"},
        {1e300, "cannot wait 1e+300 s: longer than the longest timed wait"},
        // Beyond what steady_clock counts from now on, written out as the log has always had it.
        {1e10, "cannot wait 10000000000 s: longer than the longest timed wait"},
    };
    Clock& clock = *system_clock();
    Event unset;
    Event set;
    set.set();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        if (c.refusal) {
            try {
                clock.wait(unset, c.seconds);
                ADD_FAILURE() << "waited";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), *c.refusal);
            }
            EXPECT_THROW(clock.wait(set, c.seconds), std::exception) << "refused also when set";
        } else {
            const double before = clock.now();
            EXPECT_FALSE(clock.wait(unset, c.seconds));
            EXPECT_TRUE(clock.wait(set, c.seconds));
            EXPECT_LT(clock.now() - before, 0.5) << "no wait";
        }
    }
}

TEST(SystemClock, WaitsItsLengthUnlessTheEventEndsItFirst) {
    Clock& clock = *system_clock();
    Event event;
    const double began = clock.now();
    EXPECT_FALSE(clock.wait(event, 0.05));
    EXPECT_GE(clock.now() - began, 0.05);

    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        event.set();
    });
    const double long_wait_began = clock.now();
    EXPECT_TRUE(clock.wait(event, 1e6));
    EXPECT_LT(clock.now() - long_wait_began, 30.0);
    setter.join();
    EXPECT_TRUE(clock.wait(event, 1e6)) << "a set event ends every later wait at once";
}

TEST(SystemClock, ReadsTheMonotonicSeconds) {
    Clock& clock = *system_clock();
    const double before = monotonic_seconds();
    const double now = clock.now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, monotonic_seconds());
    EXPECT_GT(before, 0.0);
}

TEST(SystemClock, HandsTheWorkerAPreciseTimerScope) {
    const int before = PreciseTimerScope::active_count();
    {
        const auto scope = system_clock()->precise_waits();
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(PreciseTimerScope::active_count(), before + 1);
    }
    EXPECT_EQ(PreciseTimerScope::active_count(), before);
}

}  // namespace
}  // namespace vorselplimm::platform
