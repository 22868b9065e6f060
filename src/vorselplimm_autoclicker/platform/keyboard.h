#pragma once
// The system-wide keyboard listener and the key reports it produces. Plain C++, no Qt: every
// backend (X11, Win32 under mingw) produces these.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorselplimm::platform {

// Keys that have no character of their own. The first block carries meaning in hotkeys; the
// rest are reported so that they are never mistaken for ordinary keys.
enum class NamedKey {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Esc,
    Tab,
    Space,
    Enter,
    CapsLock,
    Ctrl,
    CtrlL,
    CtrlR,
    Alt,
    AltL,
    AltR,
    Shift,
    ShiftL,
    ShiftR,
    // Further non-character keys: no hotkey name.
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
    Cmd,
    CmdL,
    CmdR,
    Menu,
    NumLock,
    ScrollLock,
    PrintScreen,
    Pause,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    MediaPlayPause,
    MediaNext,
    MediaPrevious,
    VolumeUp,
    VolumeDown,
    VolumeMute,
    Other,
};

// One key report: a named key, or an ordinary key with what it typed (UTF-8, control characters
// included: Ctrl+A types U+0001) and its Windows virtual-key code, each when known.
struct KeyEvent {
    std::optional<NamedKey> named;
    std::optional<std::string> character;
    std::optional<int> vk;

    static KeyEvent named_key(NamedKey key) { return KeyEvent{key, std::nullopt, std::nullopt}; }
    static KeyEvent ordinary(std::optional<std::string> character, std::optional<int> vk = std::nullopt) {
        return KeyEvent{std::nullopt, std::move(character), vk};
    }
    // A report equals a named key exactly when it is that named key.
    bool is(NamedKey key) const { return named && *named == key; }
    bool operator==(const KeyEvent&) const = default;
};

using KeyCallback = std::function<void(const KeyEvent&)>;

class KeyboardListener {
public:
    virtual ~KeyboardListener() = default;
    // Returns at once; from then on every press (auto-repeats included) and release on the
    // desktop is reported on the listener's own thread, one at a time, in order. Keys are observed,
    // never consumed. Throws when the listener cannot start.
    virtual void start() = 0;
    // Ends the reports and joins the listener's thread; a second call does nothing.
    virtual void stop() = 0;
    // Where the listener reports its own upkeep (a line of its own, never what was typed), for
    // instance that the system removed its hook and it put it back. Set before start(); called
    // on the listener's threads. Backends with nothing to report keep this default.
    virtual void set_notice_callback(std::function<void(const std::string&)> /*notice*/) {}
};

std::unique_ptr<KeyboardListener> make_keyboard_listener(KeyCallback on_press, KeyCallback on_release);

}  // namespace vorselplimm::platform
