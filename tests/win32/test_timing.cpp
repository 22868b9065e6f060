// The precise-timer guard is taken and given back in pairs, also when scopes overlap on threads;
// the local time of the log's time stamps is the one the system shows.
#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/local_time.h"
#include "vorselplimm_autoclicker/platform/timing.h"

using vorselplimm::platform::PreciseTimerScope;

TEST(Win32PreciseTimer, ScopesNestAndEndInPairs) {
    ASSERT_EQ(PreciseTimerScope::active_count(), 0);
    {
        PreciseTimerScope outer;
        EXPECT_EQ(PreciseTimerScope::active_count(), 1);
        {
            PreciseTimerScope inner;
            EXPECT_EQ(PreciseTimerScope::active_count(), 2);
        }
        EXPECT_EQ(PreciseTimerScope::active_count(), 1);
        // Ending out of creation order (an engine stopped while another starts) is fine too.
        std::optional<PreciseTimerScope> first(std::in_place), second(std::in_place);
        first.reset();
        EXPECT_EQ(PreciseTimerScope::active_count(), 2);
        second.reset();
        EXPECT_EQ(PreciseTimerScope::active_count(), 1);
    }
    EXPECT_EQ(PreciseTimerScope::active_count(), 0);
}

TEST(Win32PreciseTimer, ConcurrentScopesBalance) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                PreciseTimerScope scope;
                EXPECT_GE(PreciseTimerScope::active_count(), 1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(PreciseTimerScope::active_count(), 0);
}

// The log's time stamps: the local time the system shows for now.
TEST(LocalTime, IsWhatTheSystemShowsForNow) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME shown{};
        ::GetLocalTime(&shown);
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const vorselplimm::platform::LocalTime t =
            vorselplimm::platform::local_time(now.time_since_epoch().count());
        SYSTEMTIME again{};
        ::GetLocalTime(&again);
        if (again.wSecond != shown.wSecond) continue;  // a second began in between
        EXPECT_EQ(t.year, shown.wYear);
        EXPECT_EQ(t.month, shown.wMonth);
        EXPECT_EQ(t.day, shown.wDay);
        EXPECT_EQ(t.hour, shown.wHour);
        EXPECT_EQ(t.minute, shown.wMinute);
        EXPECT_EQ(t.second, shown.wSecond);
        return;
    }
    FAIL() << "the seconds kept turning over";
}
