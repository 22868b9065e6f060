// The Windows timer ticks every 15.6 ms by default, so a 15 ms wait would last 15.6 or 31 ms.
// While any PreciseTimerScope lives, the process asks for a 1 ms tick.
#include "vorselplimm_autoclicker/platform/timing.h"

#include <windows.h>
#include <mmsystem.h>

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

}  // namespace

PreciseTimerScope::PreciseTimerScope() {
    std::lock_guard lock(g_lock);
    if (!g_throttling_done) {
        g_throttling_done = true;
        keep_timer_resolution_when_hidden();
    }
    if (::timeBeginPeriod(1) == TIMERR_NOERROR) ++g_raised;
    ++g_active;
}

PreciseTimerScope::~PreciseTimerScope() {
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

}  // namespace vorselplimm::platform
