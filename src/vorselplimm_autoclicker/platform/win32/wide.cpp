/*
 * Both conversions ask the system for the result's length, then fill a string of exactly that
 * size; an empty result also stands for failure. The error category passes system messages through
 * to_utf8, so a failed conversion there ends in its numeric fallback.
 */
#include "vorselplimm_autoclicker/platform/win32/wide.h"

#include <limits>
#include <string>

namespace vorselplimm::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The API takes an int length, and a larger size could turn negative in the cast, where -1
    // means "NUL-terminated".
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int in = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int in = static_cast<int>(wide.size());
    // With an explicit length no terminator is counted: "€", one unit, gives n = 3. CP_UTF8
    // requires both last arguments to be null.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

class Win32ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override {
        wchar_t* buffer = nullptr;
        // ALLOCATE_BUFFER makes the call store a pointer through this argument, hence the cast.
        const DWORD n = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring_view text(buffer, buffer != nullptr ? n : 0);
        // The system's texts end in a full stop and a line break; the message is used inside a
        // longer line ("cannot rename ... : <message>"), so both go.
        while (!text.empty() &&
               (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
            text.remove_suffix(1);
        std::string result = to_utf8(text);
        // Freed only after the conversion, since text points into this buffer.
        if (buffer != nullptr) ::LocalFree(buffer);
        // Unsigned, so a code stored as -2147467259 prints as 2147500037.
        if (result.empty()) result = "Windows error " + std::to_string(static_cast<DWORD>(code));
        return result;
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        return std::system_category().default_error_condition(code);
    }
};

}  // namespace

const std::error_category& error_category() noexcept {
    // Error categories compare by address, so every code must share this one instance.
    static const Win32ErrorCategory instance;
    return instance;
}

}  // namespace vorselplimm::platform::win32
