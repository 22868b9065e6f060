// The user data folder deleted from outside while the window runs: the next apply, and the next
// toggle (which applies first), create it again and write the settings, with no box and with
// the engine going on as asked.
#include <QLineEdit>
#include <QPushButton>

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using FaultDataFolder = AppHarness;

void remove_folder(const fs::path& dir) {
    fs::remove_all(dir);
    ASSERT_FALSE(fs::exists(dir));
}

TEST_F(FaultDataFolder, NextApplyAndNextToggleCreateItAgain) {
    store_defaults();
    start();
    ASSERT_TRUE(fs::exists(config_path()));

    remove_folder(data_dir());
    widget_named<QLineEdit>(*app, "attackEdit")->setText("1.5");
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_TRUE(closer->boxes().empty());
    ASSERT_TRUE(fs::is_regular_file(config_path()));
    EXPECT_EQ(manager->load().attack_interval, 1.5);
    EXPECT_EQ(pane_messages(*app).back(), "Settings applied");

    remove_folder(data_dir());
    widget_named<QLineEdit>(*app, "attackEdit")->setText("2.5");
    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_TRUE(app->controller().running());
    ASSERT_TRUE(fs::is_regular_file(config_path()));
    EXPECT_EQ(manager->load().attack_interval, 2.5);
    app->toggle();
    EXPECT_FALSE(app->controller().running());
}

}  // namespace
}  // namespace vorselplimm::testing
