#pragma once
// The nine user settings, what is done with each of them, and the settings file.
//
// A setting is its member of ClickerConfig (its type and default) and its row in SETTINGS, which
// says everything else once: its key in the file, the Controls form's field for it (label, the
// name its messages give, the check), the check an applied value passes, and its part in the
// engine's "Config updated" line. The reader's coercion and fallback and the writer's layout
// follow from the member's type and default. A new setting is a member and a row, and where it
// has a widget of its own (the look direction's grid, the hotkey's row, the Settings tab's two
// options), that widget.
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorselplimm_autoclicker/json.h"

namespace vorselplimm {

struct ClickerConfig {
    double attack_interval = 0.75;
    double eat_interval = 120.0;
    double eat_duration = 3.0;
    int look_away_pixels = 450;
    double look_away_settle_time = 0.15;
    std::string look_direction = "right";
    std::string hotkey = "\\";
    std::string theme = "dark";
    bool startup_animation = true;

    bool operator==(const ClickerConfig&) const = default;
};

// The window's two themes; a stored or chosen name that is neither is the first.
inline constexpr std::array<std::string_view, 2> THEMES{"dark", "light"};
std::string_view known_theme(std::string_view name);

// A setting's line edit on the Controls form.
struct SettingField {
    std::string_view label;        // the form row's label
    std::string_view object_name;  // the widget's object name, by which the tests find it
    std::string_view name;         // how the field's messages name it
    std::string_view tool_tip = {};
};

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
    std::optional<SettingField> field = std::nullopt;
    std::optional<SettingLogPart> log = std::nullopt;
};

// In the record's field order, which is also the order of the keys in the settings file and the
// order in which the checks run.
inline constexpr std::array<Setting, 9> SETTINGS{{
    {.key = "attack_interval",
     .member = &ClickerConfig::attack_interval,
     .check = SettingCheck::greater_than_zero,
     .field = SettingField{"Attack Interval (sec)", "attackEdit", "Attack interval"},
     .log = SettingLogPart{1, "attack {:.2f}s"}},
    {.key = "eat_interval",
     .member = &ClickerConfig::eat_interval,
     .check = SettingCheck::greater_than_zero,
     .field = SettingField{"Eat Every (sec)", "eatIntervalEdit", "Eat interval"},
     .log = SettingLogPart{2, "eat every {:.1f}s"}},
    {.key = "eat_duration",
     .member = &ClickerConfig::eat_duration,
     .check = SettingCheck::greater_than_zero,
     .field = SettingField{"Eat Duration (sec)", "eatDurationEdit", "Eat duration"},
     .log = SettingLogPart{3, "eat {:.1f}s"}},
    {.key = "look_away_pixels",
     .member = &ClickerConfig::look_away_pixels,
     .check = SettingCheck::at_least_zero,
     .field = SettingField{"Look Move Units (px)", "lookAwayEdit", "Look move units",
                           "How far the view turns before eating, in pixels of mouse movement. A diagonal "
                           "direction turns this far on each axis; \u2022 does not turn."},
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
}};

// The row of a member of the record.
template <typename T>
const Setting& setting_of(T ClickerConfig::* member) {
    for (const Setting& setting : SETTINGS) {
        const auto* held = std::get_if<T ClickerConfig::*>(&setting.member);
        if (held && *held == member) return setting;
    }
    throw std::logic_error("a member of ClickerConfig without its row in SETTINGS");
}

// The whole number that `value` truncates to toward zero, when the int of `look_away_pixels` holds
// it; nothing for infinity, not-a-number and a value beyond that range. The settings file and the
// Controls tab read a pixel count by this one rule.
std::optional<int> truncated_int(double value);

// The document in the settings file's bytes: one UTF-8 byte order mark at the very start is
// skipped (editors such as Notepad write one), the rest must be one JSON document; nothing when it
// is not. Only EF BB BF at the first byte, once: a second mark, a mark alone or a UTF-16 mark
// leaves no document.
std::optional<json::Value> parse_settings_file(std::string_view bytes);

// The record that a parsed settings object stands for: each known key coerced as on loading, a
// missing or unusable value giving its default, every other key ignored. `doc` must be an object.
ClickerConfig config_from_document(const json::Value& doc);

// The exact text of the settings file for `cfg`, with `line_end` between lines.
std::string to_settings_text(const ClickerConfig& cfg, std::string_view line_end);

// The settings as the engine's "Config updated" line lists them, after "Config updated: ".
std::string settings_summary(const ClickerConfig& cfg);

// What a line edit shows for the setting's value in `cfg`: the settings file's notation for a
// number (".0" kept on a whole value, "nan" and "inf" for the others), a whole number in decimal.
std::string setting_field_text(const Setting& setting, const ClickerConfig& cfg);

// Settings as they are about to be applied: values, and for the settings that have a line edit on
// the Controls form, the edit's text, which is read in place of the value.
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

// How many damaged settings files a save keeps beside the settings file before replacing one
// (`config.json.damaged.1`, the newest, to `.3`).
inline constexpr int DAMAGED_SETTINGS_COPIES = 3;

class ConfigManager {
public:
    explicit ConfigManager(std::filesystem::path config_path);

    // Never fails: a missing or damaged file gives the defaults, an unusable value its default.
    ClickerConfig load() const;
    // Writes config.json.tmp, flushes it to disk and renames it over config.json; writes nothing
    // when config.json holds exactly the text for `cfg` already. A config.json that loads as the
    // defaults as a whole (unreadable, no JSON, no object) is kept as config.json.damaged.1 first,
    // with an ERROR line in the log. Throws std::system_error naming the OS error and the path.
    void save(const ClickerConfig& cfg) const;

    static double _coerce_float(const json::Value* value, double fallback);
    static std::string _coerce_str(const json::Value* value, const std::string& fallback);
    static bool _coerce_bool(const json::Value* value, bool fallback);

    const std::filesystem::path config_path;
};

}  // namespace vorselplimm
