// Hotkey validation and matching on arbitrary input.
//   Input: byte 0 held modifiers (bits 0-2: ctrl, alt, shift) and the kind of key report (bits 3-4:
//   named, typed character, virtual-key code only, character and code); byte 1 the named key or
//   the code; the rest a hotkey text, whose first code point is also the typed character.
// Properties: validation fails only with its own error and one of its four messages, and what it
// accepts is trimmed, lower-cased and accepted again unchanged; matching never throws; the hotkey
// read once from a text matches exactly the presses that the text, read again for each press,
// does; a combo captured from a press that validates matches that same press with the same
// modifiers held; a match needs every modifier the text names to be held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/text.h"

namespace {

namespace hk = vorselplimm::hotkeys;
namespace text = vorselplimm::text;
using vorselplimm::ValidationError;
using vorselplimm::platform::KeyEvent;
using vorselplimm::platform::NamedKey;

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_validation_message(std::string_view m) {
    return m == "Hotkey cannot be empty" || m == "Hotkey is invalid" ||
           m == "Modifiers must be ctrl/alt/shift" || m == "Main key is invalid";
}

// The accepted text, or nothing; aborts on any other failure.
std::optional<std::string> validate(std::string_view hotkey) {
    try {
        return hk::_validate_hotkey(hotkey);
    } catch (const ValidationError& e) {
        check(is_validation_message(e.what()));
        return std::nullopt;
    }
}

// The pieces between "+" signs, empty ones dropped.
std::vector<std::string> pieces_of(std::string_view value) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t plus = value.find('+', start);
        if (plus == std::string_view::npos) plus = value.size();
        if (plus > start) pieces.emplace_back(value.substr(start, plus - start));
        start = plus + 1;
    }
    return pieces;
}

// The matching rule applied to the text itself at the press, step by step as the hotkey text is
// described: normalised, split, every token before the last held, the last one the key.
bool matches_as_text(const KeyEvent& key, std::string_view hotkey, hk::Modifiers held) {
    const auto tokens = pieces_of(text::to_lower(text::trim(hotkey)));
    if (tokens.empty()) return false;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto modifier = hk::modifier_named(tokens[i]);
        if (!modifier || !held.has(*modifier)) return false;
    }
    for (const auto& [name, named] : hk::SPECIAL_HOTKEYS) {
        if (name == tokens.back()) return key.is(named);
    }
    const std::string main = hk::_extract_main_key_name(key);
    return !main.empty() && main == tokens.back();
}

// Matching through the hotkey read once, checked against the text read at the press.
bool matches(const KeyEvent& key, std::string_view hotkey, hk::Modifiers held) {
    const bool matched = hk::_matches_configured_hotkey(key, hk::Hotkey::parse(hotkey), held);
    check(matched == matches_as_text(key, hotkey, held));
    return matched;
}

KeyEvent key_from(std::uint8_t kind, std::uint8_t code, std::string_view rest) {
    std::string first;
    if (!rest.empty()) {
        std::size_t i = 0;
        const char32_t cp = text::next_code_point(rest, i);
        text::append_utf8(first, cp);
    }
    constexpr int named_count = static_cast<int>(NamedKey::Other) + 1;
    switch (kind & 3) {
        case 0: return KeyEvent::named_key(static_cast<NamedKey>(code % named_count));
        case 1: return KeyEvent::ordinary(first);
        case 2: return KeyEvent::ordinary(std::nullopt, 150 + code % 106);  // around VK_MAIN_KEYS
        default: return KeyEvent::ordinary(first, code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t code = data[1];
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

    hk::Modifiers mods;
    if (flags & 1) mods.add(hk::Modifier::Ctrl);
    if (flags & 2) mods.add(hk::Modifier::Alt);
    if (flags & 4) mods.add(hk::Modifier::Shift);
    const KeyEvent key = key_from(static_cast<std::uint8_t>(flags >> 3), code, rest);

    // Validation of the text as typed into the settings file.
    if (text::is_valid_utf8(rest)) {
        if (const auto accepted = validate(rest)) {
            check(*accepted == text::to_lower(text::trim(rest)));
            check(validate(*accepted) == accepted);
            check(hk::Hotkey::parse(*accepted) == hk::Hotkey::parse(rest));
            // A valid text that matches this press names only modifiers that are held.
            if (matches(key, *accepted, mods)) {
                // All pieces but the last are modifiers.
                const auto pieces = pieces_of(*accepted);
                for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                    const auto modifier = hk::modifier_named(pieces[i]);
                    check(modifier && mods.has(*modifier));
                }
            }
        }
        (void)matches(key, rest, mods);
    }
    (void)matches(key, rest, {});

    // Capture, then the next press of the same combo.
    const std::string combo = hk::_format_combo(key, mods);
    check(combo.empty() == hk::_extract_main_key_name(key).empty());
    if (!combo.empty()) {
        check(text::is_valid_utf8(combo));
        if (validate(combo)) check(matches(key, combo, mods));
    }
    return 0;
}
