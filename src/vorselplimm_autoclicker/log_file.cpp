#include "vorselplimm_autoclicker/log_file.h"

#include <charconv>
#include <fstream>
#include <utility>
#include <vector>

namespace vorselplimm {
namespace fs = std::filesystem;

namespace {

using platform::quoted_path;

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

std::string cannot_rename(const fs::path& from, const fs::path& to, const std::error_code& ec) {
    return "cannot rename " + quoted_path(from) + " to " + quoted_path(to) + ": " + ec.message();
}

}  // namespace

std::string line_end_owed(const fs::path& path, std::string_view line_end) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.seekg(0, std::ios::end)) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    char last = '\0';
    if (!in.seekg(size - 1) || !in.get(last)) return {};
    if (last == '\n') return {};
    if (last == '\r' && line_end.starts_with('\r')) return std::string(line_end.substr(1));
    return std::string(line_end);
}

LogFile::LogFile(fs::path dir, std::uintmax_t rotate_bytes, int backups, LogFileSystem* system)
    : _dir(std::move(dir)),
      _path(_dir / "app.log"),
      _rotate_bytes(rotate_bytes),
      _backups(backups),
      _system(system != nullptr ? *system : _own_system) {}

std::error_code LogFile::open() {
    _next_rotation.reset();
    if (!present(_path) && present(_aside()) && !is_folder(_aside())) _system.rename(_aside(), _path);
    return _open_file();
}

std::error_code LogFile::_open_file() {
    _owed.clear();
    if (auto ec = _file.open(_path)) return ec;
    _owed = line_end_owed(_path, platform::text_line_end());
    return {};
}

fs::path LogFile::_aside() const {
    fs::path aside = _path;
    aside += ".rotating";
    return aside;
}

fs::path LogFile::_backup(int n) const {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    fs::path backup = _path;
    backup += "." + std::string(digits, end);
    return backup;
}

std::optional<std::string> LogFile::_reopen() {
    _file.close();
    std::error_code ec;
    fs::create_directories(_dir, ec);
    if (ec) return "cannot create the folder " + quoted_path(_dir) + ": " + ec.message();
    if (auto err = _open_file())
        return "cannot open " + quoted_path(_path) + " for appending: " + err.message();
    return std::nullopt;
}

// The path must still name the file that is open. A user who deletes app.log for a fresh one, a
// cleaner that empties the data folder, a tool that moves the file aside: each would otherwise
// leave this process writing to a file that nobody can see any more.
std::optional<std::string> LogFile::_ensure_open_at_path() {
    if (_file.is_open()) {
        std::error_code path_error;
        std::error_code open_error;
        const auto at_path = platform::file_facts(_path, path_error);
        const auto open = _file.facts(open_error);
        if (at_path && open && at_path->identity == open->identity) return std::nullopt;
    }
    return _reopen();
}

LogFile::Outcome LogFile::write(std::string_view bytes, std::uintmax_t length) {
    Outcome out;
    if (auto failure = _ensure_open_at_path()) {
        out.failure = std::move(failure);
        return out;
    }
    std::error_code ec;
    const auto facts = _file.facts(ec);
    const std::uintmax_t size = facts ? facts->size : 0;
    // A line end owed counts as one character, as every line end does.
    const std::uintmax_t owed = _owed.empty() ? 0 : 1;
    if (size + owed + length >= _rotate_bytes && (!_next_rotation || _system.now() >= *_next_rotation)) {
        if (auto failure = _rotate()) {
            // Losing records is worse than a large file: they go on to app.log, and the rotation
            // is tried again after a while rather than before every record.
            _next_rotation = _system.now() + ROTATION_RETRY;
            out.failure = "cannot rotate the log: " + *failure +
                          "; app.log grows past its limit until a later rotation succeeds";
        } else {
            _next_rotation.reset();
        }
        if (!_file.is_open()) {
            if (auto failure = _reopen()) {
                out.failure = out.failure ? *out.failure + "; " + *failure : *failure;
                return out;
            }
        }
    }
    std::string mended;
    if (!_owed.empty()) mended = _owed + std::string(bytes);
    std::error_code cut_back_error;
    if (auto err = _file.write(_owed.empty() ? bytes : std::string_view(mended), &cut_back_error)) {
        _file.close();
        std::string failure = "cannot write to " + quoted_path(_path) + ": " + err.message();
        // What is left is mended when the file is opened again: the next record starts a new line.
        if (cut_back_error)
            failure += "; the part written could not be taken back: " + cut_back_error.message();
        out.failure = out.failure ? *out.failure + "; " + failure : failure;
        return out;
    }
    _owed.clear();
    out.written = true;
    return out;
}

// app.log moves aside first, under a name of its own; only then do the older copies shift (.2 to
// .3, .1 to .2) and app.log takes the name app.log.1, and a new app.log is opened. So a rotation
// that cannot move app.log, whatever the reason (on Windows another program that has it open
// without sharing delete, as a tail tool does; a folder in the way), has moved or deleted no copy.
// A later step that fails puts app.log back, so that no name but app.log and its copies is left;
// the copies shifted by then have lost only the oldest, which the rotation drops anyway. After a
// failure app.log is open again, as it was.
std::optional<std::string> LogFile::_rotate() {
    std::vector<fs::path> touched{_backup(1)};
    for (int n = _backups - 1; n >= 1; --n) {
        if (!present(_backup(n))) continue;
        touched.push_back(_backup(n));
        touched.push_back(_backup(n + 1));
    }
    // Rotation only ever moves log files; a folder is neither deleted nor moved along.
    for (const fs::path& p : touched)
        if (is_folder(p)) return quoted_path(p) + " is a folder, which a rotation never deletes or moves";

    // Windows cannot rename an open file, and the hold of the move would clash with this
    // process's own handle.
    _file.close();
    auto give_up = [this](std::string why) {
        if (auto failure = _reopen()) why += "; " + *failure;
        return why;
    };
    const fs::path aside = _aside();
    if (auto ec = _system.move_log(_path, aside)) return give_up(cannot_rename(_path, aside, ec));
    auto put_back = [&](std::string why) {
        if (auto ec = _system.rename(aside, _path)) why += "; " + cannot_rename(aside, _path, ec);
        return give_up(why);
    };

    for (int n = _backups - 1; n >= 1; --n) {
        const fs::path from = _backup(n);
        const fs::path to = _backup(n + 1);
        if (!present(from)) continue;
        if (present(to)) {
            if (auto ec = _system.remove(to))
                return put_back("cannot delete " + quoted_path(to) + ": " + ec.message());
        }
        if (auto ec = _system.rename(from, to)) return put_back(cannot_rename(from, to, ec));
    }
    if (auto ec = _system.rename(aside, _backup(1))) return put_back(cannot_rename(aside, _backup(1), ec));
    if (auto err = _open_file())
        return "cannot open " + quoted_path(_path) + " for appending: " + err.message();
    return std::nullopt;
}

}  // namespace vorselplimm
