#pragma once
// What the tests against a real X server share: a connection that keeps the server up for the
// whole run, the pointer as the server has it, finding the program's windows (also inside a window
// manager's frames), and closing one as a window manager does.
// Include it after gtest and Qt: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vp_test {

// The server resets when its last client leaves, and connections attempted meanwhile fail. One
// connection held for the whole run keeps it up between the tests' own connections.
class HoldServer : public ::testing::Environment {
public:
    void SetUp() override { _display = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (_display != nullptr) XCloseDisplay(_display);
        _display = nullptr;
    }

private:
    Display* _display = nullptr;
};

// A test's own connection to the server (nullptr when there is none), closed with the object.
// Windows come and go while a test walks the tree (menus, boxes, tray icons, other tests' windows):
// a request on a window that has just gone fails, which is no error of the test, so the process's
// X error handler ignores every error from the first connection on.
class XConnection {
public:
    XConnection() : _display(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection() {
        if (_display != nullptr) XCloseDisplay(_display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return _display; }

private:
    Display* _display;
};

// Registers HoldServer once per program: `[[maybe_unused]] const bool held = hold_x_server();`.
inline bool hold_x_server() {
    static const bool registered = (::testing::AddGlobalTestEnvironment(new HoldServer), true);
    return registered;
}

// Where the server has the pointer, and which of its buttons are down (Button1Mask, ...).
struct PointerState {
    int x = 0;
    int y = 0;
    unsigned mask = 0;
};
inline PointerState pointer_state(Display* display) {
    Window root = 0, child = 0;
    PointerState p;
    int wx = 0, wy = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &p.x, &p.y, &wx, &wy, &p.mask);
    return p;
}

// The process that made the window (_NET_WM_PID, which Qt sets); -1 when it does not say.
inline long pid_of_window(Display* display, Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Windows titled exactly `title`, mapped or not, of process `pid` when it is given: children of
// the root window on a bare server, deeper where a window manager has put them into frames of its
// own (a frame has no title of its own, so the walk goes down only through untitled windows).
// Under a window manager frames come and go while the tree is walked: set an error handler that
// ignores failed requests (XSetErrorHandler) before calling this.
inline void collect_windows_titled(Display* display, Window parent_window, const std::string& title,
                                   pid_t pid, std::vector<Window>& found) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent_window, &root_return, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::string(name) == title && (pid < 0 || pid_of_window(display, children[i]) == pid))
                found.push_back(children[i]);
            XFree(name);
        } else {
            collect_windows_titled(display, children[i], title, pid, found);
        }
    }
    if (children != nullptr) XFree(children);
}

inline std::vector<Window> windows_titled(Display* display, const std::string& title, pid_t pid = -1) {
    std::vector<Window> found;
    collect_windows_titled(display, DefaultRootWindow(display), title, pid, found);
    return found;
}

inline bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// What a window manager sends when the user closes a window; the program handles it once its
// event loop runs.
inline void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace vp_test
