// The system-wide keyboard listener on X11. XInput 2 raw key events on the root window reach a
// connection of our own whatever window has the focus, also while another client grabs the
// keyboard, and they leave every key to its application. Raw events carry no auto-repeat, so a held
// key is repeated here at the server's own delay and rate. xkbcommon, kept in step with the server's
// keyboard state, says what a key types with the modifiers held at that moment.
//
// Nothing here keeps, logs or shows a key: each report goes to the callback and is gone.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/platform/keyboard.h"
#include "vorselplimm_autoclicker/platform/timing.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/x11/keysyms.h"

namespace vorselplimm::platform {
namespace {

using Clock = std::chrono::steady_clock;
using x11::is_dead_keysym;
using x11::is_modifier_keysym;
using x11::named_key_for;
using x11::vk_for_base_keysym;
using x11::vk_for_keypad_keysym;

struct XkbContextFree {
    void operator()(xkb_context* p) const { xkb_context_unref(p); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
};
struct XkbStateFree {
    void operator()(xkb_state* p) const { xkb_state_unref(p); }
};

// What the listener's thread works with: the connection, the keyboard state and the callbacks.
// The thread holds it by shared ownership, so a callback that stops and destroys its listener
// leaves the thread something alive to finish with; the connection closes with the last owner.
class ListenerCore {
public:
    ListenerCore(KeyCallback on_press, KeyCallback on_release)
        : _on_press(std::move(on_press)), _on_release(std::move(on_release)) {}
    ~ListenerCore() { _close(); }
    ListenerCore(const ListenerCore&) = delete;
    ListenerCore& operator=(const ListenerCore&) = delete;

    void open() {
        try {
            _open();
        } catch (...) {
            _close();
            throw;
        }
    }

    void close() { _close(); }

