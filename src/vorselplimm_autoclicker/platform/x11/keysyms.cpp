/*
 * Sorts X11 key symbols by pure lookup: each function takes one symbol, keeps no state and can be
 * called in whatever order suits the caller. The sets overlap, so one answer does not rule out
 * another: Control_L has a named key and also counts as a modifier. A keypad key changes its path
 * with Num Lock, because the symbol itself changes: KP_7 gets a virtual-key code, while KP_Home
 * from the same key gets a named key. The lookups that return an optional leave it empty for
 * symbols outside their tables.
 */
#include "vorselplimm_autoclicker/platform/x11/keysyms.h"

namespace vorselplimm::platform::x11 {

std::optional<NamedKey> named_key_for(xkb_keysym_t sym) {
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) {
        // Twelve symbols count up from the enum's F1 and the rest from its F13, so each run must
        // stay consecutive in NamedKey, but the two runs need not adjoin. F14 has offset 13, takes
        // the second branch and becomes F13 + 1.
        return static_cast<NamedKey>(
            sym - XKB_KEY_F1 < 12 ? static_cast<int>(NamedKey::F1) + static_cast<int>(sym - XKB_KEY_F1)
                                  : static_cast<int>(NamedKey::F13) + static_cast<int>(sym - XKB_KEY_F13));
    }
    switch (sym) {
        case XKB_KEY_Escape: return NamedKey::Esc;
        case XKB_KEY_Tab:
        // Shift+Tab commonly produces this symbol instead of Tab, so without it the key would lose
        // its name while Shift is held.
        case XKB_KEY_ISO_Left_Tab:
        case XKB_KEY_KP_Tab: return NamedKey::Tab;
        case XKB_KEY_space:
        case XKB_KEY_KP_Space: return NamedKey::Space;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_ISO_Enter: return NamedKey::Enter;
        case XKB_KEY_Caps_Lock: return NamedKey::CapsLock;
        case XKB_KEY_Control_L: return NamedKey::CtrlL;
        case XKB_KEY_Control_R: return NamedKey::CtrlR;
        case XKB_KEY_Alt_L:
        // Common layouts put Meta on the shifted level of the Alt key, so both symbols must lead
        // to the same name.
        case XKB_KEY_Meta_L: return NamedKey::AltL;
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_R: return NamedKey::AltR;
        case XKB_KEY_Shift_L: return NamedKey::ShiftL;
        case XKB_KEY_Shift_R: return NamedKey::ShiftR;
        case XKB_KEY_BackSpace: return NamedKey::Backspace;
        case XKB_KEY_Delete:
        // The keypad symbols from here to KP_Down are those sent with Num Lock off; they share the
        // name of the matching navigation key, so the two keys cannot be told apart afterwards.
        case XKB_KEY_KP_Delete: return NamedKey::Delete;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert: return NamedKey::Insert;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home: return NamedKey::Home;
        case XKB_KEY_End:
        case XKB_KEY_KP_End: return NamedKey::End;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior: return NamedKey::PageUp;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next: return NamedKey::PageDown;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left: return NamedKey::Left;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right: return NamedKey::Right;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up: return NamedKey::Up;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down: return NamedKey::Down;
        case XKB_KEY_Super_L:
        case XKB_KEY_Hyper_L: return NamedKey::CmdL;
        case XKB_KEY_Super_R:
        case XKB_KEY_Hyper_R: return NamedKey::CmdR;
        case XKB_KEY_Menu: return NamedKey::Menu;
        case XKB_KEY_Num_Lock: return NamedKey::NumLock;
        case XKB_KEY_Scroll_Lock: return NamedKey::ScrollLock;
        case XKB_KEY_Print:
        // On common layouts Alt turns Print into Sys_Req, and Ctrl turns Pause into Break, hence
        // the paired cases.
        case XKB_KEY_Sys_Req: return NamedKey::PrintScreen;
        case XKB_KEY_Pause:
        case XKB_KEY_Break: return NamedKey::Pause;
        case XKB_KEY_XF86AudioPlay:
        case XKB_KEY_XF86AudioPause: return NamedKey::MediaPlayPause;
        case XKB_KEY_XF86AudioNext: return NamedKey::MediaNext;
        case XKB_KEY_XF86AudioPrev: return NamedKey::MediaPrevious;
        case XKB_KEY_XF86AudioRaiseVolume: return NamedKey::VolumeUp;
        case XKB_KEY_XF86AudioLowerVolume: return NamedKey::VolumeDown;
        case XKB_KEY_XF86AudioMute: return NamedKey::VolumeMute;
        default: return std::nullopt;
    }
}

