#include "vorselplimm_autoclicker/platform/failure_notice.h"

#include <windows.h>

#include <string>

#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {

bool standard_error_is_read() {
    // A GUI program has standard handles only when whoever started it handed them over: a
    // redirection (2>file, a pipe to another program, a terminal such as MSYS2's), or a console
    // it was given. Explorer and cmd.exe without a redirection hand over none.
    const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    switch (::GetFileType(h)) {
        case FILE_TYPE_DISK:
        case FILE_TYPE_PIPE: return true;
        case FILE_TYPE_CHAR: {
            // A console of this process; not NUL, a serial port or a console handle inherited from a
            // console this process is not attached to.
            DWORD mode = 0;
            return ::GetConsoleMode(h, &mode) != 0;
        }
        default:
            // FILE_TYPE_UNKNOWN: a handle value that is not open in this process, or of no known kind.
            return false;
    }
}

void show_failure_box(std::string_view title, std::string_view text) {
    const std::wstring wide_title = win32::to_wide(title);
    const std::wstring wide_text = win32::to_wide(text);
    // No owner window: there is none yet, or it is going. MB_SETFOREGROUND, so the box is not
    // hidden behind whatever the user clicks next while the program starts.
    ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace vorselplimm::platform
