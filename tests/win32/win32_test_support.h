#pragma once
// Small helpers for the Windows backend tests: a scratch folder with a non-ASCII name (so every
// path goes through the wide-character API) and byte-exact file reads.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vp_test {

class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& tag) {
        path_ = std::filesystem::temp_directory_path() /
                (L"vp_\u00e9t\u00e9_" + tag + L"_" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vp_test
