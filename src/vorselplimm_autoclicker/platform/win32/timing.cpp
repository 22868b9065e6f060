// The Windows timer ticks every 15.6 ms by default, so a 15 ms wait would last 15.6 or 31 ms.
// While any PreciseTimerScope lives, the process asks for a 1 ms tick.
//
// Running promptly after a wait: Windows gives the foreground process (the game) longer quanta and
// boosts its threads as they wake, so a thread of ours at normal priority waits behind the game's
// busy threads for a quantum or more. The thread is raised to THREAD_PRIORITY_HIGHEST, above the
// normal threads of a normal process even with the foreground boost, and joins the multimedia
// class scheduler's "Games" task (avrt.dll, looked up at run time), which runs it in the upper
// priority range while the scheduler service runs. Neither needs a privilege, and the threads run
// for tens of microseconds after each wait.
#include "vorselplimm_autoclicker/platform/timing.h"

#include <windows.h>
#include <mmsystem.h>

#include <charconv>
#include <mutex>

namespace vorselplimm::platform {
namespace {

std::mutex g_lock;
int g_active = 0;  // scopes alive
int g_raised = 0;  // successful timeBeginPeriod calls not yet matched by timeEndPeriod
bool g_throttling_done = false;

// Windows 11 ignores a process's timer resolution while its windows are hidden (the tray) unless
// the process opts out. SetProcessInformation exists from Windows 8 on, so it is looked up at run
// time rather than linked, and any failure just leaves the default behaviour.
void keep_timer_resolution_when_hidden() {
    using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto fn = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetProcessInformation")));
    if (fn == nullptr) return;
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;  // controlled and off: the requested resolution is honoured
    (void)fn(::GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

using AvSetFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using AvRevertFn = BOOL(WINAPI*)(HANDLE);

struct Avrt {
    AvSetFn set = nullptr;
    AvRevertFn revert = nullptr;
};

const Avrt& avrt() {
    static const Avrt fns = [] {
        Avrt a;
        // Loaded from the system folder only, never from beside the program.
        HMODULE module = ::LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return a;
        a.set = reinterpret_cast<AvSetFn>(
            reinterpret_cast<void*>(::GetProcAddress(module, "AvSetMmThreadCharacteristicsW")));
        a.revert = reinterpret_cast<AvRevertFn>(
            reinterpret_cast<void*>(::GetProcAddress(module, "AvRevertMmThreadCharacteristics")));
        if (a.set == nullptr || a.revert == nullptr) a = Avrt{};
        return a;
    }();
    return fns;
}

// What one thread did to be run promptly, to be undone when its last scope ends.
struct Prompt {
    HANDLE task = nullptr;  // the "Games" task it joined
    int previous_priority = THREAD_PRIORITY_ERROR_RETURN;
};
thread_local Prompt t_prompt;
thread_local int t_depth = 0;
thread_local const char* t_how = "normal";

Prompt make_prompt() {
    Prompt p;
    const int before = ::GetThreadPriority(::GetCurrentThread());
    if (before != THREAD_PRIORITY_ERROR_RETURN && before < THREAD_PRIORITY_HIGHEST &&
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
        p.previous_priority = before;
        t_how = "priority highest";
    }
    if (const Avrt& a = avrt(); a.set != nullptr) {
        DWORD index = 0;
        p.task = a.set(L"Games", &index);
        if (p.task != nullptr)
            t_how = p.previous_priority != THREAD_PRIORITY_ERROR_RETURN
                        ? "priority highest, multimedia task Games"
                        : "multimedia task Games";
    }
    return p;
}

void undo(Prompt& p) {
    if (p.task != nullptr) avrt().revert(p.task);
    if (p.previous_priority != THREAD_PRIORITY_ERROR_RETURN)
        ::SetThreadPriority(::GetCurrentThread(), p.previous_priority);
    p = Prompt{};
    t_how = "normal";
}

}  // namespace

PreciseTimerScope::PreciseTimerScope() {
    if (t_depth++ == 0) t_prompt = make_prompt();
    std::lock_guard lock(g_lock);
    if (!g_throttling_done) {
        g_throttling_done = true;
        keep_timer_resolution_when_hidden();
    }
    if (::timeBeginPeriod(1) == TIMERR_NOERROR) ++g_raised;
    ++g_active;
}

PreciseTimerScope::~PreciseTimerScope() {
    if (--t_depth == 0) undo(t_prompt);
    std::lock_guard lock(g_lock);
    // Windows counts the requests per process, so ending one for every successful begin restores
    // the tick exactly once the last scope is gone.
    if (g_raised > 0) {
        ::timeEndPeriod(1);
        --g_raised;
    }
    --g_active;
}

int PreciseTimerScope::active_count() {
    std::lock_guard lock(g_lock);
    return g_active;
}

void prefer_prompt_wakeups() {
    if (t_depth == 0 && t_prompt.task == nullptr &&
        t_prompt.previous_priority == THREAD_PRIORITY_ERROR_RETURN)
        (void)make_prompt();  // kept for the thread's life
}

// A GUI thread that a posted message wakes gets a boost from Windows already, and one raised above
// the game would also paint above it.
void prefer_short_slices() {}

std::string current_thread_scheduling() {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, ::GetThreadPriority(::GetCurrentThread())).ptr;
    return std::string(t_how) + ", thread priority " + std::string(buf, end);
}

}  // namespace vorselplimm::platform
