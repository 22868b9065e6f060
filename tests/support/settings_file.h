#pragma once
// A settings file written before the program starts, in the program's own format and line end (a
// settings file already there also means no first-run welcome box).
#include <filesystem>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/platform/files.h"

#include "support/files.h"

namespace vp_test {

inline void write_settings(const std::filesystem::path& path, const vorselplimm::ClickerConfig& cfg) {
    write_file(path, vorselplimm::to_settings_text(cfg, vorselplimm::platform::text_line_end()));
}

}  // namespace vp_test
