// POSIX timers are fine-grained already. On Linux a thread's timed waits may still end up to its
// timer slack late (50 us by default, so that the kernel can batch wake-ups); while a scope lives
// its thread asks for the least slack, so a 15 ms press ends when it is due. The scopes are
// counted as on every system.
//
// Running promptly after a wait: where the user's RLIMIT_RTPRIO grants real-time priorities (a
// desktop that gives them to audio users, say), the thread runs at the lowest real-time priority,
// ahead of every normal thread. Otherwise it keeps the normal policy and asks for a short slice:
// from Linux 6.12 on the fair scheduler lets a waking thread with a shorter slice than the running
// one take the processor at once, instead of at the end of the running thread's slice (about
// 3 ms with two cores), and older kernels accept and ignore the request. Neither needs a
// privilege. A process run as root could take a real-time priority without the limit; it is
// asked for the same way as by anyone else, so the program behaves alike for all users.
#include "vorselplimm_autoclicker/platform/timing.h"

#include <sched.h>

#include <atomic>
#include <charconv>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace vorselplimm::platform {
namespace {
std::atomic<int> g_active{0};

// The scope's thread's timer slack before the scope, in nanoseconds; -1 when nothing was changed.
thread_local long t_previous_slack = -1;
thread_local int t_depth = 0;

#if defined(__linux__)
// The kernel's struct sched_attr (glibc 2.36 has neither it nor a wrapper of the calls).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};

// The shortest slice the kernel grants (0.1 ms): the threads that ask for it run for tens of
// microseconds after each wait.
constexpr std::uint64_t kShortSliceNs = 100'000;

bool get_attr(SchedAttr& attr) {
    attr = SchedAttr{};
    return ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}

bool set_attr(SchedAttr attr) {
    attr.size = sizeof attr;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

// What the thread had before the scope changed it; policy ~0 when nothing was changed.
thread_local SchedAttr t_previous_attr{0, ~std::uint32_t{0}, 0, 0, 0, 0, 0, 0};

// Threads started later by a real-time thread start as normal ones. A short slice is passed on to
// them: a worker started by a prompt thread is then run at once as well.
constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

bool try_real_time() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1) return false;
    SchedAttr attr{};
    attr.sched_policy = SCHED_FIFO;
    attr.sched_priority = 1;
    attr.sched_flags = kResetOnFork;
    return set_attr(attr);
}

bool try_short_slice() {
    SchedAttr attr{};
    if (!get_attr(attr) || (attr.sched_policy != SCHED_OTHER && attr.sched_policy != SCHED_BATCH))
        return false;
    // The nice value is part of the request: the current one is kept.
    attr.sched_policy = SCHED_OTHER;
    attr.sched_runtime = kShortSliceNs;
    attr.sched_flags = 0;
    return set_attr(attr);
}

// Returns what to restore, or nothing when nothing changed.
bool make_prompt(SchedAttr* previous) {
    SchedAttr before{};
    if (!get_attr(before)) return false;
    if (!try_real_time() && !try_short_slice()) return false;
    // The slice read back is the default one when none was asked for; asking for no slice gives
    // the default back.
    if (before.sched_policy == SCHED_OTHER || before.sched_policy == SCHED_BATCH) before.sched_runtime = 0;
    if (previous != nullptr) *previous = before;
    return true;
}
#endif
}  // namespace

PreciseTimerScope::PreciseTimerScope() {
    g_active.fetch_add(1, std::memory_order_relaxed);
#if defined(__linux__)
    if (t_depth++ == 0) {
        const int previous = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (previous >= 0 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) t_previous_slack = previous;
        SchedAttr before{};
        if (make_prompt(&before)) t_previous_attr = before;
    }
#endif
}

PreciseTimerScope::~PreciseTimerScope() {
#if defined(__linux__)
    if (--t_depth == 0) {
        if (t_previous_slack >= 0) {
            ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(t_previous_slack), 0, 0, 0);
            t_previous_slack = -1;
        }
        if (t_previous_attr.sched_policy != ~std::uint32_t{0}) {
            (void)set_attr(t_previous_attr);
            t_previous_attr.sched_policy = ~std::uint32_t{0};
        }
    }
#endif
    g_active.fetch_sub(1, std::memory_order_relaxed);
}

int PreciseTimerScope::active_count() { return g_active.load(std::memory_order_relaxed); }

void prefer_prompt_wakeups() {
#if defined(__linux__)
    (void)make_prompt(nullptr);
#endif
}

void prefer_short_slices() {
#if defined(__linux__)
    (void)try_short_slice();
#endif
}

std::string current_thread_scheduling() {
#if defined(__linux__)
    SchedAttr attr{};
    if (!get_attr(attr)) return "unknown";
    char buf[32];
    if (attr.sched_policy == SCHED_FIFO || attr.sched_policy == SCHED_RR) {
        const auto end = std::to_chars(buf, buf + sizeof buf, attr.sched_priority).ptr;
        return "real-time " + std::string(buf, end);
    }
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(attr.sched_runtime) / 1e6,
                                   std::chars_format::fixed, 2)
                         .ptr;
    return "normal, slice " + std::string(buf, end) + " ms";
#else
    return "normal";
#endif
}

}  // namespace vorselplimm::platform
