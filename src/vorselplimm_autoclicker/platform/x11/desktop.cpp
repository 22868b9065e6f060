// The X11 backends need an X display: the window (Qt's xcb platform), the synthetic mouse (XTest)
// and the key listener (XInput 2). Without one, Qt would end the process with an abort; this
// check comes first and says why in the program's own words.
#include "vorselplimm_autoclicker/platform/desktop.h"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>

namespace vorselplimm::platform {
namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// What works on a Wayland desktop: the X11 programs that XWayland runs see the synthetic input,
// and XInput 2 reports keys while one of them has the focus.
constexpr const char* WAYLAND_NOTE =
    "its clicks reach X11 programs (those that run under XWayland), and its hotkey is heard while "
    "one of them has the focus";

}  // namespace

std::optional<std::string> desktop_unavailable_reason() {
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    std::string reason =
        set("DISPLAY") ? std::string("cannot connect to the X11 display \"") + std::getenv("DISPLAY") + "\""
                       : std::string("no X11 display (DISPLAY is not set); the program needs an X11 session");
    if (set("WAYLAND_DISPLAY")) {
        reason += ". On Wayland it works through XWayland, with DISPLAY naming the XWayland display: ";
        reason += WAYLAND_NOTE;
    }
    return reason;
}

std::optional<std::string> desktop_limitations() {
    if (!set("WAYLAND_DISPLAY")) return std::nullopt;
    return std::string("Wayland session: ") + WAYLAND_NOTE;
}

// The X server draws every window opaque; a window's opacity is a hint for a compositing manager,
// which owns the selection _NET_WM_CM_S<screen> while it runs.
bool window_opacity_shows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    char name[32] = "_NET_WM_CM_S";
    constexpr std::size_t prefix = sizeof("_NET_WM_CM_S") - 1;
    const auto written = std::to_chars(name + prefix, name + sizeof(name) - 1, DefaultScreen(display));
    *written.ptr = '\0';
    const Atom selection = XInternAtom(display, name, False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}

}  // namespace vorselplimm::platform
