#pragma once
// The toolkit's native connection to the window system, for the platform layer: on X11 the
// xcb_connection_t the application draws and reads its events through. One source file per window
// system (x11/, win32/) defines it; the build picks the one for the system it builds for.
namespace vorselplimm {

// Null where the window system has no such connection, or the application runs on none
// (offscreen, tests).
void* toolkit_native_connection();

}  // namespace vorselplimm
