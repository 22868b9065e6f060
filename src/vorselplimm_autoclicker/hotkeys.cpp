/*
 * Reads hotkey texts into required modifiers and a main key, names key events in the same
 * vocabulary, and compares the two. Hotkey::parse and _validate_hotkey trim, lower-case and split
 * a text alike, but where validation throws, parse gives a hotkey that matches nothing.
 * _format_combo and the matching of ordinary keys both take their names from
 * _extract_main_key_name, so the two must keep agreeing on it. No state is kept between calls.
 */
#include "vorselplimm_autoclicker/hotkeys.h"

#include <vector>

#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm::hotkeys {

namespace {

std::string normalise(std::string_view text) { return text::to_lower(text::trim(text)); }

// Cuts at every "+" and drops the empty pieces; the pieces themselves are not trimmed.
std::vector<std::string_view> split_tokens(std::string_view value) {
    // These are views into the caller's text, which has to outlive them.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // "ctrl++f6" gives "ctrl", an empty piece that is dropped, and "f6". After the last piece
    // `start` is one past the size, which ends the loop.
    while (start <= value.size()) {
        std::size_t plus = value.find('+', start);
        if (plus == std::string_view::npos) {
            plus = value.size();
        }
        if (plus > start) {
            tokens.push_back(value.substr(start, plus - start));
        }
        start = plus + 1;
    }
    return tokens;
}

std::optional<NamedKey> special_key(std::string_view token) {
    for (const auto& [name, key] : SPECIAL_HOTKEYS) {
        if (name == token) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Modifier> modifier_of(const KeyEvent& key) {
    if (!key.named) {
        return std::nullopt;
    }
    for (const auto& [named, modifier] : MODIFIER_KEYS) {
        if (named == *key.named) {
            return modifier;
        }
    }
    return std::nullopt;
}

std::optional<Modifier> modifier_named(std::string_view token) {
    for (const auto& [name, modifier] : MODIFIER_TOKENS) {
        if (name == token) {
            return modifier;
        }
    }
    return std::nullopt;
}

Hotkey Hotkey::parse(std::string_view text) {
    const std::string value = normalise(text);
    const auto tokens = split_tokens(value);
    if (tokens.empty()) {
        return {};
    }
    Hotkey hotkey;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto modifier = modifier_named(tokens[i]);
        if (!modifier) {
            // Drops the modifiers gathered so far as well, so that all unmatchable texts compare
            // equal.
            return {};
        }
        hotkey.required.add(*modifier);
    }
    const std::string_view main = tokens.back();
    if (auto special = special_key(main)) {
        hotkey.main = *special;
    } else {
        hotkey.main = std::string(main);
    }
    return hotkey;
}

bool Hotkey::matches(const KeyEvent& key, Modifiers held) const {
    if (std::holds_alternative<std::monostate>(main) || !held.contains(required)) {
        return false;
    }
    if (const auto* special = std::get_if<NamedKey>(&main)) {
        return key.is(*special);
    }
    const std::string name = _extract_main_key_name(key);
    return !name.empty() && name == std::get<std::string>(main);
}

// The typed character comes first, then the named key, then the key code; the first source that
// gives a name wins.
std::string _extract_main_key_name(const KeyEvent& key) {
    if (key.character && !key.character->empty()) {
        const std::string& typed = *key.character;
        const auto first = static_cast<unsigned char>(typed.front());
        if (typed.size() == 1 && first < 32) {
            // With Ctrl held a letter key types its control character; name it by the letter.
            if (first >= 1 && first <= 26) {
                // Code 3 gives 'a' + 2, which is "c".
                return std::string(1, static_cast<char>('a' + (first - 1)));
            }
            return typed;
        }
        // Hotkey texts are lower-cased when read, so a typed "A" has to become "a" to match
        // "shift+a".
        return text::to_lower(typed);
    }
    if (key.named) {
        for (const auto& [token, named] : SPECIAL_HOTKEYS) {
            if (named == *key.named) {
                return std::string(token);
            }
        }
    }
    if (key.vk) {
        for (const auto& [code, token] : VK_MAIN_KEYS) {
            if (code == *key.vk) {
                return std::string(token);
            }
        }
    }
    return {};
}

std::string _format_combo(const KeyEvent& key, Modifiers pressed_modifiers) {
    std::string main = _extract_main_key_name(key);
    if (main.empty()) {
        return {};
    }
    std::string combo;
    // The table sets the order, not the order of pressing: Shift and then Ctrl with F6 still gives
    // "ctrl+shift+f6".
    for (const auto& [name, modifier] : MODIFIER_TOKENS) {
        if (pressed_modifiers.has(modifier)) {
            combo.append(name);
            combo.push_back('+');
        }
    }
    combo += main;
    return combo;
}

std::string _validate_hotkey(std::string_view text) {
    std::string value = normalise(text);
    if (value.empty()) {
        throw ValidationError("Hotkey cannot be empty");
    }
    const auto tokens = split_tokens(value);
    // A text such as "+" is not empty but holds no token.
    if (tokens.empty()) {
        throw ValidationError("Hotkey is invalid");
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!modifier_named(tokens[i])) {
            throw ValidationError("Modifiers must be ctrl/alt/shift");
        }
    }
    const std::string_view main = tokens.back();
    // Counts code points, not bytes, so "é" passes as one character although UTF-8 stores it in
    // two bytes.
    if (text::code_point_count(main) != 1 && !special_key(main)) {
        throw ValidationError("Main key is invalid");
    }
    // Not rebuilt from the tokens: "Ctrl++F6" comes back as "ctrl++f6".
    return value;
}

bool _matches_configured_hotkey(const KeyEvent& key, const Hotkey& hotkey, Modifiers pressed_modifiers) {
    return hotkey.matches(key, pressed_modifiers);
}

bool _matches_configured_hotkey(const KeyEvent& key, std::string_view hotkey_text,
                                Modifiers pressed_modifiers) {
    return Hotkey::parse(hotkey_text).matches(key, pressed_modifiers);
}

}  // namespace vorselplimm::hotkeys
