#pragma once
// What the mouse backend calls to inject its events, replaceable by the backend's tests so that
// they can play a system that refuses input for a while (the input desktop switched to the lock
// screen, a UAC prompt or Ctrl+Alt+Del), which a test cannot bring about on a desktop of its own.
#include <windows.h>

namespace vorselplimm::platform::win32 {

using SendInputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);

// nullptr (the default) is SendInput itself. Any thread.
void set_mouse_send_input(SendInputFunction function) noexcept;

// How many threads retry a refused release now (they end once it has gone through).
int mouse_release_retries_running() noexcept;

}  // namespace vorselplimm::platform::win32
