// Where the program's files live. Nothing here keeps state: every call looks at the environment
// again and creates the user's folders again, so a folder deleted while the program runs comes
// back with the next call.
#include "vorselplimm_autoclicker/paths.h"

#include <system_error>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm {
namespace fs = std::filesystem;

namespace {

bool has_assets(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir / "assets", ec);
}

}  // namespace

void ensure_directory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories reports success for an existing entry of any kind in some cases, and an
    // error code that does not say which component is in the way in others; the only state that
    // counts is a directory standing at `dir` afterwards.
    std::error_code kind_ec;
    if (fs::is_directory(dir, kind_ec)) return;
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    platform::throw_system(ec, "cannot create the folder " + platform::quoted_path(dir));
}

fs::path get_runtime_base_dir() {
    // The build tree and the Windows zip put `assets` beside the executable.
    fs::path exe_dir;
    try {
        exe_dir = platform::executable_dir();
    } catch (const std::system_error&) {
        // Without the executable's location only the fixed places below remain.
    }
    if (has_assets(exe_dir)) return exe_dir;

    // An installed copy keeps its data under <prefix>/share; look beside the executable's prefix
    // first, so an install that was moved elsewhere still finds its own assets.
    const fs::path installed = platform::path_from_utf8(VP_INSTALLED_DATA_DIR);
    if (!exe_dir.empty()) {
        const fs::path relocated = exe_dir.parent_path() / "share" / installed.filename();
        if (has_assets(relocated)) return relocated;
    }
    if (has_assets(installed)) return installed;

    // A run from the source tree: its root holds `assets`.
    const fs::path root = platform::path_from_utf8(VP_SOURCE_ROOT);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(root, ec);
    return ec ? root : resolved;
}

fs::path get_assets_dir() { return get_runtime_base_dir() / "assets"; }

fs::path get_icon_path() { return get_assets_dir() / "vorsel.ico"; }

fs::path get_user_data_dir() {
    fs::path base;
    // Built from the variable's own (wide) value: a user folder such as C:\Users\Jürgen must come
    // back as exactly that folder, whatever the ANSI code page.
    if (auto appdata = platform::get_env_path("APPDATA"); appdata && !appdata->empty()) {
        base = *appdata;
    } else if (auto fallback = platform::default_data_base()) {
        base = *fallback;
    } else {
        platform::throw_runtime(
            "cannot determine the home folder: APPDATA is not set and no home "
            "folder is known for this user");
    }
    fs::path dir = base / platform::path_from_utf8(APP_NAME);
    ensure_directory(dir);
    return dir;
}

fs::path get_log_dir() {
    fs::path dir = get_user_data_dir() / "logs";
    ensure_directory(dir);
    return dir;
}

fs::path get_config_path() { return get_user_data_dir() / "config.json"; }

fs::path get_guardian_path() {
    const fs::path name = platform::path_from_utf8(VP_GUARDIAN_FILE_NAME);
    const fs::path installed = platform::path_from_utf8(VP_INSTALLED_GUARDIAN_DIR);
    fs::path exe_dir;
    try {
        exe_dir = platform::executable_dir();
    } catch (const std::system_error&) {
    }
    std::error_code ec;
    // The build tree and the Windows folder keep it beside the program; an installed copy in its
    // private folder for programs, also when the whole install was moved elsewhere.
    if (!exe_dir.empty()) {
        if (fs::is_regular_file(exe_dir / name, ec)) return exe_dir / name;
        const fs::path relocated =
            exe_dir.parent_path() / installed.parent_path().filename() / installed.filename();
        if (fs::is_regular_file(relocated / name, ec)) return relocated / name;
    }
    return installed / name;
}

}  // namespace vorselplimm
