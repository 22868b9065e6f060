// The Controls tab on the real window: its first contents, the five checks, applying the settings,
// toggling the engine, and what the window shows when the engine's worker fails on its own.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLineEdit>

#include "vorselplimm_autoclicker/errors.h"

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using Controls = AppHarness;

constexpr const char* kGreen = "background:#2B6E3E; color:#F3FFF4;";
constexpr const char* kRed = "background:#7A2B2B; color:#F3FFF4;";

std::vector<std::string> checked_directions(const App& app) {
    std::vector<std::string> names;
    for (const auto& [name, button] : app.direction_buttons) {
        if (button->isChecked()) names.push_back(name);
    }
    return names;
}

TEST_F(Controls, FirstStartShowsTheDefaults) {
    start();  // no settings file: the welcome box is closed by the harness
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(app->attack_edit->text(), "0.75");
    EXPECT_EQ(app->eat_interval_edit->text(), "120.0");
    EXPECT_EQ(app->eat_duration_edit->text(), "3.0");
    EXPECT_EQ(app->look_away_edit->text(), "450");
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"right"});
    ASSERT_EQ(app->direction_buttons.size(), 9u);
    EXPECT_EQ(app->direction_buttons[5].second->text(), QString::fromUtf8("\u2192"));
    EXPECT_EQ(app->hotkey_edit->text(), "\\");
    EXPECT_TRUE(app->hotkey_edit->isReadOnly());
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]");
    EXPECT_EQ(app->toggle_btn->styleSheet(), kGreen);
    EXPECT_TRUE(app->err_form->text().isEmpty());
    EXPECT_TRUE(app->err_hotkey->text().isEmpty());
}

TEST_F(Controls, DirectionGridKeepsExactlyOneButtonCheckedInGridOrder) {
    store_defaults();
    start();
    const std::vector<std::string> order = {"up-left", "up",        "up-right", "left",      "center",
                                            "right",   "down-left", "down",     "down-right"};
    const std::vector<const char*> glyphs = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                             "\u2192", "\u2199", "\u2193", "\u2198"};
    const auto* grid = app->direction_buttons[0].second->parentWidget()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(app->direction_buttons[i].first, order[i]);
        EXPECT_EQ(app->direction_buttons[i].second->text(), QString::fromUtf8(glyphs[i]));
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(app->direction_buttons[i].second), &row, &column, &rows,
                              &columns);
        EXPECT_EQ(std::make_pair(row, column),
                  std::make_pair(static_cast<int>(i / 3), static_cast<int>(i % 3)))
            << order[i];
    }
    app->direction_buttons[0].second->click();
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"up-left"});
    app->direction_buttons[0].second->click();  // clicking the checked one keeps it
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"up-left"});
    app->apply_btn->click();
    EXPECT_EQ(app->config.look_direction, "up-left");
}

TEST_F(Controls, FailedChecksReportTheLastFieldAndTouchNeitherEngineNorFile) {
    store_defaults();
    start();
    const std::string file_before = read_file(config_path());
    const ClickerConfig config_before = app->config;
    app->_clear_log();

    app->attack_edit->setText("abc");
    app->eat_interval_edit->setText("0");
    app->apply_btn->click();
    EXPECT_EQ(app->err_form->text(), "Eat interval must be greater than 0.0");
    EXPECT_TRUE(app->err_hotkey->text().isEmpty());
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Invalid Input");
    EXPECT_EQ(closer->boxes()[0].text, "Please fix highlighted fields");
    EXPECT_EQ(closer->boxes()[0].icon, QMessageBox::Warning);

    // Only the hotkey fails: its own message, the number label empty.
    app->attack_edit->setText("0.75");
    app->eat_interval_edit->setText("120");
    app->hotkey_edit->setText(" \t ");
    closer->clear();
    app->apply_btn->click();
    EXPECT_TRUE(app->err_form->text().isEmpty());
    EXPECT_EQ(app->err_hotkey->text(), "Hotkey cannot be empty");
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].text, "Please fix highlighted fields");

    // The silent form shows no box.
    closer->clear();
    EXPECT_FALSE(app->apply_settings(false, false));
    EXPECT_TRUE(closer->boxes().empty());

    EXPECT_EQ(read_file(config_path()), file_before);
    EXPECT_EQ(app->config, config_before);
    EXPECT_EQ(pane_messages(*app).size(), 1u) << "no Config updated line: the engine got nothing";
}

TEST_F(Controls, StoredValuesThatFailShowInTheLabelsAtStartWithoutABox) {
    ClickerConfig bad;
    bad.look_away_pixels = -5;
    bad.hotkey = "meta+x";
    store(bad);
    const std::string stored = read_file(config_path());
    start();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_EQ(app->err_form->text(), "Look move units must be >= 0");
    EXPECT_EQ(app->err_hotkey->text(), "Modifiers must be ctrl/alt/shift");
    EXPECT_EQ(read_file(config_path()), stored);
    EXPECT_TRUE(pane_messages(*app).empty());
}

