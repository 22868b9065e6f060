#pragma once
// The native windows of this process (the main window, its boxes, menus and popups, the tray
// icon), as the window code publishes them, so that the mouse backend can tell whether a press
// would land on the program itself. Plain values (X window ids on X11, HWND values on Windows);
// callable from any thread.
#include <cstdint>
#include <vector>

namespace vorselplimm::platform {

// Notes a window of this process. Call it before the window can receive input (the window code
// does so as each top-level window is shown, before it is mapped). Noting an id twice is harmless.
void note_own_window(std::uintptr_t native_id);

// The ids noted so far, oldest first; `version` changes whenever they change, so a reader can
// keep what it derived from them until then.
struct OwnWindows {
    std::vector<std::uintptr_t> ids;
    std::uint64_t version = 0;
};
OwnWindows own_windows();
std::uint64_t own_windows_version();

}  // namespace vorselplimm::platform
