// Key names, combos, hotkey validation and matching: tables of key reports and hotkey texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/hotkeys.h"

namespace {

using namespace vorselplimm;
using namespace vorselplimm::hotkeys;
using platform::KeyEvent;
using platform::NamedKey;
using enum Modifier;

// A report that carries a character and no key code, so its name can come from the text alone.
KeyEvent typed(std::string text) { return KeyEvent::ordinary(std::move(text)); }
// A report with a key code but no character, which leaves the name to the table of key codes.
KeyEvent vk_only(int vk) { return KeyEvent::ordinary(std::nullopt, vk); }
KeyEvent named(NamedKey key) { return KeyEvent::named_key(key); }
// Makes a control character a std::string, so that "ctrl+" + ch('\x1b') joins two texts; adding
// the bare char to the literal would move a pointer instead.
std::string ch(char c) { return std::string(1, c); }

// Printable form of a text for failure messages (control characters as \xNN).
std::string show(const std::string& s) {
    std::string out;
    // The loop variable is unsigned because the bytes of non-ASCII UTF-8 text are above 127: where
    // char is signed they would be negative, pass the test for control characters and index before
    // the start of the digit table.
    for (unsigned char c : s) {
        if (c < 32) {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            // The upper four bits, then the lower four: for 27 (0x1b) c >> 4 is 1 and c & 15 is
            // 11, giving \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // The quotes keep an empty text and one made of spaces visible in a failure message.
    return "\"" + out + "\"";
}

// The expected names follow an order of sources: a character wins, a key code counts when the
// character is absent or empty, and a key with neither gets the empty name. Named keys have names
// of their own, and several, such as Home and the modifiers, have none.
TEST(HotkeyNames, MainNameOfKeyReports) {
    struct Case {
        const char* what;
        KeyEvent key;
        std::string name;
    };
    // Control characters 1 to 26 stand for the letter typed with Ctrl, 96 places up: 1 becomes 97,
    // "a", and 26 becomes 122, "z". The rows for 0, 27, 28 and 31 pin the edges of that range,
    // where the character stays as it is. A typed space is named " " while the named key is
    // "space", which keeps the two apart in later matching.
    const std::vector<Case> cases = {
        {"letter", typed("q"), "q"},
        {"shifted letter is lower-cased", typed("A"), "a"},
        {"ctrl+a types 1", typed(ch('\x01')), "a"},
        {"ctrl+z types 26", typed(ch('\x1a')), "z"},
        {"control character 0 stays", typed(std::string(1, '\0')), std::string(1, '\0')},
        {"escape character 27 stays", typed(ch('\x1b')), ch('\x1b')},
        {"28 stays", typed(ch('\x1c')), ch('\x1c')},
        {"31 stays", typed(ch('\x1f')), ch('\x1f')},
        {"plus", typed("+"), "+"},
        {"a key typing a space is not Space", typed(" "), " "},
        {"capital I with dot gives two code points", typed("\u0130"), "i\u0307"},
        {"non-Latin capital", typed("\u00c9"), "\u00e9"},
        {"outside the BMP", typed("\U0001F600"), "\U0001F600"},
        {"punctuation without character, vk 186", vk_only(186), ";"},
        {"backslash key without character", vk_only(220), "\\"},
        {"character wins over a listed vk", KeyEvent::ordinary("|", 220), "|"},
        {"character wins, lower-cased", KeyEvent::ordinary("\u00d6", 192), "\u00f6"},
        {"empty character counts as none", KeyEvent::ordinary("", 191), "/"},
        {"vk outside the table", vk_only(65), ""},
        {"unidentified key", KeyEvent::ordinary(std::nullopt), ""},
        {"F6", named(NamedKey::F6), "f6"},
        {"F12", named(NamedKey::F12), "f12"},
        {"Esc", named(NamedKey::Esc), "esc"},
        {"Space", named(NamedKey::Space), "space"},
        {"Enter", named(NamedKey::Enter), "enter"},
        {"Caps Lock", named(NamedKey::CapsLock), "caps_lock"},
        {"left Ctrl has no name", named(NamedKey::CtrlL), ""},
        {"generic Shift has no name", named(NamedKey::Shift), ""},
        {"Home has no name", named(NamedKey::Home), ""},
        {"other named key has no name", named(NamedKey::Other), ""},
    };
    for (const auto& c : cases) {
        // Both sides go through show, so a mismatch between control characters can be read in the
        // output.
        EXPECT_EQ(show(_extract_main_key_name(c.key)), show(c.name)) << c.what;
    }
}

TEST(HotkeyNames, ModifierTokensOfAllNineKeys) {
    const std::pair<NamedKey, const char*> modifiers[] = {
        {NamedKey::Ctrl, "ctrl"},   {NamedKey::CtrlL, "ctrl"},   {NamedKey::CtrlR, "ctrl"},
        {NamedKey::Alt, "alt"},     {NamedKey::AltL, "alt"},     {NamedKey::AltR, "alt"},
        {NamedKey::Shift, "shift"}, {NamedKey::ShiftL, "shift"}, {NamedKey::ShiftR, "shift"},
    };
    for (const auto& [key, token] : modifiers) {
        // Stops the test if the token is unknown: two empty results compare equal, so the next
        // check could otherwise pass with neither function recognising anything.
        ASSERT_TRUE(modifier_named(token)) << token;
        EXPECT_EQ(modifier_of(named(key)), modifier_named(token)) << token;
    }
    // Keys that are held like modifiers on some keyboards, such as Cmd, do not count as modifiers
    // here.
    for (NamedKey other : {NamedKey::F8, NamedKey::CapsLock, NamedKey::Cmd, NamedKey::CmdL, NamedKey::Menu}) {
        EXPECT_FALSE(modifier_of(named(other))) << static_cast<int>(other);
    }
    EXPECT_FALSE(modifier_of(typed("a")));
    // Tokens are compared as the normalised text has them: not trimmed again.
    for (const char* token : {"", "ctrl ", " alt", "Shift", "meta", "control"}) {
        EXPECT_FALSE(modifier_named(token)) << token;
    }
}

// A combo lists ctrl, alt, shift and then the main name, whatever order the modifiers are given
// in. A key without a main name gives an empty combo even with modifiers held, so Ctrl and Home
// yield "" and not "ctrl+".
TEST(HotkeyCombos, FormatsHeldModifiersInFixedOrder) {
    struct Case {
        KeyEvent key;
        Modifiers held;
        std::string combo;
    };
    // Formatting does not check that the result is a usable hotkey: "shift++" and "alt+" with
    // character 28 are produced here, although validation and matching treat such texts
    // differently from what was pressed.
    const std::vector<Case> cases = {
        {typed("A"), {Shift}, "shift+a"},
        {typed(ch('\x01')), {Ctrl}, "ctrl+a"},
        {named(NamedKey::F6), {Shift, Alt, Ctrl}, "ctrl+alt+shift+f6"},
        {named(NamedKey::F6), {Shift, Ctrl}, "ctrl+shift+f6"},
        {named(NamedKey::Space), {}, "space"},
        {typed(ch('\x1b')), {Ctrl}, "ctrl+" + ch('\x1b')},
        {typed("+"), {}, "+"},
        {typed("+"), {Shift}, "shift++"},
        {typed(ch('\x1c')), {Alt}, "alt+" + ch('\x1c')},
        {vk_only(186), {}, ";"},
        {named(NamedKey::Home), {Ctrl}, ""},
        {named(NamedKey::CtrlR), {Ctrl}, ""},
        {vk_only(13), {Alt}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(_format_combo(c.key, c.held)), show(c.combo));
    }
}

// The checks run from the whole text to its parts: empty after trimming, no part left between the
// plus signs, an unknown modifier, a bad main key. "ctrl + a" shows the order: its parts are "ctrl
// " and " a", both wrong, and the message is the one about modifiers.
TEST(HotkeyValidation, AcceptsOrNamesTheFirstFailedCheck) {
    const std::string empty = "Hotkey cannot be empty";
    const std::string invalid = "Hotkey is invalid";
    const std::string modifiers = "Modifiers must be ctrl/alt/shift";
    const std::string main = "Main key is invalid";
    struct Case {
        std::string text;
        std::string accepted;  // empty: fails with `message`
        std::string message;
    };
    // Accepted text is trimmed and lower-cased but otherwise kept, so repeated modifiers, their
    // order and doubled plus signs survive. Empty parts are skipped and the last part left is the
    // main key: "shift++" leaves just "shift", which is no main key. Trimming also removes
    // character 28, so "ctrl+" followed by it ends as "ctrl+" with "ctrl" for its main key. A main
    // key that is no known name must be one code point, not one byte: the emoji passes, while
    // U+0130 becomes two when lower-cased and is refused.
    const std::vector<Case> cases = {
        {"\\", "\\", ""},
        {"ctrl+shift+f6", "ctrl+shift+f6", ""},
        {"alt+q", "alt+q", ""},
        {"ctrl+a", "ctrl+a", ""},
        {" CTRL+F6 ", "ctrl+f6", ""},
        {"shift+ctrl+f6", "shift+ctrl+f6", ""},
        {"ctrl++f6", "ctrl++f6", ""},
        {"ctrl+ctrl+f6", "ctrl+ctrl+f6", ""},
        {"SPACE", "space", ""},
        {"+caps_lock", "+caps_lock", ""},
        {"ctrl+" + ch('\x1b'), "ctrl+" + ch('\x1b'), ""},
        {std::string(1, '\0'), std::string(1, '\0'), ""},
        {"alt+\U0001F600", "alt+\U0001F600", ""},
        {"", "", empty},
        {"   ", "", empty},
        {"\t\u00a0\u3000", "", empty},
        {ch('\x1c'), "", empty},
        {"+", "", invalid},
        {"+++", "", invalid},
        {" + ", "", invalid},
        {"shift++", "", main},
        {"ctrl + a", "", modifiers},
        {"ctrl+ a", "", main},
        {"ctrl+home", "", main},
        {"ctrl+shift", "", main},
        {"foo+bar", "", modifiers},
        {"ctrl+foo+a", "", modifiers},
        {"ctrl+" + ch('\x1c'), "", main},
        {"\u0130", "", main},
        {"ab", "", main},
        // U+FEFF is no white space: it stays, also at the start, and counts as a character.
        {"\ufeff", "\ufeff", ""},
        {"ctrl+\ufeff", "ctrl+\ufeff", ""},
        {"\ufeffa", "", main},
        {"\ufeff\ufeff", "", main},
        {"\ufeffctrl+a", "", modifiers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        // An empty message marks a row that must be accepted; the other rows must throw.
        if (c.message.empty()) {
            EXPECT_EQ(show(_validate_hotkey(c.text)), show(c.accepted));
        } else {
            try {
                _validate_hotkey(c.text);
                // Reached if nothing was thrown. ADD_FAILURE does not leave the test, so the
                // remaining rows still run.
                ADD_FAILURE() << "accepted, expected " << c.message;
            } catch (const ValidationError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
}

// A press matches when its main name is that of the hotkey and the required modifiers are among
// those held; extra ones do not prevent it, so "f6" matches with Ctrl, Alt and Shift down.
TEST(HotkeyMatching, KeyPressAgainstHotkeyText) {
    struct Case {
        std::string text;
        KeyEvent key;
        Modifiers held;
        bool matches;
    };
    const Modifiers none;
    // Texts that validation would refuse are matched without an exception and give false. Named
    // keys match by identity and not by spelling: typed text "f6" does not match the hotkey "f6",
    // nor does a typed tab character match "tab". With key code 220, "\\" matches when the report
    // has no character, but not when it carries "|", since the character decides the name.
    const std::vector<Case> cases = {
        {"\\", typed("\\"), none, true},
        {"\\", typed("\\"), {Ctrl, Alt, Shift}, true},
        {"\\", vk_only(220), none, true},
        {"\\", KeyEvent::ordinary("|", 220), {Shift}, false},
        {"ctrl+shift+f6", named(NamedKey::F6), {Ctrl, Shift}, true},
        {"ctrl+shift+f6", named(NamedKey::F6), {Ctrl, Alt, Shift}, true},
        {"ctrl+shift+f6", named(NamedKey::F6), {Ctrl}, false},
        {"alt+q", typed("q"), {Alt}, true},
        {"alt+q", typed("Q"), {Alt, Shift}, true},
        {"alt+q", typed("q"), none, false},
        {"ctrl+a", typed(ch('\x01')), {Ctrl}, true},
        {"ctrl+a", typed("a"), none, false},
        {" CTRL+F6 ", named(NamedKey::F6), {Ctrl}, true},
        {"shift+ctrl+f6", named(NamedKey::F6), {Ctrl, Shift}, true},
        {"ctrl++f6", named(NamedKey::F6), {Ctrl}, true},
        {"ctrl+ctrl+f6", named(NamedKey::F6), {Ctrl}, true},
        {"f6", named(NamedKey::F6), {Ctrl, Alt, Shift}, true},
        {"ctrl+f6", named(NamedKey::F6), {Ctrl, Alt}, true},
        {"ctrl+f6", named(NamedKey::F6), {Alt}, false},
        {"ctrl+f6", named(NamedKey::F7), {Ctrl}, false},
        {"f6", typed("f6"), none, false},
        {"space", named(NamedKey::Space), none, true},
        {"space", typed(" "), none, false},
        {"tab", named(NamedKey::Tab), none, true},
        {"tab", typed("\t"), none, false},
        {"ctrl+home", named(NamedKey::Home), {Ctrl}, false},
        {"ctrl+shift", named(NamedKey::ShiftL), {Ctrl, Shift}, false},
        {"foo+bar", typed("bar"), {Ctrl, Alt, Shift}, false},
        {"foo+a", typed("a"), {Ctrl, Alt, Shift}, false},
        {"a", KeyEvent::ordinary(std::nullopt), none, false},
        {"shift++", typed("+"), {Shift}, false},
        {"", named(NamedKey::F8), none, false},
        {"   ", typed(" "), none, false},
        {"+", typed("+"), none, false},
        {"+++", typed("+"), none, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_matches_configured_hotkey(c.key, c.text, c.held), c.matches) << show(c.text);
    }
}

// The hotkey is read once and compared by value: texts that match the same presses read the same,
// and so does every text that can match none.
TEST(HotkeyMatching, TextsReadAsTheKeysTheyMatch) {
    struct Case {
        std::string text;
        Modifiers required;
        // The kind of main key: monostate for a text that names no usable hotkey, a NamedKey for a
        // key with a name, a string for the text compared with a typed character's name.
        std::variant<std::monostate, NamedKey, std::string> main;
    };
    // One unknown modifier discards the whole text, including the modifiers already recognised:
    // "ctrl+foo+f6" reads with nothing required, not with Ctrl.
    const std::vector<Case> cases = {
        {"ctrl+shift+f6", {Ctrl, Shift}, NamedKey::F6},
        {" SHIFT+CTRL+F6 ", {Ctrl, Shift}, NamedKey::F6},
        {"ctrl++ctrl+shift+f6", {Ctrl, Shift}, NamedKey::F6},
        {"space", {}, NamedKey::Space},
        {"caps_lock", {}, NamedKey::CapsLock},
        {"alt+Q", {Alt}, std::string("q")},
        {"\\", {}, std::string("\\")},
        {"ctrl+home", {Ctrl}, std::string("home")},  // a main name no key has: matches nothing
        {"ctrl+ a", {Ctrl}, std::string(" a")},
        {"shift++", {}, std::string("shift")},
        {"", {}, std::monostate{}},
        {" \t ", {}, std::monostate{}},
        {"+++", {}, std::monostate{}},
        {"foo+a", {}, std::monostate{}},
        {"ctrl+foo+f6", {}, std::monostate{}},
        {"ctrl + a", {}, std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        const Hotkey hotkey = Hotkey::parse(c.text);
        EXPECT_EQ(hotkey.required, c.required);
        EXPECT_EQ(hotkey.main, c.main);
        // Holds in both directions: a text with no main key must equal a default Hotkey, so no
        // required modifier may remain in it, and a text with a main key must differ from it.
        EXPECT_EQ(hotkey == Hotkey{}, std::holds_alternative<std::monostate>(c.main));
    }
    EXPECT_NE(Hotkey::parse("f6"), Hotkey::parse("ctrl+f6"));
    // " " is trimmed to nothing and reads as no hotkey, so it cannot stand for the Space key.
    EXPECT_NE(Hotkey::parse("space"), Hotkey::parse(" "));
}

// A combo captured from a press, then validated and matched against the same press again.
TEST(HotkeyCombos, CapturedComboRoundTrip) {
    // Validity and matching are separate expectations, because matching does not depend on the
    // combo having passed validation.
    struct Case {
        const char* what;
        KeyEvent key;
        Modifiers held;
        bool valid;
        bool matches;
    };
    // The refused rows fail in different ways. Character 28 alone is trimmed to nothing, character
    // 31 after "ctrl+" is trimmed away and leaves "ctrl" as the main key, "+" has no parts, and
    // "shift++" has "shift" for its main key.
    const std::vector<Case> cases = {
        {"shift+A", typed("A"), {Shift}, true, true},
        {"ctrl+A", typed(ch('\x01')), {Ctrl}, true, true},
        {"ctrl+alt+shift+F6", named(NamedKey::F6), {Ctrl, Alt, Shift}, true, true},
        {"F8", named(NamedKey::F8), {}, true, true},
        {"alt+Space", named(NamedKey::Space), {Alt}, true, true},
        {"vk-only semicolon", vk_only(186), {Ctrl}, true, true},
        {"accented letter", typed("\u00c9"), {}, true, true},
        {"control character 0", typed(std::string(1, '\0')), {Ctrl}, true, true},
        {"control character 27", typed(ch('\x1b')), {Ctrl}, true, true},
        {"control character 28, no modifier", typed(ch('\x1c')), {}, false, false},
        {"control character 31 with ctrl", typed(ch('\x1f')), {Ctrl}, false, false},
        {"plus alone", typed("+"), {}, false, false},
        {"shift+plus", typed("+"), {Shift}, false, false},
        // Two code points after lower-casing: refused, yet the same press still matches it.
        {"capital I with dot", typed("\u0130"), {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string combo = _format_combo(c.key, c.held);
        // An empty combo is also refused and matches nothing, so without this stop a row expecting
        // false twice could pass although no combo was captured.
        ASSERT_FALSE(combo.empty());
        bool valid = true;
        try {
            _validate_hotkey(combo);
        } catch (const ValidationError&) {
            valid = false;
        }
        EXPECT_EQ(valid, c.valid);
        // Uses the combo as captured, not the text validation returns, and runs even when
        // validation has refused it; the U+0130 row relies on that.
        EXPECT_EQ(_matches_configured_hotkey(c.key, combo, c.held), c.matches);
    }
}

}  // namespace
