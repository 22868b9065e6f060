// An X client of its own for the benchmarks: selects XInput 2 raw button, key and motion events of
// every master device on the root window and prints one line per event,
//   <server time ms> <receipt time us> press|release|key|keyup|motion <button, key code or dx,dy>
// after a first line "ready" once the selection is in place. The receipt time is this client's
// steady clock in microseconds (the same clock as the benchmark's), taken as the event is read,
// so intervals finer than the server's millisecond stamps can be measured. Runs until killed or
// for the number of seconds given as its only argument. Key events carry the key code only.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string number(long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double raw_value(const XIRawEvent& ev, int axis) {
    const double* value = ev.raw_values;
    for (int i = 0; i < ev.valuators.mask_len * 8; ++i) {
        if (!XIMaskIsSet(ev.valuators.mask, i)) continue;
        if (i == axis) return *value;
        ++value;
    }
    return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = -1.0;
    if (argc > 1) {
        const std::string_view arg = argv[1];
        std::from_chars(arg.data(), arg.data() + arg.size(), seconds);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("xi2_timeline: cannot open the X display\n", stderr);
        return 2;
    }
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        std::fputs("xi2_timeline: XInput 2.2 is not available\n", stderr);
        return 2;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    emit("ready");

    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds < 0 ? 1e9 : seconds);
    const int fd = ConnectionNumber(display);
    while (std::chrono::steady_clock::now() < end) {
        if (XPending(display) == 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        XEvent ev;
        XNextEvent(display, &ev);
        const long long received = now_us();
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const std::string head = number(static_cast<long long>(raw->time)) + " " + number(received) + " ";
        switch (cookie->evtype) {
            case XI_RawButtonPress: emit(head + "press " + number(raw->detail)); break;
            case XI_RawButtonRelease: emit(head + "release " + number(raw->detail)); break;
            case XI_RawKeyPress: emit(head + "key " + number(raw->detail)); break;
            case XI_RawKeyRelease: emit(head + "keyup " + number(raw->detail)); break;
            case XI_RawMotion:
                emit(head + "motion " + number(std::llround(raw_value(*raw, 0))) + "," +
                     number(std::llround(raw_value(*raw, 1))));
                break;
            default: break;
        }
        XFreeEventData(display, cookie);
    }
    XCloseDisplay(display);
    return 0;
}