// Wider than the modifiers in named_key_for: the ISO level and group symbols, AltGr's among them,
// have no named key, so an empty result there does not prove that a key types something.
bool is_modifier_keysym(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
        case XKB_KEY_Shift_Lock:
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
        case XKB_KEY_Hyper_L:
        case XKB_KEY_Hyper_R:
        case XKB_KEY_Caps_Lock:
        case XKB_KEY_Num_Lock:
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_ISO_Level3_Latch:
        case XKB_KEY_ISO_Level3_Lock:
        case XKB_KEY_ISO_Level5_Shift:
        case XKB_KEY_ISO_Level5_Latch:
        case XKB_KEY_ISO_Level5_Lock:
        case XKB_KEY_ISO_Group_Shift:
        case XKB_KEY_ISO_Group_Latch:
        case XKB_KEY_ISO_Group_Lock:
        case XKB_KEY_ISO_Next_Group:
        case XKB_KEY_ISO_Prev_Group:
        case XKB_KEY_ISO_First_Group:
        case XKB_KEY_ISO_Last_Group: return true;
        default: return false;
    }
}

std::optional<int> vk_for_base_keysym(xkb_keysym_t sym) {
    // Letter codes equal the uppercase ASCII letter, so both cases fold together: q is 16 past a
    // and gives 65 + 16 = 81, as Q does.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return static_cast<int>('A' + (sym - XKB_KEY_a));
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return static_cast<int>('A' + (sym - XKB_KEY_A));
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return static_cast<int>('0' + (sym - XKB_KEY_0));
    switch (sym) {
        // Only unshifted symbols are listed: slash gives 191, but question, from the same US key,
        // gives nothing.
        case XKB_KEY_backslash: return 220;     // VK_OEM_5
        case XKB_KEY_slash: return 191;         // VK_OEM_2
        case XKB_KEY_grave: return 192;         // VK_OEM_3
        case XKB_KEY_semicolon: return 186;     // VK_OEM_1
        case XKB_KEY_apostrophe: return 222;    // VK_OEM_7
        case XKB_KEY_bracketleft: return 219;   // VK_OEM_4
        case XKB_KEY_bracketright: return 221;  // VK_OEM_6
        case XKB_KEY_comma: return 188;         // VK_OEM_COMMA
        case XKB_KEY_period: return 190;        // VK_OEM_PERIOD
        case XKB_KEY_minus: return 189;         // VK_OEM_MINUS
        case XKB_KEY_equal: return 187;         // VK_OEM_PLUS
        case XKB_KEY_less: return 226;          // VK_OEM_102, the extra key of ISO keyboards
        default: return std::nullopt;
    }
}

std::optional<int> vk_for_keypad_keysym(xkb_keysym_t sym) {
    // Keypad digits keep codes apart from the main row: KP_7 gives 0x67, while 7 gives 55 in
    // vk_for_base_keysym.
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return 0x60 + static_cast<int>(sym - XKB_KEY_KP_0);
    switch (sym) {
        case XKB_KEY_KP_Multiply: return 0x6A;
        case XKB_KEY_KP_Add: return 0x6B;
        case XKB_KEY_KP_Separator: return 0x6C;
        case XKB_KEY_KP_Subtract: return 0x6D;
        case XKB_KEY_KP_Decimal: return 0x6E;
        case XKB_KEY_KP_Divide: return 0x6F;
        default: return std::nullopt;
    }
}

// A plain range test with both ends included, so a code inside it counts as dead even if it has no
// name. The combining dead_acute passes; the ordinary acute symbol, which types at once, does not.
bool is_dead_keysym(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= 0xfe9f; }

}  // namespace vorselplimm::platform::x11
