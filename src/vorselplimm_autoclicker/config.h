#pragma once
// The settings file: reading it (forgiving: a missing or unusable value gives its default) and
// writing it durably, both by the table of settings.h.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorselplimm_autoclicker/json.h"
#include "vorselplimm_autoclicker/settings.h"

namespace vorselplimm {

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
