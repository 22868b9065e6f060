#pragma once
// A tmpfs of a few pages of the test's own, mounted on a folder, so that a write runs out of room
// for real: the system takes what still fits and refuses the rest. Mounting needs root (the CI
// runs the tests as root); without it `mounted()` is false and `why_not()` says why. Linux only.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vp_test {

class TinyDisk {
public:
    // `pages` pages of the system's page size, the unit in which tmpfs hands out room.
    TinyDisk(const std::filesystem::path& at, int pages) {
        std::error_code ec;
        std::filesystem::create_directories(at, ec);
        const std::string options = "size=" + std::to_string(pages * page()) + ",mode=0700";
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
            _why = "cannot mount a small tmpfs for a full disk (" + std::string(std::strerror(errno)) +
                   "); it takes root";
            return;
        }
        _at = at;
    }
    ~TinyDisk() {
        if (!_at.empty()) ::umount2(_at.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return !_at.empty(); }
    const std::string& why_not() const { return _why; }
    const std::filesystem::path& path() const { return _at; }
    static long page() { return ::sysconf(_SC_PAGESIZE); }

private:
    std::filesystem::path _at;
    std::string _why;
};

}  // namespace vp_test
