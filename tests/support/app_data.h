#pragma once
// A per-user data folder of the test's own for the real window built inside the test: APPDATA
// names a fresh folder, the process log writes there, and a settings manager stands on its
// settings file. The window must be gone before the folder: declare this before the window.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"

namespace vp_test {

class AppData {
public:
    AppData() = default;
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;
    ~AppData() {
        if (!_manager) return;
        vorselplimm::shutdown_logging();
        ::unsetenv("APPDATA");
    }

    // From SetUp, under ASSERT_NO_FATAL_FAILURE.
    void open() {
        ASSERT_TRUE(_folder.isValid());
        ::setenv("APPDATA", _folder.path().toLocal8Bit().constData(), 1);
        vorselplimm::configure_logging(vorselplimm::get_log_dir());
        _manager = std::make_unique<vorselplimm::ConfigManager>(vorselplimm::get_config_path());
    }

    vorselplimm::ConfigManager& manager() const { return *_manager; }
    std::filesystem::path config_path() const { return _manager->config_path; }
    std::filesystem::path data_dir() const { return config_path().parent_path(); }
    std::filesystem::path log_path() const { return data_dir() / "logs" / "app.log"; }

private:
    QTemporaryDir _folder;
    std::unique_ptr<vorselplimm::ConfigManager> _manager;
};

}  // namespace vp_test
