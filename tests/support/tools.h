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

// A helper program built beside the tests (xi2_record, hold_right): VP_TOOLS_DIR names their
// folder, else the working folder.
inline std::string tool_path(const std::string& name) {
    const char* dir = std::getenv("VP_TOOLS_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/" + name;
}

}  // namespace vp_test