    // From any thread: no callback starts after this, and the thread ends once the one under way
    // (if any) has returned.
    void request_stop() {
        _stopping.store(true);
        if (_stop_fd < 0) {
            return;
        }
        const std::uint64_t one = 1;
        // The thread sleeps in poll() on this descriptor as well as on the X connection.
        while (::write(_stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void loop() { _loop(); }

private:
    void _open() {
        // Before any other Xlib call of this process may run on another thread.
        XInitThreads();
        _display = XOpenDisplay(nullptr);
        if (_display == nullptr) {
            const char* name = std::getenv("DISPLAY");
            throw_runtime(std::string("cannot open X display \"") + (name != nullptr ? name : "") +
                          "\" for the global hotkeys; an X11 session is needed");
        }

        int event = 0, error = 0;
        if (!XQueryExtension(_display, "XInputExtension", &_xi_opcode, &event, &error)) {
            throw_runtime("the X server offers no XInput extension, needed for the global hotkeys");
        }
        int major = 2, minor = 2;
        if (XIQueryVersion(_display, &major, &minor) != Success || major < 2) {
            throw_runtime("the X server offers no XInput 2, needed for the global hotkeys");
        }

        int xkb_opcode = 0, xkb_error = 0;
        int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
        if (!XkbQueryExtension(_display, &xkb_opcode, &_xkb_event_base, &xkb_error, &xkb_major, &xkb_minor)) {
            throw_runtime("the X server offers no XKB extension, needed for the global hotkeys");
        }

        _connection = XGetXCBConnection(_display);
        if (xkb_x11_setup_xkb_extension(_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                        XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                        nullptr, nullptr, nullptr, nullptr) == 0) {
            throw_runtime("the X server's XKB extension is too old for the global hotkeys");
        }
        _context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!_context) {
            throw_runtime("cannot create a keyboard context for the global hotkeys");
        }
        if (!_load_keymap()) {
            throw_runtime("cannot read the X server's keyboard map for the global hotkeys");
        }

        const unsigned long xkb_events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbControlsNotifyMask;
        XkbSelectEvents(_display, XkbUseCoreKbd, xkb_events, xkb_events);
        const unsigned long state_parts = XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask |
                                          XkbModifierLockMask | XkbGroupStateMask | XkbGroupBaseMask |
                                          XkbGroupLatchMask | XkbGroupLockMask;
        XkbSelectEventDetails(_display, XkbUseCoreKbd, XkbStateNotify, state_parts, state_parts);
        _read_repeat_controls();

        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XIEventMask event_mask{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        XISelectEvents(_display, DefaultRootWindow(_display), &event_mask, 1);
        XSync(_display, False);

        _stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (_stop_fd < 0) {
            throw_system(std::error_code(errno, std::generic_category()),
                         "cannot create the keyboard listener's wake-up descriptor");
        }
    }

    void _close() {
        _state.reset();
        _keymap.reset();
        _context.reset();
        if (_display != nullptr) {
            XCloseDisplay(_display);
            _display = nullptr;
            _connection = nullptr;
        }
        if (_stop_fd >= 0) {
            ::close(_stop_fd);
            _stop_fd = -1;
        }
    }

    // Keymap and state of the core keyboard as the server has them now. Keeps the old ones when
    // the server's answer cannot be read.
    bool _load_keymap() {
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(_connection);
        if (device < 0) {
            return false;
        }
        std::unique_ptr<xkb_keymap, XkbKeymapFree> keymap(
            xkb_x11_keymap_new_from_device(_context.get(), _connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) {
            return false;
        }
        std::unique_ptr<xkb_state, XkbStateFree> state(
            xkb_x11_state_new_from_device(keymap.get(), _connection, device));
        if (!state) {
            return false;
        }
        _keymap = std::move(keymap);
        _state = std::move(state);
        return true;
    }

    void _read_repeat_controls() {
        unsigned int delay = 660, interval = 40;
        if (XkbGetAutoRepeatRate(_display, XkbUseCoreKbd, &delay, &interval)) {
            _repeat_delay = std::chrono::milliseconds(delay > 0 ? delay : 1);
            _repeat_interval = std::chrono::milliseconds(interval > 0 ? interval : 1);
        }
        XkbDescPtr desc = XkbAllocKeyboard();
        if (desc != nullptr) {
            if (XkbGetControls(_display, XkbControlsEnabledMask | XkbRepeatKeysMask, desc) == Success &&
                desc->ctrls != nullptr) {
                _repeat_enabled = (desc->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
            }
            XkbFreeKeyboard(desc, 0, True);
        }
    }

    void _loop() {
        // A hotkey's way to the window begins with this thread's wake-up.
        prefer_prompt_wakeups();
        const int x_fd = ConnectionNumber(_display);
        for (;;) {
            while (!_stopping.load() && XPending(_display) > 0) {
                XEvent event;
                XNextEvent(_display, &event);
                _handle(event);
            }
            if (_stopping.load()) {
                return;
            }
            _fire_due_repeats();

            int timeout_ms = -1;
            if (_repeat_key) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(_next_repeat - Clock::now());
                timeout_ms = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
            }
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {_stop_fd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return;  // the server went away; nothing more will be reported
            }
        }
    }

    void _handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == _xi_opcode) {
            if (XGetEventData(_display, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    _on_key(static_cast<xkb_keycode_t>(raw->detail), event.xcookie.evtype == XI_RawKeyPress);
                }
                XFreeEventData(_display, &event.xcookie);
            }
            return;
        }
        if (event.type != _xkb_event_base) {
            return;
        }
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        switch (xkb.any.xkb_type) {
            case XkbStateNotify: {
                // The server's word on the modifiers and group, which also covers keyboards and
                // lock changes that reached us in no raw event.
                const XkbStateNotifyEvent& s = xkb.state;
                xkb_state_update_mask(_state.get(), s.base_mods, s.latched_mods, s.locked_mods,
                                      static_cast<xkb_layout_index_t>(s.base_group),
                                      static_cast<xkb_layout_index_t>(s.latched_group),
                                      static_cast<xkb_layout_index_t>(s.locked_group));
                break;
            }
            case XkbNewKeyboardNotify:
            case XkbMapNotify: _load_keymap(); break;
            case XkbControlsNotify:
                _read_repeat_controls();
                if ((xkb.ctrls.changed_ctrls & XkbPerKeyRepeatMask) != 0) {
                    _load_keymap();
                }
                break;
            default: break;
        }
    }

    void _on_key(xkb_keycode_t code, bool pressed) {
        // Described with the modifiers held before this key changes them.
        const KeyEvent key = _describe(code);
        xkb_state_update_key(_state.get(), code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
        if (pressed) {
            if (_repeat_enabled && _repeats(code)) {
                _repeat_key = code;
                _next_repeat = Clock::now() + _repeat_delay;
            }
            _report(_on_press, key);
        } else {
            if (_repeat_key == code) {
                _repeat_key.reset();
            }
            _report(_on_release, key);
        }
    }

    void _fire_due_repeats() {
        if (!_repeat_key) {
            return;
        }
        const auto now = Clock::now();
        if (now < _next_repeat) {
            return;
        }
        _next_repeat += _repeat_interval;
        if (_next_repeat <= now) {
            _next_repeat = now + _repeat_interval;  // fell behind: no burst of stale repeats
        }
        _report(_on_press, _describe(*_repeat_key));
    }

    bool _repeats(xkb_keycode_t code) const {
        if (!xkb_keymap_key_repeats(_keymap.get(), code)) {
            return false;
        }
        const xkb_keysym_t base = _base_keysym(code);
        return !is_modifier_keysym(base) &&
               !is_modifier_keysym(xkb_state_key_get_one_sym(_state.get(), code));
    }

    // The symbol of the key's first level in its current layout.
    xkb_keysym_t _base_keysym(xkb_keycode_t code) const {
        xkb_layout_index_t layout = xkb_state_key_get_layout(_state.get(), code);
        if (layout == XKB_LAYOUT_INVALID) {
            layout = 0;
        }
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(_keymap.get(), code, layout, 0, &syms);
        return count > 0 ? syms[0] : XKB_KEY_NoSymbol;
    }

    KeyEvent _describe(xkb_keycode_t code) const {
        const xkb_keysym_t base = _base_keysym(code);
        const bool keypad = base >= XKB_KEY_KP_Space && base <= XKB_KEY_KP_Equal;
        if (!keypad) {
            if (auto named = named_key_for(base)) {
                return KeyEvent::named_key(*named);
            }
        }
        const xkb_keysym_t effective = xkb_state_key_get_one_sym(_state.get(), code);
        if (auto named = named_key_for(effective)) {
            return KeyEvent::named_key(*named);
        }

        char buffer[64];
        const int length = xkb_state_key_get_utf8(_state.get(), code, buffer, sizeof buffer);
        std::optional<std::string> typed;
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
            typed.emplace(buffer, static_cast<std::size_t>(length));
        }
        std::optional<int> vk = keypad ? vk_for_keypad_keysym(effective) : vk_for_base_keysym(base);
        if (!typed && !vk) {
            const xkb_keysym_t sym = effective != XKB_KEY_NoSymbol ? effective : base;
            if (sym != XKB_KEY_NoSymbol && !is_dead_keysym(sym) && xkb_keysym_to_utf32(sym) == 0) {
                return KeyEvent::named_key(NamedKey::Other);  // a function key without a name here
            }
        }
        return KeyEvent::ordinary(std::move(typed), vk);
    }

    void _report(const KeyCallback& callback, const KeyEvent& key) const {
        if (_stopping.load()) {
            return;  // stopped by an earlier callback of the same batch
        }
        try {
            if (callback) {
                callback(key);
            }
        } catch (...) {
            // The callbacks guard themselves; a failure that still escapes must not end the
            // listener's thread, and with it the process.
        }
    }

    KeyCallback _on_press;
    KeyCallback _on_release;
    std::atomic<bool> _stopping{false};

    Display* _display = nullptr;
    xcb_connection_t* _connection = nullptr;
    int _xi_opcode = 0;
    int _xkb_event_base = 0;
    int _stop_fd = -1;
    std::unique_ptr<xkb_context, XkbContextFree> _context;
    std::unique_ptr<xkb_keymap, XkbKeymapFree> _keymap;
    std::unique_ptr<xkb_state, XkbStateFree> _state;

    // Auto-repeat of the last pressed key that repeats, as the server would do it.
    bool _repeat_enabled = true;
    std::chrono::milliseconds _repeat_delay{660};
    std::chrono::milliseconds _repeat_interval{40};
    std::optional<xkb_keycode_t> _repeat_key;
    Clock::time_point _next_repeat{};
};

class X11KeyboardListener final : public KeyboardListener {
public:
    X11KeyboardListener(KeyCallback on_press, KeyCallback on_release)
        : _core(std::make_shared<ListenerCore>(std::move(on_press), std::move(on_release))) {}

    ~X11KeyboardListener() override { stop(); }

    X11KeyboardListener(const X11KeyboardListener&) = delete;
    X11KeyboardListener& operator=(const X11KeyboardListener&) = delete;

    void start() override {
        std::lock_guard guard(_lock);
        if (_started || _stop_requested) {
            throw_runtime("the keyboard listener was already started or stopped; it cannot be started again");
        }
        _started = true;
        _core->open();
        _thread = std::thread([core = _core] { core->loop(); });
    }

    void stop() override {
        std::thread worker;
        {
            std::lock_guard guard(_lock);
            if (_stop_requested) {
                return;
            }
            _stop_requested = true;
            worker = std::move(_thread);
        }
        _core->request_stop();
        if (!worker.joinable()) {
            return;
        }
        if (worker.get_id() == std::this_thread::get_id()) {
            // A callback stopped its own listener, which it may destroy next: the thread cannot
            // wait for itself, and ends on its own share of the core once the callback returns.
            worker.detach();
            return;
        }
        worker.join();
        _core->close();
    }

private:
    std::shared_ptr<ListenerCore> _core;
    std::mutex _lock;  // start and stop
    bool _started = false;
    bool _stop_requested = false;
    std::thread _thread;
};

}  // namespace

std::unique_ptr<KeyboardListener> make_keyboard_listener(KeyCallback on_press, KeyCallback on_release) {
    return std::make_unique<X11KeyboardListener>(std::move(on_press), std::move(on_release));
}

}  // namespace vorselplimm::platform