TEST_F(Controls, StoredDirectionInOtherCaseBecomesRightAndSettleTimePassesThrough) {
    ClickerConfig stored;
    stored.look_direction = "Up";
    stored.look_away_settle_time = 0.3;
    store(stored);
    start();
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"right"});
    EXPECT_EQ(manager->load().look_direction, "right") << "the silent apply saved the grid's choice";

    app->apply_btn->click();
    app->toggle();
    app->toggle();
    app->direction_buttons[1].second->click();
    app->apply_btn->click();
    const ClickerConfig saved = manager->load();
    EXPECT_EQ(saved.look_away_settle_time, 0.3);
    EXPECT_EQ(saved.look_direction, "up");
    EXPECT_TRUE(closer->boxes().empty());
}

TEST_F(Controls, ApplyClickHandsOverSavesRefreshesAndFlashes) {
    store_defaults();
    start();
    ASSERT_TRUE(wait_for([this]() { return app->settings_tab->graphicsEffect() == nullptr; }));
    app->_clear_log();

    app->attack_edit->setText("1.25");
    app->eat_duration_edit->setText(" 4 ");
    app->theme_combo->setCurrentText("light");
    app->startup_anim_check->setChecked(false);
    app->_apply_captured_hotkey_ui("Ctrl+F6");
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]")
        << "a capture alone does not rename the button";
    ASSERT_TRUE(wait_for([this]() { return app->settings_tab->graphicsEffect() == nullptr; }));

    app->apply_btn->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_NE(dynamic_cast<QGraphicsOpacityEffect*>(app->settings_tab->graphicsEffect()), nullptr)
        << "the flash plays on the hidden Settings page";
    const auto messages = pane_messages(*app);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "Config updated: attack 1.25s, eat every 120.0s, eat 4.0s, look right 450px");
    EXPECT_EQ(messages[2], "Settings applied");
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [Ctrl+F6 or F8]") << "the edit's text as shown";
    EXPECT_EQ(app->toggle_btn->styleSheet(), kGreen);

    ClickerConfig expected;
    expected.attack_interval = 1.25;
    expected.eat_duration = 4.0;
    expected.hotkey = "ctrl+f6";
    expected.theme = "light";
    expected.startup_animation = false;
    EXPECT_EQ(manager->load(), expected);
    EXPECT_EQ(app->config, expected);
}

TEST_F(Controls, ToggleTurnsTheEngineOnAndOffAndShowsIt) {
    store_defaults();
    start();
    app->_clear_log();

    app->toggle_btn->click();
    EXPECT_TRUE(app->clicker->running());
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]  (ON)");
    EXPECT_EQ(app->toggle_btn->styleSheet(), kRed);
    EXPECT_EQ(app->status_text->text(), "Status: ON");
    EXPECT_EQ(app->status_mode->text(), "Active");
    EXPECT_TRUE(mouse->wait_for_calls(2, std::chrono::seconds(3))) << "the engine clicks";
    auto messages = pane_messages(*app);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1].rfind("Config updated: ", 0), 0u);
    EXPECT_EQ(messages[2], "Autoclicker enabled");

    app->toggle_btn->click();
    EXPECT_FALSE(app->clicker->running());
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]");
    EXPECT_EQ(app->toggle_btn->styleSheet(), kGreen);
    EXPECT_EQ(app->status_text->text(), "Status: OFF");
    EXPECT_EQ(app->status_mode->text(), "Idle");
    EXPECT_FALSE(mouse->left_held());
    messages = pane_messages(*app);
    EXPECT_EQ(messages.back(), "Autoclicker disabled");
    for (const auto& m : messages) EXPECT_NE(m, "Settings applied");
    EXPECT_TRUE(closer->boxes().empty());
}

TEST_F(Controls, InvalidFieldRefusesTheToggleWhileTheEngineRuns) {
    store_defaults();
    start();
    app->toggle();
    ASSERT_TRUE(app->clicker->running());
    app->attack_edit->setText("fast");

    app->toggle_btn->click();
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Invalid Input");
    EXPECT_TRUE(app->clicker->running());
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]  (ON)");
    EXPECT_EQ(app->toggle_btn->styleSheet(), kRed);
    EXPECT_EQ(app->status_text->text(), "Status: ON");

    const std::size_t calls = mouse->call_count();
    EXPECT_TRUE(mouse->wait_for_calls(calls + 2, std::chrono::seconds(3))) << "and it goes on clicking";
}

