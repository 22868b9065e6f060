#include "vorselplimm_autoclicker/hotkeys.h"

#include <algorithm>
#include <vector>

#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm::hotkeys {

namespace {

constexpr std::array<std::string_view, 3> MODIFIER_ORDER{"ctrl", "alt", "shift"};

std::string normalise(std::string_view text) { return text::to_lower(text::trim(text)); }

// Cuts at every "+" and drops the empty pieces; the pieces themselves are not trimmed.
std::vector<std::string_view> split_tokens(std::string_view value) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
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

bool is_modifier_token(std::string_view token) {
    return std::find(MODIFIER_ORDER.begin(), MODIFIER_ORDER.end(), token) != MODIFIER_ORDER.end();
}

}  // namespace

std::optional<std::string_view> modifier_token(const KeyEvent& key) {
    if (!key.named) {
        return std::nullopt;
    }
    for (const auto& [named, token] : MODIFIER_KEYS) {
        if (named == *key.named) {
            return token;
        }
    }
    return std::nullopt;
}

std::string _extract_main_key_name(const KeyEvent& key) {
    if (key.character && !key.character->empty()) {
        const std::string& typed = *key.character;
        const auto first = static_cast<unsigned char>(typed.front());
        if (typed.size() == 1 && first < 32) {
            // With Ctrl held a letter key types its control character; name it by the letter.
            if (first >= 1 && first <= 26) {
                return std::string(1, static_cast<char>('a' + (first - 1)));
            }
            return typed;
        }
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

std::string _format_combo(const KeyEvent& key, const ModifierSet& pressed_modifiers) {
    std::string main = _extract_main_key_name(key);
    if (main.empty()) {
        return {};
    }
    std::string combo;
    for (std::string_view modifier : MODIFIER_ORDER) {
        if (pressed_modifiers.count(std::string(modifier)) != 0) {
            combo.append(modifier);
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
    if (tokens.empty()) {
        throw ValidationError("Hotkey is invalid");
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!is_modifier_token(tokens[i])) {
            throw ValidationError("Modifiers must be ctrl/alt/shift");
        }
    }
    const std::string_view main = tokens.back();
    if (text::code_point_count(main) != 1 && !special_key(main)) {
        throw ValidationError("Main key is invalid");
    }
    return value;
}

bool _matches_configured_hotkey(const KeyEvent& key, std::string_view hotkey_text,
                                const ModifierSet& pressed_modifiers) {
    const std::string value = normalise(hotkey_text);
    if (value.empty()) {
        return false;
    }
    const auto tokens = split_tokens(value);
    if (tokens.empty()) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        // A token that is no modifier can never be held, so such a text never matches.
        if (pressed_modifiers.count(std::string(tokens[i])) == 0) {
            return false;
        }
    }
    const std::string_view main = tokens.back();
    if (auto special = special_key(main)) {
        return key.is(*special);
    }
    const std::string name = _extract_main_key_name(key);
    return !name.empty() && name == main;
}

}  // namespace vorselplimm::hotkeys
