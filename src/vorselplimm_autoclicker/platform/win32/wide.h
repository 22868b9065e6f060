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

// Win32 error codes (GetLastError) whose message is the system's text in the user's language,
// taken from FormatMessageW and returned as UTF-8. std::system_category() reads the same text
// through FormatMessageA, in the ANSI code page, which puts bytes that are not UTF-8 into the log
// and the message boxes on a localised Windows. Error conditions are those of
// std::system_category(), so a code still compares equal to std::errc values.
const std::error_category& error_category() noexcept;

inline std::error_code error_code_of(DWORD code) { return {static_cast<int>(code), error_category()}; }
inline std::error_code last_error() { return error_code_of(::GetLastError()); }

}  // namespace vorselplimm::platform::win32
