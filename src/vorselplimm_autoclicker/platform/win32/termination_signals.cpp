// Console control events (Ctrl+C, Ctrl+Break, closing the console window, log-off, shut-down).
// Windows runs a console control handler on a thread it creates for the event, an ordinary thread
// where any code may run, so the handler forwards the event directly.
#include "vorselplimm_autoclicker/platform/termination_signals.h"

#include <windows.h>

#include <csignal>
#include <mutex>

#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform::detail {
namespace {

// Trivial global: static destruction leaves it alone, so an event during exit still finds it.
TerminationSignalCallback g_callback = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    int signal_number = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: signal_number = SIGINT; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal_number = SIGTERM; break;
        default: return FALSE;
    }
    // FALSE passes the event on to the default handler, which ends the process. After a close,
    // log-off or shut-down event Windows ends the process once this returns whatever it says; the
    // releases have run by then, which is what matters.
    return g_callback != nullptr && g_callback(signal_number) ? TRUE : FALSE;
}

}  // namespace

void install_termination_signals(TerminationSignalCallback on_signal) {
    static std::once_flag once;
    std::call_once(once, [on_signal] {
        g_callback = on_signal;
        if (!::SetConsoleCtrlHandler(&on_console_event, TRUE))
            throw_system(win32::last_error(), "cannot install the console control handler");
    });
}

}  // namespace vorselplimm::platform::detail
