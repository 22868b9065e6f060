#include "vorselplimm_autoclicker/config.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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
        with_setting(
            setting, cfg, [v](auto& value, const auto& fallback) { read_value(value, v, fallback); },
            defaults());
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
        out += with_setting(setting, cfg, [](const auto& value) { return file_value(value); });
        if (&setting != &SETTINGS.back()) out += ',';
        out += line_end;
    }
    out += '}';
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
