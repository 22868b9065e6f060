#pragma once
// For the keyboard backend's tests: removes the hook of every running listener behind its back, as
// Windows does with a low-level hook that misses LowLevelHooksTimeout (Windows 7 and later remove
// it without a word). Returns once each hook thread has done so; the listeners do not know.
namespace vorselplimm::platform::win32 {

int drop_keyboard_hooks_behind_their_back();

// How many times a listener has installed its hook since the process started (the first install
// of each start and every one of the watchdog).
long keyboard_hook_installs();

}  // namespace vorselplimm::platform::win32
