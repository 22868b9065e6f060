#pragma once
// The programs the X11 tests drive or read: xdotool, and the helper programs built beside the
// tests (tests/x11/tools). No X headers here.
#include <cstdlib>
#include <string>

namespace vp_test {

// Runs xdotool with these arguments, its output discarded; its exit status.
inline int xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

// Gives the keyboard focus to a top-level window the way a window manager gives it: through the
// window manager where one runs (_NET_ACTIVE_WINDOW), else by setting the X input focus from a
// client of its own, which is what a window manager does. Waits until the server has done it; the
// caller then waits for the toolkit to have seen it.
inline int give_focus(unsigned long window) {
    const std::string id = std::to_string(window);
    if (xdotool("windowactivate --sync " + id) == 0) return 0;
    return xdotool("windowfocus --sync " + id);
}

// A helper program built beside the tests (xi2_record, hold_right): VP_TOOLS_DIR names their
// folder, else the working folder.
inline std::string tool_path(const std::string& name) {
    const char* dir = std::getenv("VP_TOOLS_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/" + name;
}

}  // namespace vp_test
