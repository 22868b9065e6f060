#include "vorselplimm_autoclicker/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm {
namespace {

std::string double_value(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    return text::shortest_double_text(x);
}

std::string int_value(int x) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

// {fmt} writes a not-a-number with its sign bit as "-nan": every one is shown as "nan".
double printable(double v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

const ClickerConfig& defaults() {
    static const ClickerConfig instance;
    return instance;
}

// The reader's coercion, by the member's type; an unusable value gives the member's default.
void read_value(double& out, const json::Value* value, double fallback) {
    out = ConfigManager::_coerce_float(value, fallback);
}
void read_value(int& out, const json::Value* value, int fallback) {
    out = truncated_int(ConfigManager::_coerce_float(value, fallback)).value_or(fallback);
}
void read_value(std::string& out, const json::Value* value, const std::string& fallback) {
    out = ConfigManager::_coerce_str(value, fallback);
}
void read_value(bool& out, const json::Value* value, bool fallback) {
    out = ConfigManager::_coerce_bool(value, fallback);
}

// The writer's value text, by the member's type.
std::string file_value(double x) { return double_value(x); }
std::string file_value(int x) { return int_value(x); }
std::string file_value(const std::string& s) {
    std::string quoted;
    json::append_string(quoted, s);
    return quoted;
}
std::string file_value(bool b) { return b ? "true" : "false"; }

// A field's text as the member's value, or the message when it is no number of that kind.
std::optional<std::string> read_field(double& out, std::string_view text, std::string_view name) {
    const std::optional<double> value = text::parse_number_text(text::trim(text));
    if (!value) return std::string(name) + " must be numeric";
    out = *value;
    return std::nullopt;
}
std::optional<std::string> read_field(int& out, std::string_view text, std::string_view name) {
    const std::optional<double> value = text::parse_number_text(text::trim(text));
    const std::optional<int> whole = value ? truncated_int(*value) : std::nullopt;
    if (!whole) return std::string(name) + " must be numeric";
    out = *whole;
    return std::nullopt;
}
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

std::string log_value(std::string_view format, double x) {
    return fmt::format(fmt::runtime(format), printable(x));
}
template <typename T>
std::string log_value(std::string_view format, const T& value) {
    return fmt::format(fmt::runtime(format), value);
}

// Runs `f` on the setting's member of `cfg` and the same member of the defaults.
template <typename Record, typename F>
decltype(auto) with_member(const Setting& setting, Record& cfg, F&& f) {
    return std::visit([&](auto member) -> decltype(auto) { return f(cfg.*member, defaults().*member); },
                      setting.member);
}

// The file's bytes, or nothing when it is not a readable regular file.
std::optional<std::string> read_all(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// What loading turns into the default record as a whole: bytes that are no JSON (or no UTF-8), or
// JSON whose top level is no object.
bool damaged_settings(std::string_view bytes) {
    const std::optional<json::Value> doc = parse_settings_file(bytes);
    return !doc || doc->kind != json::Value::Kind::Object;
}

// Keeps the settings file that is about to be replaced as `<file>.damaged.1`, the one before as
// `.2` and so on, dropping the oldest. `bytes` is what the file holds, or nothing when it cannot
// be read; then the file itself is moved aside. A file that the newest copy already holds (a save
// that failed after keeping it, tried again) is not kept twice. Returns the copy's path.
std::filesystem::path keep_damaged_copy(const std::filesystem::path& file,
                                        const std::optional<std::string>& bytes) {
    const auto copy = [&file](int n) {
        std::filesystem::path p = file;
        p += ".damaged." + int_value(n);
        return p;
    };
    if (bytes && read_all(copy(1)) == bytes) return copy(1);
    for (int n = DAMAGED_SETTINGS_COPIES - 1; n >= 1; --n) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(copy(n), ec)) platform::replace_file(copy(n), copy(n + 1));
    }
    if (bytes) {
        platform::write_file_durably(copy(1), *bytes);
    } else {
        platform::replace_file(file, copy(1));
    }
    return copy(1);
}

}  // namespace

std::optional<int> truncated_int(double value) {
    const double whole = std::trunc(value);
    // Both bounds are exact doubles; NaN fails both comparisons.
    if (!(whole >= static_cast<double>(std::numeric_limits<int>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<int>::max()))) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

std::string_view known_theme(std::string_view name) {
    for (const std::string_view theme : THEMES)
        if (theme == name) return theme;
    return THEMES.front();
}

std::optional<json::Value> parse_settings_file(std::string_view bytes) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
    return json::parse(bytes);
}

ClickerConfig config_from_document(const json::Value& doc) {
    ClickerConfig cfg;
    for (const Setting& setting : SETTINGS) {
        // An absent key and null both mean "no value".
        const json::Value* v = doc.find(setting.key);
        if (v && v->kind == json::Value::Kind::Null) v = nullptr;
        with_member(setting, cfg, [v](auto& value, const auto& fallback) { read_value(value, v, fallback); });
    }
    return cfg;
}

