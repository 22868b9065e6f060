// The precise-timer guard is taken and given back in pairs, also when scopes overlap on threads.
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
