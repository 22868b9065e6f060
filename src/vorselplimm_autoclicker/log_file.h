#pragma once
// The file side of the process log: app.log in one folder, rotated by size into a few older
// copies (app.log.1 the newest). Free of Qt, so that the Windows build of the platform layer tests
// it against the Windows backend. Not thread-safe: the log calls it under a lock of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vorselplimm_autoclicker/platform/files.h"

namespace vorselplimm {

// What a rotation does to the files, and the time. Tests replace them, to make any one step fail.
class LogFileSystem {
public:
    virtual ~LogFileSystem() = default;
    // Renames app.log, held first: on Windows another program may have it open without sharing
    // delete, and the hold finds that out before anything is renamed.
    virtual std::error_code move_log(const std::filesystem::path& from, const std::filesystem::path& to) {
        platform::RenameHold hold;
        if (auto ec = hold.hold(from)) return ec;
        return hold.rename_to(to);
    }
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        return ec;
    }
    virtual std::error_code remove(const std::filesystem::path& path) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return ec;
    }
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// What the log file at `path` still needs before a record, so that the record begins a line of its
// own: nothing when the file is empty, ends in a line break or cannot be read; otherwise
// `line_end`, less a CR that already ends the file (the first half of a CR LF). A process that
// ended in the middle of a record leaves such a file.
std::string line_end_owed(const std::filesystem::path& path, std::string_view line_end);

class LogFile {
public:
    // After a rotation that could not be done, the next try waits this long; the records go on
    // to app.log meanwhile.
    static constexpr std::chrono::seconds ROTATION_RETRY{5};

    struct Outcome {
        // What went wrong, for a diagnostic; nothing when all went well.
        std::optional<std::string> failure;
        // Whether the record is in app.log (also after some failures, such as a rotation's).
        bool written = false;
    };

    // `system` defaults to the real one and, when given, must outlive this object.
    LogFile(std::filesystem::path dir, std::uintmax_t rotate_bytes, int backups,
            LogFileSystem* system = nullptr);

    // Opens app.log for appending, creating it when missing; the folder must exist. A rotation cut
    // short by the end of the process may have left app.log under the name it moves aside to:
    // when there is no app.log, that file becomes app.log again.
    std::error_code open();

    // Writes one record's bytes, whole or not at all. `length` is what the size test adds for it
    // (its characters, a line end counting as one). Before the write, a path that no longer names
    // the open file (app.log deleted or replaced, its folder gone) is opened anew, the folder
    // created again where needed; then app.log rotates first when its size plus `length` reaches
    // the limit. A file opened with a last line cut short gets a line end before the record
    // (counted in the size test as one more character), unless it rotates away first.
    Outcome write(std::string_view bytes, std::uintmax_t length);

    void close() { _file.close(); }

    const std::filesystem::path& path() const { return _path; }

private:
    std::optional<std::string> _ensure_open_at_path();
    std::optional<std::string> _reopen();
    std::optional<std::string> _rotate();
    std::error_code _open_file();
    std::filesystem::path _backup(int n) const;
    std::filesystem::path _aside() const;

    const std::filesystem::path _dir;
    const std::filesystem::path _path;
    const std::uintmax_t _rotate_bytes;
    const int _backups;
    LogFileSystem _own_system;
    LogFileSystem& _system;
    platform::AppendFile _file;
    // What the open file owes before the next record (line_end_owed).
    std::string _owed;
    std::optional<std::chrono::steady_clock::time_point> _next_rotation;
};

}  // namespace vorselplimm
