#pragma once
// The real program as the end-to-end tests start it: on the test's X server, with APPDATA and HOME
// on a folder of the test's own (so that its data folder is <home>/VorselPlimmAutoClicker), its
// standard output and error in order into one file. POSIX only.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace vp_test {

inline std::vector<std::string> program_env(const std::filesystem::path& home) {
    return {"APPDATA=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb"};
}

inline std::unique_ptr<Child> start_program(const std::string& program, const std::filesystem::path& home,
                                            const std::filesystem::path& output) {
    ChildOptions options;
    options.env = program_env(home);
    options.out = Stream::file;
    options.out_file = output;
    options.err = Stream::stdout_too;
    return std::make_unique<Child>(std::vector<std::string>{program}, options);
}

}  // namespace vp_test
