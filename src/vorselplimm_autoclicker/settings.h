#pragma once
// The nine user settings and what is done with each of them, apart from the settings file.
//
// A setting is its member of ClickerConfig (its type and default) and its row in SETTINGS, which
// says once what the core needs: its key in the file, the name its messages give, the check an
// applied value passes, and its part in the engine's "Config updated" line. The file's coercion and
// fallback and the writer's layout (config.cpp) follow from the member's type and default; the
// labels and object names of the Controls page's fields are the page's own. A new setting is a
// member and a row, and where the window shows it, its widget.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorselplimm_autoclicker/clicker_config.h"

namespace vorselplimm {

// The window's two themes; a stored or chosen name that is neither is the first.
inline constexpr std::array<std::string_view, 2> THEMES{"dark", "light"};
std::string_view known_theme(std::string_view name);

// What an applied value must be, or what it is made into.
enum class SettingCheck {
    none,
    greater_than_zero,  // a number of seconds: "{name} must be greater than 0.0"
    at_least_zero,      // a whole number of pixels: "{name} must be >= 0"
    hotkey,             // the hotkey text's grammar, giving the text trimmed and lower-cased
    direction,          // one of the nine look direction names exactly, else "right"
    theme,              // one of THEMES exactly, else the first
};

// A setting's part in the engine's "Config updated" line: the parts in the order of `place`,
// each after ", " or, `after_blank`, after a blank; `format` takes the value ({fmt}).
struct SettingLogPart {
    int place;
    std::string_view format;
    bool after_blank = false;
};

using SettingMember = std::variant<double ClickerConfig::*, int ClickerConfig::*,
                                   std::string ClickerConfig::*, bool ClickerConfig::*>;

struct Setting {
    std::string_view key;
    SettingMember member;
    SettingCheck check = SettingCheck::none;
    // How the messages about a text typed for it name it; the key when empty.
    std::string_view name = {};
    std::optional<SettingLogPart> log = std::nullopt;
};

// In the record's field order, which is also the order of the keys in the settings file and the
// order in which the checks run.
inline constexpr auto SETTINGS = std::to_array<Setting>({
    {.key = "attack_interval",
     .member = &ClickerConfig::attack_interval,
     .check = SettingCheck::greater_than_zero,
     .name = "Attack interval",
     .log = SettingLogPart{1, "attack {:.2f}s"}},
    {.key = "eat_interval",
     .member = &ClickerConfig::eat_interval,
     .check = SettingCheck::greater_than_zero,
     .name = "Eat interval",
     .log = SettingLogPart{2, "eat every {:.1f}s"}},
    {.key = "eat_duration",
     .member = &ClickerConfig::eat_duration,
     .check = SettingCheck::greater_than_zero,
     .name = "Eat duration",
     .log = SettingLogPart{3, "eat {:.1f}s"}},
    {.key = "look_away_pixels",
     .member = &ClickerConfig::look_away_pixels,
     .check = SettingCheck::at_least_zero,
     .name = "Look move units",
     .log = SettingLogPart{5, "{}px", true}},
    // Only the settings file sets it; every apply carries it over unchanged.
    {.key = "look_away_settle_time", .member = &ClickerConfig::look_away_settle_time},
    {.key = "look_direction",
     .member = &ClickerConfig::look_direction,
     .check = SettingCheck::direction,
     .log = SettingLogPart{4, "look {}"}},
    {.key = "hotkey", .member = &ClickerConfig::hotkey, .check = SettingCheck::hotkey},
    {.key = "theme", .member = &ClickerConfig::theme, .check = SettingCheck::theme},
    {.key = "startup_animation", .member = &ClickerConfig::startup_animation},
});

// The row of a member of the record.
template <typename T>
const Setting& setting_of(T ClickerConfig::* member) {
    for (const Setting& setting : SETTINGS) {
        const auto* held = std::get_if<T ClickerConfig::*>(&setting.member);
        if (held && *held == member) return setting;
    }
    throw std::logic_error("a member of ClickerConfig without its row in SETTINGS");
}

// The row of a key; throws std::logic_error for a key without one.
const Setting& setting_named(std::string_view key);

// Runs `f` on the setting's member of `cfg` (and, when `others` are given, the same member of
// each of them): the one way to a member by its row.
template <typename Record, typename F, typename... Others>
decltype(auto) with_setting(const Setting& setting, Record& cfg, F&& f, Others&... others) {
    return std::visit([&](auto member) -> decltype(auto) { return f(cfg.*member, others.*member...); },
                      setting.member);
}

// The whole number that `value` truncates to toward zero, when the int of `look_away_pixels` holds
// it; nothing for infinity, not-a-number and a value beyond that range. The settings file and the
// Controls page read a pixel count by this one rule.
std::optional<int> truncated_int(double value);

// The settings as the engine's "Config updated" line lists them, after "Config updated: ".
std::string settings_summary(const ClickerConfig& cfg);

// What a line edit shows for the setting's value in `cfg`: the settings file's notation for a
// number (".0" kept on a whole value, "nan" and "inf" for the others), a whole number in decimal.
std::string setting_field_text(const Setting& setting, const ClickerConfig& cfg);

// Settings as they are about to be applied: values, and for the settings that have a line edit on
// the Controls page, the edit's text, which is read in place of the value.
struct SettingsDraft {
    ClickerConfig values;
    std::vector<std::pair<std::string_view, std::string>> texts;  // by key
};

struct SettingMessage {
    const Setting* setting;
    std::string message;
};

// What a draft comes to: every setting read and checked, in the table's order. `record` is what
// the draft stands for when no check failed.
struct CheckedSettings {
    ClickerConfig record;
    std::vector<SettingMessage> messages;
    bool passed() const { return messages.empty(); }
};

// Every check runs, also after one has failed. A field's text is read as number text (trimmed,
// as in the settings file): "{name} must be numeric" when it is none, or for a pixel count when
// it has no whole number in range; the value then passes its setting's check.
CheckedSettings check_settings(const SettingsDraft& draft);

}  // namespace vorselplimm
