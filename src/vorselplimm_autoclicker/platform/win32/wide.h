#pragma once
// UTF-8 <-> UTF-16 conversion and Win32 error helpers shared by the Windows backend.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorselplimm::platform::win32 {

// Invalid input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD rather than failing:
// these texts end up in messages and paths the system itself produced.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

inline std::string utf8_path(const std::filesystem::path& path) { return to_utf8(path.native()); }
inline std::string quoted(const std::filesystem::path& path) { return "\"" + utf8_path(path) + "\""; }

inline std::error_code last_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace vorselplimm::platform::win32
