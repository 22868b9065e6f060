#pragma once
// Naming keys, the hotkey text grammar, validating and matching combos. Pure functions of their
// inputs and the constant tables below; the window keeps the held modifiers and the hotkey text.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vorselplimm::hotkeys {

using platform::KeyEvent;
using platform::NamedKey;

// Held modifier tokens: a subset of "ctrl", "alt", "shift".
using ModifierSet = std::set<std::string>;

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

inline constexpr std::array<std::pair<NamedKey, std::string_view>, 9> MODIFIER_KEYS{{
    {NamedKey::Ctrl, "ctrl"},
    {NamedKey::CtrlL, "ctrl"},
    {NamedKey::CtrlR, "ctrl"},
    {NamedKey::Alt, "alt"},
    {NamedKey::AltL, "alt"},
    {NamedKey::AltR, "alt"},
    {NamedKey::Shift, "shift"},
    {NamedKey::ShiftL, "shift"},
    {NamedKey::ShiftR, "shift"},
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

// The modifier token of a key, when MODIFIER_KEYS holds it.
std::optional<std::string_view> modifier_token(const KeyEvent& key);

std::string _extract_main_key_name(const KeyEvent& key);
std::string _format_combo(const KeyEvent& key, const ModifierSet& pressed_modifiers);
// The accepted text (trimmed, lower-cased) or a ValidationError with one of the four messages.
std::string _validate_hotkey(std::string_view text);
bool _matches_configured_hotkey(const KeyEvent& key, std::string_view hotkey_text,
                                const ModifierSet& pressed_modifiers);

}  // namespace vorselplimm::hotkeys
