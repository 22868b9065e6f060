// An X client of its own, independent of the program under test: selects XInput 2 raw button and
// motion events of every master device on the root window and prints one line per event,
//   <server time in ms> press <button>
//   <server time in ms> release <button>
//   <server time in ms> motion <dx> <dy>      (unaccelerated deltas)
// after a first line "ready" once the selection is in place. Runs until killed, or for the
// number of seconds given as its only argument.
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

void emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The raw value of valuator `axis`, or 0 when the event does not carry it.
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
        std::fputs("xi2_record: cannot open the X display\n", stderr);
        return 2;
    }
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        std::fputs("xi2_record: no XInput extension\n", stderr);
        return 2;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) {
        std::fputs("xi2_record: XInput 2.2 is not available\n", stderr);
        return 2;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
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
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const std::string time = number(static_cast<long long>(raw->time));
        switch (cookie->evtype) {
            case XI_RawButtonPress: emit(time + " press " + number(raw->detail)); break;
            case XI_RawButtonRelease: emit(time + " release " + number(raw->detail)); break;
            case XI_RawMotion:
                emit(time + " motion " + number(std::llround(raw_value(*raw, 0))) + " " +
                     number(std::llround(raw_value(*raw, 1))));
                break;
            default: break;
        }
        XFreeEventData(display, cookie);
    }
    XCloseDisplay(display);
    return 0;
}
