// Prints where the pointer is and which buttons the X server holds down: "<x> <y> <left 0|1>
// <right 0|1>". For the night run's last check: nothing may be left held.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    const std::string line = std::to_string(x) + " " + std::to_string(y) + " " +
                             ((mask & Button1Mask) ? "1" : "0") + " " + ((mask & Button3Mask) ? "1" : "0") +
                             "\n";
    std::fputs(line.c_str(), stdout);
    XCloseDisplay(display);
    return 0;
}
