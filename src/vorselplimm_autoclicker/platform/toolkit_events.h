#pragma once
// What the window toolkit's own connection to the window system is told about. Plain C++: the
// window code hands over the toolkit's native connection, the backend decides what to ask for.
namespace vorselplimm::platform {

// The toolkit's connection to the X server hears every change of the keyboard state, the state of
// the pointer buttons included, so each synthetic press and release of the engine would wake the
// window's threads. This asks the server to report to `connection` (the toolkit's
// xcb_connection_t) only the changes of the modifiers and the layout group, which is all that key
// handling in the window reads from those reports; a new keymap is still reported as before.
// Returns whether the request was sent. Does nothing and returns false for a null connection and
// on systems without such reports.
bool narrow_toolkit_keyboard_state_events(void* connection);

}  // namespace vorselplimm::platform
