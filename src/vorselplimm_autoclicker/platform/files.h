#pragma once
// File and environment operations that differ between systems. Failures are thrown as
// std::system_error whose text names the operating system's error and the path concerned.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vorselplimm::platform {

// A path from UTF-8 text. std::filesystem::path built from a std::string decodes it in the C
// runtime's code page on Windows, not as UTF-8, and so names another file there.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A path as UTF-8 text, for messages and for Qt: the bytes as they are elsewhere, the wide value
// made UTF-8 on Windows, where what is not UTF-16 (an unpaired surrogate) becomes U+FFFD rather
// than a failure. path::string() would use the ANSI code page on Windows and mangle a user folder
// with non-ASCII letters.
std::string path_utf8(const std::filesystem::path& path);

// A path as messages name it: its UTF-8 text in double quotes.
inline std::string quoted_path(const std::filesystem::path& path) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
    std::string text(1, '"');
    text += path_utf8(path);
    text += '"';
    return text;
}

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
std::string_view text_line_end();

// Creates or truncates `path`, writes `bytes`, flushes them to stable storage and closes it.
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to`, replacing an existing file in one step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells one file from another: the device and inode number on POSIX, the volume serial
// number and file index on Windows. A file keeps it when it is renamed; a new file created under
// the old name has another.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Which file is there, and how many bytes it holds.
struct FileFacts {
    FileIdentity identity;
    std::uintmax_t size = 0;
};

// The facts of the file that `path` names now (links followed); nothing, with `error` set, when
// there is none or it cannot be examined.
std::optional<FileFacts> file_facts(const std::filesystem::path& path, std::error_code& error);

// A file open for appending, created when missing. Bytes go to its end exactly as given, in one
// system call where the system allows, and are handed to the system at once (not to stable
// storage). Other programs may read and write the file meanwhile; on Windows they cannot delete
// or rename it while it is open here.
//
// A write goes in whole or not at all: when the system takes only part of the bytes (a full disk,
// a size limit), the file is cut back to the size it had before them, so that no line of a log
// is left half written. Where even the cut back fails, the part stays, and `cut_back_error` of
// the write says why.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Closes what was open first.
    std::error_code open(const std::filesystem::path& path);
    bool is_open() const { return _handle != -1; }
    std::error_code write(std::string_view bytes, std::error_code* cut_back_error = nullptr);
    // Cuts the file back to its first `size` bytes; the next write goes to the new end.
    std::error_code cut_back(std::uintmax_t size);
    // The facts of the open file, whatever its path names by now.
    std::optional<FileFacts> facts(std::error_code& error) const;
    void close();

private:
    std::intptr_t _handle = -1;  // a descriptor, or a HANDLE on Windows
};

// A file held for a rename to come, so that what could refuse the rename is found out before
// anything else is changed. On Windows the hold is a handle with delete access: opening it fails
// while another program has the file open without sharing delete, and once it is held no program
// can open the file in that way, so the rename cannot be refused on that ground. Elsewhere a
// rename does not depend on who has the file open, and holding only checks that the file exists.
class RenameHold {
public:
    RenameHold() = default;
    ~RenameHold() { release(); }
    RenameHold(const RenameHold&) = delete;
    RenameHold& operator=(const RenameHold&) = delete;

    std::error_code hold(const std::filesystem::path& path);
    bool held() const { return !_path.empty(); }
    // Renames the held file to `target`, replacing a file there, and releases it either way.
    std::error_code rename_to(const std::filesystem::path& target);
    void release();

private:
    std::filesystem::path _path;
    std::intptr_t _handle = -1;  // Windows only
};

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
