#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed with everything in
// it when it goes. POSIX (mkdtemp); the Windows tests have a scratch folder of their own.
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vp_test {

class TempDir {
public:
    // The folder is named "vp-<tag>-" and six random characters.
    explicit TempDir(std::string_view tag = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vp-" + std::string(tag) + "-XXXXXX")).string();
        // A test that went on without its folder would write wherever the empty path points.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot make a temporary folder " + pattern);
        _path = pattern;
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (fs::remove_all(_path, ec) != static_cast<std::uintmax_t>(-1)) return;
        // A test may have taken the write permission away from a folder inside.
        fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace vp_test
