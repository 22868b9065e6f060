// POSIX file and environment operations.
#include "vorselplimm_autoclicker/platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

// Reads errno as it stands now, so no other library call may come between the failure and this
// one. The generic category lets callers compare the code with std::errc values.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes a descriptor once, whatever way the scope is left.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    // A copy would close the same number a second time, perhaps after the kernel had given it to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    // Closes now and reports the result: close(2) can be the first to report a failed write-back.
    int release_and_close() {
        const int fd = _fd;
        // Cleared before the close, so the destructor does not close the number again, even when
        // close reports an error.
        _fd = -1;
        return ::close(fd);
    }

private:
    int _fd;
};

}  // namespace

// Native paths are byte strings here already, so the bytes pass through without conversion or a
// check of their encoding.
std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::string_view text_line_end() { return "\n"; }

// Truncates the target at open, so a failure after that leaves it empty or partly written. It
// syncs the file's contents but not its directory entry; replace_file does that for the name it
// renames to.
void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_system(last_error(), "cannot open " + quoted_path(path) + " for writing");
    Descriptor file(fd);

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than offered: of 10 bytes with 6 taken, data moves on by 6 and 4
    // are left. Empty input skips the loop and still gives an empty, flushed file.
    while (left > 0) {
        const ssize_t n = ::write(file.get(), data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system(last_error(), "cannot write " + quoted_path(path));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Comes before the close, because closing a file does not force its data to disk.
    if (::fsync(file.get()) != 0)
        throw_system(last_error(), "cannot flush " + quoted_path(path) + " to disk");
    // EINTR from close leaves the descriptor closed on Linux; retrying could close someone else's.
    if (file.release_and_close() != 0 && errno != EINTR)
        throw_system(last_error(), "cannot close " + quoted_path(path));
}

// rename swaps an existing target in one step, so other processes see either the old file or the
// new one. Both paths must be on the same file system, or it fails with EXDEV.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw_system(last_error(), "cannot rename " + quoted_path(from) + " to " + quoted_path(to));

    // Make the new directory entry itself durable. The replacement has already happened, so a
    // failure here (some file systems refuse fsync on a directory) is not reported as a failed
    // replace: the caller's data is in place either way.
    std::filesystem::path dir = to.parent_path();
    // A bare name such as "a.txt" has an empty parent, which open would reject; its entry lives in
    // the working directory.
    if (dir.empty()) dir = ".";
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        Descriptor d(dfd);
        (void)::fsync(d.get());
    }
}

namespace {

// Device and inode together identify a file whatever its name. file_facts and AppendFile::facts
// both come through here, so their results can be compared to tell whether a path still leads to
// the open file.
FileFacts facts_of(const struct stat& st) {
    FileFacts facts;
    facts.identity.volume = static_cast<std::uint64_t>(st.st_dev);
    facts.identity.file = static_cast<std::uint64_t>(st.st_ino);
    facts.size = static_cast<std::uintmax_t>(st.st_size);
    return facts;
}

}  // namespace

// Follows symbolic links, so the facts are those of the link's target. A missing file is reported
// through error like any other failure.
std::optional<FileFacts> file_facts(const std::filesystem::path& path, std::error_code& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = last_error();
        return std::nullopt;
    }
    error.clear();
    return facts_of(st);
}

std::error_code AppendFile::open(const std::filesystem::path& path) {
    // The previous file is closed first, so a failed open leaves no file open rather than the old
    // one.
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    _handle = fd;
    return {};
}

// Tries to leave all of the bytes or none: if a later call fails, what the earlier ones appended
// is cut off again. The write's own failure is returned; a failed cut goes only to cut_back_error.
std::error_code AppendFile::write(std::string_view bytes, std::error_code* cut_back_error) {
    if (cut_back_error != nullptr) cut_back_error->clear();
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = static_cast<int>(_handle);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // Where these bytes begin: the end of the file as the first write call finds it. O_APPEND
    // puts each call there and leaves the offset after what it wrote.
    std::optional<std::uintmax_t> start;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before cut_back, whose own system call can change errno.
            const std::error_code failure = last_error();
            // Without a start, either no write call succeeded or the offset could not be read, so
            // no cut is tried.
            if (start) {
                const std::error_code cut = cut_back(*start);
                if (cut && cut_back_error != nullptr) *cut_back_error = cut;
            }
            return failure;
        }
        if (!start) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            // With 100 bytes in the file and 10 written, the offset is 110 and start is 100. A
            // failed lseek gives -1, which the comparison rejects before it could turn into a huge
            // unsigned size.
            if (end >= n) start = static_cast<std::uintmax_t>(end - n);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code AppendFile::cut_back(std::uintmax_t size) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    int rc;
    do {
        rc = ::ftruncate(static_cast<int>(_handle), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? std::error_code{} : last_error();
}

// Asks the descriptor, not the path, so it still describes the opened file after that was renamed
// or deleted.
std::optional<FileFacts> AppendFile::facts(std::error_code& error) const {
    struct stat st{};
    if (!is_open()) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return std::nullopt;
    }
    if (::fstat(static_cast<int>(_handle), &st) != 0) {
        error = last_error();
        return std::nullopt;
    }
    error.clear();
    return facts_of(st);
}

void AppendFile::close() {
    // EINTR from close leaves the descriptor closed on Linux; retrying could close someone else's.
    if (is_open()) ::close(static_cast<int>(_handle));
    _handle = -1;
}

std::error_code RenameHold::hold(const std::filesystem::path& path) {
    release();
    struct stat st{};
    // lstat does not follow a symbolic link, which matches rename: it moves the link itself. Only
    // the path is remembered; nothing is opened or locked.
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    _path = path;
    return {};
}

std::error_code RenameHold::rename_to(const std::filesystem::path& target) {
    if (!held()) return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code result;
    if (::rename(_path.c_str(), target.c_str()) != 0) result = last_error();
    // The hold ends whether or not the rename worked, so another try needs a new hold. The error
    // was taken before this.
    release();
    return result;
}

void RenameHold::release() { _path.clear(); }

// A variable set to an empty string gives an empty string, not nullopt; callers that treat the two
// alike check for it themselves.
std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
    auto value = get_env(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = get_env("HOME"); home && !home->empty()) return std::filesystem::path(*home);

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit; the loop below enlarges the buffer if
    // this is too small.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        // Doubling from 16384 reaches 1 MiB after six steps; ERANGE at that size counts as
        // failure, which bounds the loop.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 and a null result, so both are tested.
        if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0')
            return std::nullopt;
        // pw_dir points into buffer, so the path copies it before the buffer is freed.
        return std::filesystem::path(result->pw_dir);
    }
}

// "/srv/conf" in XDG_CONFIG_HOME is returned as it is; "conf", an empty value or none leads to
// .config under the home folder.
std::optional<std::filesystem::path> default_data_base() {
    // A relative XDG_CONFIG_HOME is to be ignored: it would depend on the working directory.
    if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path p(*xdg);
        if (p.is_absolute()) return p;
    }
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    // The kernel's link names the running executable, whatever the working directory or argv[0]
    // says.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw_system(ec, "cannot read \"/proc/self/exe\"");
    return exe.parent_path();
}

}  // namespace vorselplimm::platform
