#pragma once
// File and environment operations that differ between systems. Failures are thrown as
// std::system_error whose text names the operating system's error and the path concerned.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorselplimm::platform {

// A path from UTF-8 text. std::filesystem::path built from a std::string decodes it in the C
// runtime's code page on Windows, not as UTF-8, and so names another file there.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A path as UTF-8 text, for messages and for Qt. path::string() would use the ANSI code page on
// Windows and mangle a user folder with non-ASCII letters.
inline std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
std::string_view text_line_end();

// Creates or truncates `path`, writes `bytes`, flushes them to stable storage and closes it.
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to`, replacing an existing file in one step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// An environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> get_env(const char* name);

// An environment variable as a path, built from the system's own form of the value (UTF-16 on
// Windows, bytes elsewhere), so that it names exactly the folder the variable names; nothing when
// it is not set.
std::optional<std::filesystem::path> get_env_path(const char* name);

// The user's home folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> home_dir();

// Base of the per-user data folder when APPDATA is not usable: home\AppData\Roaming on Windows,
// $XDG_CONFIG_HOME or ~/.config elsewhere. Nothing when no home folder can be determined.
std::optional<std::filesystem::path> default_data_base();

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace vorselplimm::platform
