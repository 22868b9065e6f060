#pragma once
// Where the program's files live. The user data directories are created on every call.
#include <filesystem>
#include <string_view>

#include "vorselplimm_autoclicker/version.h"

namespace vorselplimm {

inline constexpr std::string_view APP_NAME = "VorselPlimmAutoClicker";

std::filesystem::path get_runtime_base_dir();
std::filesystem::path get_assets_dir();
std::filesystem::path get_icon_path();
// Throw std::system_error (or std::runtime_error when no home folder is known) when the folder
// cannot be created.
std::filesystem::path get_user_data_dir();
std::filesystem::path get_log_dir();
std::filesystem::path get_config_path();
// The guardian executable (platform/guardian.h), wherever this copy of the program keeps it; the
// path is returned whether or not the file is there.
std::filesystem::path get_guardian_path();

// Creates `dir` with all missing parents; an existing directory is fine. Throws std::system_error
// naming the folder when something else is in the way or it cannot be created.
void ensure_directory(const std::filesystem::path& dir);

}  // namespace vorselplimm
