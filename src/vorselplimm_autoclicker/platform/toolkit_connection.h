#pragma once
// The window toolkit's native connection to the window system: on X11 the xcb_connection_t the
// application draws and reads its events through, for toolkit_events.h. Unlike the rest of the
// platform layer, each backend's toolkit_connection.cpp asks the toolkit (Qt) for it, so it is
// built into the window's library and not into the Qt-free vp_platform; this header stays plain.
namespace vorselplimm::platform {

// Null where the window system has no such connection, or the application runs on none
// (offscreen, tests), or before the application object exists.
void* toolkit_native_connection();

}  // namespace vorselplimm::platform
