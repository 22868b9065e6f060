/*
 * Turns the rows of the settings table into behaviour: reading typed text, checking and
 * normalising values, and building the log summary and field texts. The anonymous namespace holds
 * one overload set per job, and with_setting picks the overload from the type of the row's member.
 * In check_settings a typed text goes through read_field into a copy of the draft's values, and
 * then check_value judges or rewrites that copy. No state is kept between calls.
 */
#include "vorselplimm_autoclicker/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm {
namespace {

std::string int_value(int x) {
    // The longest int, -2147483648, takes 11 characters, so the conversion always fits and its
    // error code needs no look.
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

// {fmt} writes a not-a-number with its sign bit as "-nan": every one is shown as "nan".
double printable(double v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

// A field's text as the member's value, or the message when it is no number of that kind.
std::optional<std::string> read_field(double& out, std::string_view text, std::string_view name) {
    const std::optional<double> value = text::parse_number_text(text::trim(text));
    if (!value) return std::string(name) + " must be numeric";
    out = *value;
    return std::nullopt;
}
std::optional<std::string> read_field(int& out, std::string_view text, std::string_view name) {
    const std::optional<double> value = text::parse_number_text(text::trim(text));
    // Reading as a double first lets "1e2" give 100 and "12.7" give 12; `out` is untouched when
    // the text fails.
    const std::optional<int> whole = value ? truncated_int(*value) : std::nullopt;
    if (!whole) return std::string(name) + " must be numeric";
    out = *whole;
    return std::nullopt;
}
// The visitor is compiled for every member type, so strings and bools need an overload too; it is
// reached only when a draft carries text for such a setting.
template <typename T>
std::optional<std::string> read_field(T&, std::string_view, std::string_view) {
    throw std::logic_error("a Controls field for a setting that is no number");
}

std::string field_text(double x) { return text::shortest_double_text(x); }
std::string field_text(int x) { return int_value(x); }
template <typename T>
std::string field_text(const T&) {
    throw std::logic_error("a Controls field for a setting that is no number");
}

// The applied value's check; it may put the value into its one accepted form.
std::optional<std::string> check_value(SettingCheck check, double& value, std::string_view name) {
    if (check == SettingCheck::greater_than_zero && value <= 0.0)
        return std::string(name) + " must be greater than " + text::shortest_double_text(0.0);
    return std::nullopt;
}
std::optional<std::string> check_value(SettingCheck check, int& value, std::string_view name) {
    if (check == SettingCheck::at_least_zero && value < 0) return std::string(name) + " must be >= 0";
    return std::nullopt;
}
std::optional<std::string> check_value(SettingCheck check, std::string& value, std::string_view) {
    switch (check) {
        // The assignment happens only when validation returns, so a rejected hotkey leaves `value`
        // as it was and the exception's text becomes the message.
        case SettingCheck::hotkey: try { value = hotkeys::_validate_hotkey(value);
            } catch (const ValidationError& e) {
                return std::string(e.what());
            }
            break;
        case SettingCheck::direction: value = std::string(grid_direction(value)); break;
        case SettingCheck::theme: value = std::string(known_theme(value)); break;
        default: break;
    }
    return std::nullopt;
}
std::optional<std::string> check_value(SettingCheck, bool&, std::string_view) { return std::nullopt; }

// The format comes from the table at run time, so {fmt} checks it against the value's type only
// when the line is built.
std::string log_value(std::string_view format, double x) {
    return fmt::format(fmt::runtime(format), printable(x));
}
template <typename T>
std::string log_value(std::string_view format, const T& value) {
    return fmt::format(fmt::runtime(format), value);
}

}  // namespace

// Truncation comes before the range test, so 2147483647.9 is accepted as 2147483647 while
// 2147483648.0 gives nothing. The test must precede the cast, which is undefined for a value
// outside int. A text of "-0.9" becomes 0 and so passes at_least_zero.
std::optional<int> truncated_int(double value) {
    const double whole = std::trunc(value);
    // Both bounds are exact doubles; NaN fails both comparisons.
    if (!(whole >= static_cast<double>(std::numeric_limits<int>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<int>::max()))) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

// The match is case-sensitive, so "Light" gives "dark". The result views THEMES, not `name`, and
// stays valid after the argument is gone.
std::string_view known_theme(std::string_view name) {
    for (const std::string_view theme : THEMES)
        if (theme == name) return theme;
    return THEMES.front();
}

const Setting& setting_named(std::string_view key) {
    for (const Setting& setting : SETTINGS)
        if (setting.key == key) return setting;
    throw std::logic_error("no setting with the key " + std::string(key));
}

std::string settings_summary(const ClickerConfig& cfg) {
    std::vector<const Setting*> parts;
    for (const Setting& setting : SETTINGS)
        if (setting.log) parts.push_back(&setting);
    // Table order differs from log order: look_away_pixels stands before look_direction but has
    // place 5 against 4.
    std::sort(parts.begin(), parts.end(),
              [](const Setting* a, const Setting* b) { return a->log->place < b->log->place; });
    std::string out;
    for (const Setting* setting : parts) {
        // The separator belongs to the part about to be added, which gives "look right 120px" with
        // a blank but ", " before "look".
        if (!out.empty()) out += setting->log->after_blank ? " " : ", ";
        out += with_setting(*setting, cfg,
                            [&](const auto& value) { return log_value(setting->log->format, value); });
    }
    return out;
}

std::string setting_field_text(const Setting& setting, const ClickerConfig& cfg) {
    return with_setting(setting, cfg, [](const auto& value) { return field_text(value); });
}

CheckedSettings check_settings(const SettingsDraft& draft) {
    // The record starts as the draft's values and is changed in place, so after a failure it can
    // hold a rejected value; use it only when passed() is true.
    CheckedSettings out{draft.values, {}};
    for (const Setting& setting : SETTINGS) {
        const std::string_view name = setting.name.empty() ? setting.key : setting.name;
        // The first entry for a key wins, and an entry whose key has no row is ignored.
        const auto text = std::find_if(draft.texts.begin(), draft.texts.end(),
                                       [&](const auto& entry) { return entry.first == setting.key; });
        std::optional<std::string> failure = with_setting(setting, out.record, [&](auto& value) {
            if (text != draft.texts.end()) {
                // Returning here skips the check, so a setting yields at most one message and
                // unreadable text isn't also judged by the old value.
                if (auto unread = read_field(value, text->second, name)) return unread;
            }
            return check_value(setting.check, value, name);
        });
        if (failure) out.messages.push_back({&setting, std::move(*failure)});
    }
    return out;
}

}  // namespace vorselplimm
