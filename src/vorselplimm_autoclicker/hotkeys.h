#pragma once
// Naming keys, the hotkey text grammar, validating and matching combos. Pure functions of their
// inputs and the constant tables below; the hotkey handler keeps the held modifiers, the controller
// the hotkey.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vorselplimm::hotkeys {

using platform::KeyEvent;
using platform::NamedKey;

enum class Modifier : std::uint8_t { Ctrl = 1, Alt = 2, Shift = 4 };

// A set of modifiers as flags: those held at a press, or those a hotkey requires.
class Modifiers {
public:
    constexpr Modifiers() = default;
    constexpr Modifiers(std::initializer_list<Modifier> modifiers) {
        for (Modifier modifier : modifiers) add(modifier);
    }
    constexpr void add(Modifier modifier) { _bits |= static_cast<std::uint8_t>(modifier); }
    constexpr void remove(Modifier modifier) {
        _bits &= static_cast<std::uint8_t>(~static_cast<unsigned>(modifier));
    }
    constexpr bool has(Modifier modifier) const { return (_bits & static_cast<std::uint8_t>(modifier)) != 0; }
    // Every modifier of `other` is in this set.
    constexpr bool contains(Modifiers other) const { return (_bits & other._bits) == other._bits; }
    constexpr bool empty() const { return _bits == 0; }
    bool operator==(const Modifiers&) const = default;

private:
    std::uint8_t _bits = 0;
};

inline constexpr NamedKey FALLBACK_HOTKEY = NamedKey::F8;

inline constexpr std::array<std::pair<std::string_view, NamedKey>, 17> SPECIAL_HOTKEYS{{
    {"f1", NamedKey::F1},
    {"f2", NamedKey::F2},
    {"f3", NamedKey::F3},
    {"f4", NamedKey::F4},
    {"f5", NamedKey::F5},
    {"f6", NamedKey::F6},
    {"f7", NamedKey::F7},
    {"f8", NamedKey::F8},
    {"f9", NamedKey::F9},
    {"f10", NamedKey::F10},
    {"f11", NamedKey::F11},
    {"f12", NamedKey::F12},
    {"esc", NamedKey::Esc},
    {"tab", NamedKey::Tab},
    {"space", NamedKey::Space},
    {"enter", NamedKey::Enter},
    {"caps_lock", NamedKey::CapsLock},
}};

// The modifier tokens of the hotkey text, in the order in which a captured combo lists them.
inline constexpr std::array<std::pair<std::string_view, Modifier>, 3> MODIFIER_TOKENS{{
    {"ctrl", Modifier::Ctrl},
    {"alt", Modifier::Alt},
    {"shift", Modifier::Shift},
}};

// The generic, left and right key of a modifier hold the same token.
inline constexpr std::array<std::pair<NamedKey, Modifier>, 9> MODIFIER_KEYS{{
    {NamedKey::Ctrl, Modifier::Ctrl},
    {NamedKey::CtrlL, Modifier::Ctrl},
    {NamedKey::CtrlR, Modifier::Ctrl},
    {NamedKey::Alt, Modifier::Alt},
    {NamedKey::AltL, Modifier::Alt},
    {NamedKey::AltR, Modifier::Alt},
    {NamedKey::Shift, Modifier::Shift},
    {NamedKey::ShiftL, Modifier::Shift},
    {NamedKey::ShiftR, Modifier::Shift},
}};

inline constexpr std::array<std::pair<int, std::string_view>, 11> VK_MAIN_KEYS{{
    {220, "\\"},
    {191, "/"},
    {192, "`"},
    {186, ";"},
    {222, "'"},
    {219, "["},
    {221, "]"},
    {188, ","},
    {190, "."},
    {189, "-"},
    {187, "="},
}};

// The modifier of a key, when MODIFIER_KEYS holds it.
std::optional<Modifier> modifier_of(const KeyEvent& key);
// The modifier a token of the hotkey text names ("ctrl", "alt", "shift"), exactly as written.
std::optional<Modifier> modifier_named(std::string_view token);

// A hotkey text read once, for the comparison with every key press: the modifiers it requires
// and its main key. Texts that match the same presses are equal ("ctrl+f6", " CTRL+F6 ",
// "ctrl++ctrl+f6"); every text that can match no press is the default value.
struct Hotkey {
    // Held modifiers that the text does not name do not prevent a match.
    Modifiers required;
    // A token of SPECIAL_HOTKEYS matches its named key only; any other main token matches a key
    // of that main name. Nothing: the text has no token, or requires a token that is no modifier
    // and so can never be held.
    std::variant<std::monostate, NamedKey, std::string> main;

    // Never fails on a text of any kind, valid or not.
    static Hotkey parse(std::string_view text);
    bool matches(const KeyEvent& key, Modifiers held) const;
    bool operator==(const Hotkey&) const = default;
};

std::string _extract_main_key_name(const KeyEvent& key);
std::string _format_combo(const KeyEvent& key, Modifiers pressed_modifiers);
// The accepted text (trimmed, lower-cased) or a ValidationError with one of the four messages.
std::string _validate_hotkey(std::string_view text);
bool _matches_configured_hotkey(const KeyEvent& key, const Hotkey& hotkey, Modifiers pressed_modifiers);
// The same for a text, read for this one press.
bool _matches_configured_hotkey(const KeyEvent& key, std::string_view hotkey_text,
                                Modifiers pressed_modifiers);

}  // namespace vorselplimm::hotkeys
