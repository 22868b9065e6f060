#pragma once
// Whole-file reads and writes for the tests, byte for byte (no line-end translation). Portable:
// the Windows tests use it as well.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vp_test {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with `bytes`.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vp_test