std::string to_settings_text(const ClickerConfig& cfg, std::string_view line_end) {
    std::string out = "{";
    out += line_end;
    for (const Setting& setting : SETTINGS) {
        out += "  \"";
        out += setting.key;
        out += "\": ";
        out += with_member(setting, cfg, [](const auto& value, const auto&) { return file_value(value); });
        if (&setting != &SETTINGS.back()) out += ',';
        out += line_end;
    }
    out += '}';
    return out;
}

std::string settings_summary(const ClickerConfig& cfg) {
    std::vector<const Setting*> parts;
    for (const Setting& setting : SETTINGS)
        if (setting.log) parts.push_back(&setting);
    std::sort(parts.begin(), parts.end(),
              [](const Setting* a, const Setting* b) { return a->log->place < b->log->place; });
    std::string out;
    for (const Setting* setting : parts) {
        if (!out.empty()) out += setting->log->after_blank ? " " : ", ";
        out += with_member(*setting, cfg, [&](const auto& value, const auto&) {
            return log_value(setting->log->format, value);
        });
    }
    return out;
}

std::string setting_field_text(const Setting& setting, const ClickerConfig& cfg) {
    return with_member(setting, cfg, [](const auto& value, const auto&) { return field_text(value); });
}

CheckedSettings check_settings(const SettingsDraft& draft) {
    CheckedSettings out{draft.values, {}};
    for (const Setting& setting : SETTINGS) {
        const std::string_view name = setting.field ? setting.field->name : setting.key;
        const auto text = std::find_if(draft.texts.begin(), draft.texts.end(),
                                       [&](const auto& entry) { return entry.first == setting.key; });
        std::optional<std::string> failure = with_member(setting, out.record, [&](auto& value, const auto&) {
            if (text != draft.texts.end()) {
                if (auto unread = read_field(value, text->second, name)) return unread;
            }
            return check_value(setting.check, value, name);
        });
        if (failure) out.messages.push_back({&setting, std::move(*failure)});
    }
    return out;
}

ConfigManager::ConfigManager(std::filesystem::path path) : config_path(std::move(path)) {}

ClickerConfig ConfigManager::load() const {
    try {
        const std::optional<std::string> bytes = read_all(config_path);
        if (!bytes) return {};
        const std::optional<json::Value> doc = parse_settings_file(*bytes);
        if (!doc || doc->kind != json::Value::Kind::Object) return {};
        return config_from_document(*doc);
    } catch (...) {
        // Reading is forgiving by design: whatever went wrong, the defaults serve.
        return {};
    }
}

void ConfigManager::save(const ClickerConfig& cfg) const {
    const std::filesystem::path folder = config_path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) platform::throw_system(ec, "cannot create folder " + platform::quoted_path(folder));
    }
    const std::string text = to_settings_text(cfg, platform::text_line_end());
    // A toggle saves the settings every time, mostly unchanged. The file is read back rather than
    // compared with what this manager wrote last: someone else may have changed it since, and a
    // file that now holds other bytes (or cannot be read) is written as always.
    const std::optional<std::string> existing = read_all(config_path);
    if (existing == text) return;
    std::filesystem::path tmp = config_path;
    tmp.replace_extension(".json.tmp");
    platform::write_file_durably(tmp, text);
    // A file that loaded as the defaults as a whole may be the user's own edit with one comma
    // wrong: it is kept before anything replaces it, and the save fails rather than lose it.
    std::error_code ec;
    if (std::filesystem::is_regular_file(config_path, ec) && (!existing || damaged_settings(*existing))) {
        const std::filesystem::path copy = keep_damaged_copy(config_path, existing);
        log_error("Damaged settings file " + platform::quoted_path(config_path) +
                  " (it loads as the defaults) kept as " + platform::quoted_path(copy) +
                  " before it is replaced");
    }
    platform::replace_file(tmp, config_path);
}

double ConfigManager::_coerce_float(const json::Value* value, double fallback) {
    if (!value) return fallback;
    switch (value->kind) {
        case json::Value::Kind::Number: return value->number;
        case json::Value::Kind::Bool: return value->boolean ? 1.0 : 0.0;
        case json::Value::Kind::String: return text::parse_number_text(value->string).value_or(fallback);
        default: return fallback;
    }
}

std::string ConfigManager::_coerce_str(const json::Value* value, const std::string& fallback) {
    if (!value || value->kind != json::Value::Kind::String) return fallback;
    std::string trimmed = text::trim(value->string);
    return trimmed.empty() ? fallback : trimmed;
}

bool ConfigManager::_coerce_bool(const json::Value* value, bool fallback) {
    if (!value || value->kind != json::Value::Kind::Bool) return fallback;
    return value->boolean;
}

}  // namespace vorselplimm
