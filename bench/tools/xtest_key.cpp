// A persistent X client that presses keys through XTEST and nothing else: one press and release
// of the named key (an X keysym name such as F8) for every line read from standard input, after
// a first line "ready" once the key's code is known. Unlike `xdotool key` it is started once and
// sends no keyboard state requests before the key: a cross-check of xdotool's own share.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "F8";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("xtest_key: cannot open the X display\n", stderr);
        return 2;
    }
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
        std::fprintf(stderr, "xtest_key: no key code for %s\n", name);
        return 2;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return 0;
}