TEST_F(Controls, WorkerFailureTurnsTheDisplayOffByItself) {
    store_defaults();
    start();
    mouse->fail_call(1, "pointer device gone");
    app->toggle();
    ASSERT_EQ(app->status_text->text(), "Status: ON");

    ASSERT_TRUE(wait_for([this]() { return app->status_text->text() == "Status: OFF"; }));
    EXPECT_FALSE(app->clicker->running());
    EXPECT_EQ(app->status_mode->text(), "Idle");
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]");
    EXPECT_EQ(app->toggle_btn->styleSheet(), kGreen);
    EXPECT_NE(read_file(log_path()).find("Autoclicker worker crashed"), std::string::npos);

    // The next toggle starts it again and shows it on.
    app->toggle();
    EXPECT_TRUE(app->clicker->running());
    EXPECT_EQ(app->toggle_btn->styleSheet(), kRed);
}

// A combo captured while the engine runs is in the field but not applied; a worker failure then
// shows the engine off as a stop does, naming the hotkey that is in force.
TEST_F(Controls, WorkerFailureAfterACaptureNamesTheAppliedHotkey) {
    store_defaults();
    start();
    app->toggle();
    ASSERT_TRUE(app->clicker->running());
    app->hotkey_capture_btn->click();
    ASSERT_TRUE(keyboard->press(platform::KeyEvent::ordinary("k")));
    ASSERT_TRUE(wait_for([this]() { return app->hotkey_edit->text() == "k"; }));

    mouse->fail_call(1, "pointer device gone");
    ASSERT_TRUE(wait_for([this]() { return app->status_text->text() == "Status: OFF"; }));
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [\\ or F8]");
    EXPECT_EQ(manager->load().hotkey, "\\");

    // The next apply takes the captured combo, and the button names it from then on.
    app->toggle();
    EXPECT_EQ(app->toggle_btn->text(), "Start / Stop  [k or F8]  (ON)");
}

// A toggle with the settings the file holds already writes nothing, so the engine starts even
// while the file could not be written; a changed field is saved before the engine starts, and a
// save that fails then refuses the toggle.
TEST_F(Controls, ToggleWritesTheFileOnlyForChangedSettings) {
    store_defaults();
    start();
    // A directory where the temporary file goes: every write fails.
    fs::create_directory(data_dir() / "config.json.tmp");
    const std::string file_before = read_file(config_path());

    app->toggle_btn->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_TRUE(app->clicker->running());
    app->toggle_btn->click();
    EXPECT_FALSE(app->clicker->running());
    EXPECT_EQ(read_file(config_path()), file_before);

    app->attack_edit->setText("2.5");
    app->toggle_btn->click();
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Apply Settings Failed");
    EXPECT_FALSE(app->clicker->running());

    closer->clear();
    fs::remove(data_dir() / "config.json.tmp");
    app->toggle_btn->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_TRUE(app->clicker->running());
    EXPECT_EQ(manager->load().attack_interval, 2.5);
    app->toggle_btn->click();
}

TEST_F(Controls, UnwritableSettingsFileRefusesEveryToggle) {
    store_defaults();
    start();
    // A directory where the temporary file goes: every save fails.
    fs::create_directory(data_dir() / "config.json.tmp");
    fs::create_directory(data_dir() / "config.json.tmp" / "inside");
    const std::string file_before = read_file(config_path());
    app->attack_edit->setText("2.5");

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        closer->clear();
        app->toggle_btn->click();
        ASSERT_EQ(closer->boxes().size(), 1u);
        EXPECT_EQ(closer->boxes()[0].title, "Apply Settings Failed");
        EXPECT_EQ(closer->boxes()[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(closer->boxes()[0].text.isEmpty());
        EXPECT_FALSE(app->clicker->running());
        EXPECT_EQ(app->status_text->text(), "Status: OFF");
        EXPECT_EQ(app->toggle_btn->styleSheet(), kGreen);
    }
    EXPECT_EQ(read_file(config_path()), file_before);
    EXPECT_EQ(app->config.attack_interval, 2.5) << "the window and the engine hold the new settings";
    EXPECT_EQ(pane_messages(*app).back(),
              "Config updated: attack 2.50s, eat every 120.0s, eat 3.0s, look right 450px");

    const std::string log = read_file(log_path());
    EXPECT_EQ(count_of(log, " | ERROR | Failed to apply settings\n"), 2);
    const std::size_t at = log.find(" | ERROR | Failed to apply settings\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t next_line = log.find('\n', at) + 1;
    const std::string trace_line = log.substr(next_line, log.find('\n', next_line) - next_line);
    EXPECT_FALSE(trace_line.empty());
    EXPECT_EQ(trace_line.find(" | "), std::string::npos) << "a trace line follows, not the next record";
}

}  // namespace
}  // namespace vorselplimm::testing
