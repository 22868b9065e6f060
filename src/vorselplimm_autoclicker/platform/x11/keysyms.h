#pragma once
// What X11 key symbols mean to the listener: the keys it names, the keys that only change what
// others do, and the Windows virtual-key codes of the keys that type something.
#include <xkbcommon/xkbcommon.h>

#include <optional>

#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vorselplimm::platform::x11 {

// The named key a symbol stands for (F1..F24, Esc, the modifiers, arrows, media keys...), or
// nothing for a key that types a character.
std::optional<NamedKey> named_key_for(xkb_keysym_t sym);

// Keys that only change what other keys do: never auto-repeated.
bool is_modifier_keysym(xkb_keysym_t sym);

// Windows virtual-key code of an ordinary key, by the symbol of its unshifted level.
std::optional<int> vk_for_base_keysym(xkb_keysym_t sym);

// Keypad keys that type something (Num Lock on): VK_NUMPAD0..9 and the operator keys.
std::optional<int> vk_for_keypad_keysym(xkb_keysym_t sym);

// Dead keys (accents that combine with the next key).
bool is_dead_keysym(xkb_keysym_t sym);

}  // namespace vorselplimm::platform::x11
