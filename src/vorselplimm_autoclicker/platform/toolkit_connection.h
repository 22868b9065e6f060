#pragma once
// The window toolkit's ties to the window system: on X11 the xcb_connection_t the application
// draws and reads its events through, for toolkit_events.h, and the toolkit's base style. Unlike
// the rest of the platform layer, each backend's toolkit_connection.cpp asks the toolkit (Qt), so
// it is built into the window's library and not into the Qt-free vp_platform; this header stays
// plain.
namespace vorselplimm::platform {

// Null where the window system has no such connection, or the application runs on none
// (offscreen, tests), or before the application object exists.
void* toolkit_native_connection();

// Sets the style the theme sheets are drawn over, where the toolkit's own choice would change
// with the system's version. Call once the application object exists and before the first sheet
// applies.
void pin_toolkit_style();

}  // namespace vorselplimm::platform
