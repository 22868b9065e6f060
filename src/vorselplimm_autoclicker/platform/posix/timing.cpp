// POSIX timers are fine-grained already. On Linux a thread's timed waits may still end up to its
// timer slack late (50 us by default, so that the kernel can batch wake-ups); while a scope lives
// its thread asks for the least slack, so a 15 ms press ends when it is due. The scopes are
// counted as on every system.
#include "vorselplimm_autoclicker/platform/timing.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>

namespace vorselplimm::platform {
namespace {
std::atomic<int> g_active{0};

// The scope's thread's timer slack before the scope, in nanoseconds; -1 when nothing was changed.
thread_local long t_previous_slack = -1;
thread_local int t_depth = 0;
}  // namespace

PreciseTimerScope::PreciseTimerScope() {
    g_active.fetch_add(1, std::memory_order_relaxed);
#if defined(__linux__)
    if (t_depth++ == 0) {
        const int previous = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (previous >= 0 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) t_previous_slack = previous;
    }
#endif
}

PreciseTimerScope::~PreciseTimerScope() {
#if defined(__linux__)
    if (--t_depth == 0 && t_previous_slack >= 0) {
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(t_previous_slack), 0, 0, 0);
        t_previous_slack = -1;
    }
#endif
    g_active.fetch_sub(1, std::memory_order_relaxed);
}

int PreciseTimerScope::active_count() { return g_active.load(std::memory_order_relaxed); }

}  // namespace vorselplimm::platform
