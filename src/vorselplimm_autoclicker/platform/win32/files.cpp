// Windows file and environment operations, all through the wide-character API so that paths and
// user names outside the ANSI code page work.
#include "vorselplimm_autoclicker/platform/files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

using win32::last_error;

class Handle {
public:
    explicit Handle(HANDLE h) : _h(h) {}
    ~Handle() {
        if (_h != INVALID_HANDLE_VALUE) ::CloseHandle(_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _h; }
    bool release_and_close() {
        HANDLE h = _h;
        _h = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE _h;
};

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') result = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);  // also required after a failure; null is allowed
    return result;
}

std::optional<std::wstring> wide_env(const wchar_t* name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // Zero means either "not set" or "set to the empty text"; only the error tells them apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n);  // n is the size needed, terminator included
    }
}

}  // namespace

std::string path_utf8(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

std::string_view text_line_end() { return "\r\n"; }

void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        throw_system(last_error(), "cannot open " + quoted_path(path) + " for writing");

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file.get(), data, chunk, &written, nullptr))
            throw_system(last_error(), "cannot write " + quoted_path(path));
        if (written == 0)
            throw_system(std::make_error_code(std::errc::io_error), "cannot write " + quoted_path(path));
        data += written;
        left -= written;
    }
    if (!::FlushFileBuffers(file.get()))
        throw_system(last_error(), "cannot flush " + quoted_path(path) + " to disk");
    if (!file.release_and_close()) throw_system(last_error(), "cannot close " + quoted_path(path));
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_system(last_error(), "cannot rename " + quoted_path(from) + " to " + quoted_path(to));
}

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_value(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

std::optional<FileFacts> facts_of(HANDLE h, std::error_code& error) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        error = last_error();
        return std::nullopt;
    }
    error.clear();
    FileFacts facts;
    facts.identity.volume = info.dwVolumeSerialNumber;
    facts.identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    facts.size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return facts;
}

}  // namespace

std::optional<FileFacts> file_facts(const std::filesystem::path& path, std::error_code& error) {
    // Attribute access only, which no other program's sharing mode can refuse.
    Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        error = last_error();
        return std::nullopt;
    }
    return facts_of(file.get(), error);
}

std::error_code AppendFile::open(const std::filesystem::path& path) {
    close();
    // Append access without write access: every write goes to the end of the file, also when
    // another program has written there meanwhile. Sharing as the C runtime's files share.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    _handle = as_value(h);
    return {};
}

std::error_code AppendFile::write(std::string_view bytes, std::error_code* cut_back_error) {
    if (cut_back_error != nullptr) cut_back_error->clear();
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    // The size before, to cut back to: a failed WriteFile does not say whether it wrote a part.
    std::error_code size_error;
    const std::optional<FileFacts> before = facts_of(as_handle(_handle), size_error);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        std::error_code failure;
        if (!::WriteFile(as_handle(_handle), data, chunk, &written, nullptr)) {
            failure = last_error();
        } else if (written == 0) {
            failure = std::make_error_code(std::errc::io_error);
        }
        if (failure) {
            std::error_code ignored;
            const std::optional<FileFacts> now = facts_of(as_handle(_handle), ignored);
            if (before && now && now->size > before->size) {
                const std::error_code cut = cut_back(before->size);
                if (cut && cut_back_error != nullptr) *cut_back_error = cut;
            }
            return failure;
        }
        data += written;
        left -= written;
    }
    return {};
}

std::error_code AppendFile::cut_back(std::uintmax_t size) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    // The append handle has no write access, which setting the end of a file needs: a second
    // handle on the same file (not on its path, which may name another file by now) has it.
    Handle writable(::ReOpenFile(as_handle(_handle), FILE_WRITE_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (writable.get() == INVALID_HANDLE_VALUE) return last_error();
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(writable.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(writable.get()))
        return last_error();
    return {};
}

std::optional<FileFacts> AppendFile::facts(std::error_code& error) const {
    if (!is_open()) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return std::nullopt;
    }
    return facts_of(as_handle(_handle), error);
}

void AppendFile::close() {
    if (is_open()) ::CloseHandle(as_handle(_handle));
    _handle = -1;
}

std::error_code RenameHold::hold(const std::filesystem::path& path) {
    release();
    HANDLE h = ::CreateFileW(path.c_str(), DELETE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    _handle = as_value(h);
    _path = path;
    return {};
}

std::error_code RenameHold::rename_to(const std::filesystem::path& target) {
    if (!held()) return std::make_error_code(std::errc::bad_file_descriptor);
    // The rename goes through the held handle: renaming by name would open the file anew, and
    // that open is what a program without delete sharing refuses.
    const std::wstring name = std::filesystem::absolute(target).native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    std::error_code result;
    if (!::SetFileInformationByHandle(as_handle(_handle), FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())))
        result = last_error();
    release();
    return result;
}

void RenameHold::release() {
    if (_handle != -1) ::CloseHandle(as_handle(_handle));
    _handle = -1;
    _path.clear();
}

std::optional<std::string> get_env(const char* name) {
    if (name == nullptr) return std::nullopt;
    auto value = wide_env(win32::to_wide(name).c_str());
    if (!value) return std::nullopt;
    return win32::to_utf8(*value);
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
    if (name == nullptr) return std::nullopt;
    auto value = wide_env(win32::to_wide(name).c_str());
    if (!value) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

std::optional<std::filesystem::path> home_dir() {
    // USERPROFILE first, as HOME comes first elsewhere: it is what the user's session says, and
    // it can be pointed elsewhere for one program.
    if (auto profile = wide_env(L"USERPROFILE"); profile && !profile->empty())
        return std::filesystem::path(*profile);
    return known_folder(FOLDERID_Profile);
}

std::optional<std::filesystem::path> default_data_base() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / L"AppData" / L"Roaming";
}

std::filesystem::path executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw_system(last_error(), "cannot determine the program's own path");
        // A full buffer means the name may have been cut off (the error code says so on Vista and
        // later, but not everywhere): grow until it fits.
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
        if (buffer.size() >= 32768)
            throw_system(std::make_error_code(std::errc::filename_too_long),
                         "cannot determine the program's own path");
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vorselplimm::platform
