// The Controls tab on the real window: its first contents, the five checks, applying the settings,
// toggling the engine, and what the window shows when the engine's worker fails on its own.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLineEdit>

#include <functional>
#include <limits>

#include "vorselplimm_autoclicker/errors.h"

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using Controls = AppHarness;

// The Start / Stop button as the engine's state has it: the window's engineOn property, and the
// theme's colours for it as drawn (green while off, red while on, light text on both).
::testing::AssertionResult toggle_shows(const App& app, bool on) {
    // Settling the state first keeps a wrong state apart from a wrong colour in the failure text.
    // The message can print `!on`, since a bool that differs from `on` can only be its opposite.
    if (app.property("engineOn").toBool() != on)
        return ::testing::AssertionFailure() << "engineOn is " << !on;
    auto* button = widget_named<QPushButton>(app, "toggleButton");
    const QColor expected(on ? "#7A2B2B" : "#2B6E3E");
    // One pixel stands for the whole background: half the width across and two pixels down, close
    // to the top edge and away from the middle, where a push button draws its label.
    const QColor drawn = drawn_colour(button, QPoint(button->width() / 2, 2));
    if (drawn != expected)
        return ::testing::AssertionFailure()
               << "drawn " << drawn.name().toStdString() << ", not " << expected.name().toStdString();
    // The text colour is read from the palette and not from the screen, because smoothed glyphs
    // blend into the background and no single pixel is sure to have the pure colour.
    const QColor text = button->palette().color(QPalette::ButtonText);
    if (text != QColor("#F3FFF4"))
        return ::testing::AssertionFailure() << "text colour " << text.name().toStdString();
    return ::testing::AssertionSuccess();
}

// The grid's buttons found by object name, in grid order, with the direction each stands for.
std::vector<std::pair<std::string, QPushButton*>> direction_buttons(const App& app) {
    // The order of this table is part of the helper's contract. Callers index the result by
    // number: 0 is up-left, 1 is up and 5 is right, so an entry that moves changes what those
    // tests click.
    const std::pair<const char*, const char*> names[] = {
        {"up-left", "directionUpLeft"},       {"up", "directionUp"},
        {"up-right", "directionUpRight"},     {"left", "directionLeft"},
        {"center", "directionCenter"},        {"right", "directionRight"},
        {"down-left", "directionDownLeft"},   {"down", "directionDown"},
        {"down-right", "directionDownRight"},
    };
    std::vector<std::pair<std::string, QPushButton*>> buttons;
    for (const auto& [direction, name] : names)
        buttons.emplace_back(direction, widget_named<QPushButton>(app, name));
    return buttons;
}

// Counts by name prefix and not through the table in direction_buttons, so a direction button that
// the table does not list still raises the number.
std::size_t direction_button_count(const App& app) {
    std::size_t count = 0;
    for (const QPushButton* button : app.findChildren<QPushButton*>())
        if (button->objectName().startsWith("direction")) ++count;
    return count;
}

// Collects every checked button in grid order and does not stop at the first. Comparing the result
// with a one-element vector therefore proves both which button is checked and that no other listed
// one is.
std::vector<std::string> checked_directions(const App& app) {
    std::vector<std::string> names;
    for (const auto& [name, button] : direction_buttons(app)) {
        if (button->isChecked()) names.push_back(name);
    }
    return names;
}

TEST_F(Controls, FirstStartShowsTheDefaults) {
    start();  // no settings file: the welcome box is closed by the harness
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(widget_named<QLineEdit>(*app, "attackEdit")->text(), "0.75");
    EXPECT_EQ(widget_named<QLineEdit>(*app, "eatIntervalEdit")->text(), "120.0");
    EXPECT_EQ(widget_named<QLineEdit>(*app, "eatDurationEdit")->text(), "3.0");
    EXPECT_EQ(widget_named<QLineEdit>(*app, "lookAwayEdit")->text(), "450");
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"right"});
    // checked_directions looks only at the nine listed names; this count rules out a further
    // direction button that it would miss.
    ASSERT_EQ(direction_button_count(*app), 9u);
    // Index 5 is the third button of the middle row, "right", whose glyph is the right arrow.
    EXPECT_EQ(direction_buttons(*app)[5].second->text(), QString::fromUtf8("\u2192"));
    EXPECT_EQ(widget_named<QLineEdit>(*app, "hotkeyEdit")->text(), "\\");
    EXPECT_TRUE(widget_named<QLineEdit>(*app, "hotkeyEdit")->isReadOnly());
    // The doubled backslash is C++ escaping: the label shows a single one, the same character as
    // the hotkey field.
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]");
    EXPECT_TRUE(toggle_shows(*app, false));
    EXPECT_TRUE(widget_named<QLabel>(*app, "formError")->text().isEmpty());
    EXPECT_TRUE(widget_named<QLabel>(*app, "hotkeyError")->text().isEmpty());
}

TEST_F(Controls, DirectionGridKeepsExactlyOneButtonCheckedInGridOrder) {
    // The settings file has to exist before start(), or the window would open as on a first start,
    // with its welcome box.
    store_defaults();
    start();
    const std::vector<std::string> order = {"up-left", "up",        "up-right", "left",      "center",
                                            "right",   "down-left", "down",     "down-right"};
    const std::vector<const char*> glyphs = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                             "\u2192", "\u2199", "\u2193", "\u2198"};
    // The layout is reached through the parent of one of its buttons, so the test depends on the
    // buttons' names and not on a name for the grid.
    const auto* grid = direction_buttons(*app)[0].second->parentWidget()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(direction_buttons(*app)[i].first, order[i]);
        EXPECT_EQ(direction_buttons(*app)[i].second->text(), QString::fromUtf8(glyphs[i]));
        // The -1 values are a guard. For a button outside this layout indexOf gives -1 and
        // getItemPosition leaves its outputs alone, so the comparison below fails instead of
        // passing by chance on row 0, column 0.
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(direction_buttons(*app)[i].second), &row, &column, &rows,
                              &columns);
        // Three buttons make a row, so the index gives the cell: for i = 5, "right", 5 / 3 is row
        // 1 and 5 % 3 is column 2.
        EXPECT_EQ(std::make_pair(row, column),
                  std::make_pair(static_cast<int>(i / 3), static_cast<int>(i % 3)))
            << order[i];
    }
    direction_buttons(*app)[0].second->click();
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"up-left"});
    direction_buttons(*app)[0].second->click();  // clicking the checked one keeps it
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"up-left"});
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_EQ(app->controller().config().look_direction, "up-left");
}

// Each direction says which way it turns, a diagonal that it turns the distance on each axis and
// the centre that it does not turn; so does the distance field. The tray icon keeps none.
TEST_F(Controls, DirectionButtonsAndTheDistanceSayWhatTheyDo) {
    store_defaults();
    start();
    const std::string straight = " by the Look Move Units before eating, then back";
    const std::string diagonal = " by the Look Move Units on each axis before eating, then back";
    const std::vector<std::string> tips = {
        "Turn the view up and left" + diagonal,
        "Turn the view up" + straight,
        "Turn the view up and right" + diagonal,
        "Turn the view left" + straight,
        "Eat without turning the view",
        "Turn the view right" + straight,
        "Turn the view down and left" + diagonal,
        "Turn the view down" + straight,
        "Turn the view down and right" + diagonal,
    };
    const auto buttons = direction_buttons(*app);
    // The loop runs over the buttons and indexes `tips` without a check, so both lists need the
    // same length and order. A name added to direction_buttons needs its text here too.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i].second->toolTip().toStdString(), tips[i]) << buttons[i].first;
    const QString distance = widget_named<QLineEdit>(*app, "lookAwayEdit")->toolTip();
    EXPECT_TRUE(distance.contains("pixels") && distance.contains("on each axis") &&
                distance.contains(QString::fromUtf8("\u2022 does not turn")))
        << distance.toStdString();

    widget_named<QPushButton>(*app, "minimizeButton")->click();
    ASSERT_NE(tray_icon_of(*app), nullptr);
    EXPECT_TRUE(tray_icon_of(*app)->toolTip().isEmpty());
}

TEST_F(Controls, FailedChecksReportTheLastFieldAndTouchNeitherEngineNorFile) {
    store_defaults();
    start();
    // Both snapshots are taken after start(), because start-up applies the stored settings itself
    // and may rewrite the file. From here on only the refused applies could change either.
    const std::string file_before = read_file(config_path());
    const ClickerConfig config_before = app->controller().config();
    // Clearing leaves one message in the pane, which is why the last check of this test expects a
    // size of 1 and not 0.
    widget_named<QPushButton>(*app, "clearLogButton")->click();

    // Two number fields are wrong at once, "abc" here and 0 in the next. The label holds one
    // message, and the field checked later wins, so the eat interval is named and the attack
    // interval is not.
    widget_named<QLineEdit>(*app, "attackEdit")->setText("abc");
    widget_named<QLineEdit>(*app, "eatIntervalEdit")->setText("0");
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_EQ(widget_named<QLabel>(*app, "formError")->text(), "Eat interval must be greater than 0.0");
    EXPECT_TRUE(widget_named<QLabel>(*app, "hotkeyError")->text().isEmpty());
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Invalid Input");
    EXPECT_EQ(closer->boxes()[0].text, "Please fix highlighted fields");
    EXPECT_EQ(closer->boxes()[0].icon, QMessageBox::Warning);

    // Only the hotkey fails: its own message, the number label empty.
    widget_named<QLineEdit>(*app, "attackEdit")->setText("0.75");
    widget_named<QLineEdit>(*app, "eatIntervalEdit")->setText("120");
    // Blanks and a tab count as empty. The field is read-only for the user, but setText still
    // works on it.
    widget_named<QLineEdit>(*app, "hotkeyEdit")->setText(" \t ");
    // The recorded boxes add up, so they are cleared before each new attempt; the count of 1 below
    // then belongs to this click alone.
    closer->clear();
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_TRUE(widget_named<QLabel>(*app, "formError")->text().isEmpty());
    EXPECT_EQ(widget_named<QLabel>(*app, "hotkeyError")->text(), "Hotkey cannot be empty");
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].text, "Please fix highlighted fields");

    // The silent form shows no box.
    closer->clear();
    // The blank hotkey is still in the field, so this apply fails for the same reason as the last
    // one and reports it by returning false.
    EXPECT_FALSE(app->apply_settings(false, false));
    EXPECT_TRUE(closer->boxes().empty());

    EXPECT_EQ(read_file(config_path()), file_before);
    EXPECT_EQ(app->controller().config(), config_before);
    EXPECT_EQ(pane_messages(*app).size(), 1u) << "no Config updated line: the engine got nothing";
}

TEST_F(Controls, StoredValuesThatFailShowInTheLabelsAtStartWithoutABox) {
    // One number and the hotkey are both bad, which shows that the two labels are filled
    // independently in the same pass.
    ClickerConfig bad;
    bad.look_away_pixels = -5;
    bad.hotkey = "meta+x";
    store(bad);
    // Read before start(), so that the later comparison shows that start-up did not rewrite a file
    // it refused.
    const std::string stored = read_file(config_path());
    start();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_EQ(widget_named<QLabel>(*app, "formError")->text(), "Look move units must be >= 0");
    EXPECT_EQ(widget_named<QLabel>(*app, "hotkeyError")->text(), "Modifiers must be ctrl/alt/shift");
    EXPECT_EQ(read_file(config_path()), stored);
    EXPECT_TRUE(pane_messages(*app).empty());
}

// What a stored file comes to at start-up: the engine's settings (its "Config updated" line, the
// Debug Log's first), the file afterwards and the messages under the fields. A file the checks
// refuse leaves the engine on its defaults (no line) and the file as it was.
TEST_F(Controls, EveryStoredFileHasItsOutcomeAtStart) {
    struct Case {
        const char* name;
        std::string stored;       // the file's text; empty: no file
        const char* engine_line;  // nullptr: the engine got nothing
        std::function<void(ClickerConfig&)>
            saved;  // the file afterwards, from the defaults; unset: as stored
        const char* err_form;
        const char* err_hotkey;
    };
    const std::string line = "Config updated: attack ";
    // In the `saved` column an empty lambda and nullptr mean different things: the lambda expects
    // a file written from the plain defaults, nullptr expects the stored text unchanged. Each
    // lambda names only the fields that differ from the defaults.
    const std::vector<Case> cases = {
        {"no file", "", "0.75s, eat every 120.0s, eat 3.0s, look right 450px", [](ClickerConfig&) {}, "", ""},
        {"values as written",
         R"({"attack_interval": 1.25, "eat_interval": 60, "eat_duration": " 2 ", "look_away_pixels": 12.9,
             "look_away_settle_time": 0.3, "look_direction": " up ", "hotkey": " Ctrl+F6 ", "theme": "light",
             "startup_animation": false, "comment": "dropped"})",
         "1.25s, eat every 60.0s, eat 2.0s, look up 12px",
         [](ClickerConfig& c) {
             c.attack_interval = 1.25;
             c.eat_interval = 60.0;
             c.eat_duration = 2.0;
             // The fraction is cut off and not rounded: 12.9 becomes 12.
             c.look_away_pixels = 12;
             c.look_away_settle_time = 0.3;
             c.look_direction = "up";
             // The hotkey is saved trimmed and in lower case, " Ctrl+F6 " becoming "ctrl+f6". The
             // unknown "comment" key has no counterpart here, so the exact text comparison also
             // proves that it is dropped.
             c.hotkey = "ctrl+f6";
             c.theme = "light";
             c.startup_animation = false;
         },
         "", ""},
        {"names the form does not know", R"({"look_direction": "Up", "theme": "Light"})",
         "0.75s, eat every 120.0s, eat 3.0s, look right 450px", [](ClickerConfig&) {}, "", ""},
        {"a direction that is no name", R"({"look_direction": "sideways"})",
         "0.75s, eat every 120.0s, eat 3.0s, look right 450px", [](ClickerConfig&) {}, "", ""},
        {"not-a-number and infinity pass", R"({"attack_interval": NaN, "eat_interval": "inf"})",
         "nans, eat every infs, eat 3.0s, look right 450px",
         [](ClickerConfig& c) {
             // This works because the outcome is compared as file text. Comparing the doubles
             // themselves would fail even for a correct result, as NaN is not equal to itself.
             c.attack_interval = std::numeric_limits<double>::quiet_NaN();
             c.eat_interval = std::numeric_limits<double>::infinity();
         },
         "", ""},
        {"a negative interval", R"({"attack_interval": -1, "theme": "Light"})", nullptr, nullptr,
         "Attack interval must be greater than 0.0", ""},
        {"a zero duration and minus infinity", R"({"eat_duration": 0, "eat_interval": -Infinity})", nullptr,
         nullptr, "Eat duration must be greater than 0.0", ""},
        {"a negative distance", R"({"look_away_pixels": -3.7})", nullptr, nullptr,
         "Look move units must be >= 0", ""},
        {"a hotkey that names no key", R"({"hotkey": "+"})", nullptr, nullptr, "", "Hotkey is invalid"},
        {"both labels", R"({"eat_interval": 0, "hotkey": "meta+x"})", nullptr, nullptr,
         "Eat interval must be greater than 0.0", "Modifiers must be ctrl/alt/shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left behind. With no file there, fs::remove simply returns
        // false, so the first case needs no special treatment.
        fs::remove(config_path());
        if (!c.stored.empty()) write_file(config_path(), c.stored);
        closer->clear();
        start();
        const auto messages = pane_messages(*app);
        if (c.engine_line) {
            // An assertion and not an expectation, because the next line reads the first element
            // and an empty list has none.
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages[0], line + c.engine_line);
        } else {
            // Reading `messages[0]` here is fine for an empty list: the streamed part of a
            // googletest check is evaluated only when the check fails, and then there is at least
            // one message.
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        if (c.saved) {
            ClickerConfig expected;
            c.saved(expected);
            // The expected text is built with the platform's own line ending, since the file is
            // compared character for character.
            EXPECT_EQ(read_file(config_path()), to_settings_text(expected, platform::text_line_end()));
        } else {
            EXPECT_EQ(read_file(config_path()), c.stored);
        }
        EXPECT_EQ(widget_named<QLabel>(*app, "formError")->text().toStdString(), c.err_form);
        EXPECT_EQ(widget_named<QLabel>(*app, "hotkeyError")->text().toStdString(), c.err_hotkey);
        EXPECT_EQ(closer->boxes().size(), c.stored.empty() ? 1u : 0u) << "only the first start's welcome";
        // Closes this window before the next case replaces its file. The new window starts with a
        // fresh Debug Log, on which the reading of `messages[0]` as the start-up line depends.
        app.reset();
    }
}

TEST_F(Controls, StoredDirectionInOtherCaseBecomesRightAndSettleTimePassesThrough) {
    ClickerConfig stored;
    stored.look_direction = "Up";
    stored.look_away_settle_time = 0.3;
    store(stored);
    start();
    EXPECT_EQ(checked_directions(*app), std::vector<std::string>{"right"});
    EXPECT_EQ(manager->load().look_direction, "right") << "the silent apply saved the grid's choice";

    // An apply, two toggles and an apply with a changed direction follow one another. Each takes
    // the settings through the window again, so a settle time that was dropped or reset on any of
    // those ways would show in the final load.
    widget_named<QPushButton>(*app, "applyButton")->click();
    app->toggle();
    app->toggle();
    direction_buttons(*app)[1].second->click();
    widget_named<QPushButton>(*app, "applyButton")->click();
    const ClickerConfig saved = manager->load();
    // An exact comparison is meant: 0.3 has to come back from the file as the very same double
    // after several passes.
    EXPECT_EQ(saved.look_away_settle_time, 0.3);
    EXPECT_EQ(saved.look_direction, "up");
    EXPECT_TRUE(closer->boxes().empty());
}

TEST_F(Controls, ApplyClickHandsOverSavesRefreshesAndFlashes) {
    store_defaults();
    start();
    // Waits until no effect is left on the page from start-up. The flash is recognised below by
    // the mere presence of an effect, so an older one would make that check pass without a flash.
    ASSERT_TRUE(wait_for(
        [this]() { return widget_named<QWidget>(*app, "settingsTab")->graphicsEffect() == nullptr; }));
    widget_named<QPushButton>(*app, "clearLogButton")->click();

    widget_named<QLineEdit>(*app, "attackEdit")->setText("1.25");
    widget_named<QLineEdit>(*app, "eatDurationEdit")->setText(" 4 ");
    widget_named<QComboBox>(*app, "themeCombo")->setCurrentText("light");
    widget_named<QCheckBox>(*app, "startupAnimationCheck")->setChecked(false);
    // As the listener reports a capture.
    emit widget_named<HotkeyHandler>(*app, "hotkeyHandler")->hotkey_captured("Ctrl+F6");
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]")
        << "a capture alone does not rename the button";
    // The same wait again after the edits, so that the effect found after the click can come only
    // from the apply.
    ASSERT_TRUE(wait_for(
        [this]() { return widget_named<QWidget>(*app, "settingsTab")->graphicsEffect() == nullptr; }));

    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_NE(
        dynamic_cast<QGraphicsOpacityEffect*>(widget_named<QWidget>(*app, "settingsTab")->graphicsEffect()),
        nullptr)
        << "the flash plays on the hidden Settings page";
    const auto messages = pane_messages(*app);
    // The first message is the one left by clearing the log. The engine's line has to come before
    // "Settings applied", which is the last step reported.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "Config updated: attack 1.25s, eat every 120.0s, eat 4.0s, look right 450px");
    EXPECT_EQ(messages[2], "Settings applied");
    // The button keeps the spelling of the field, "Ctrl+F6", while the file and the engine get the
    // normalised "ctrl+f6" expected below.
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [Ctrl+F6 or F8]")
        << "the edit's text as shown";
    EXPECT_TRUE(toggle_shows(*app, false));

    ClickerConfig expected;
    expected.attack_interval = 1.25;
    expected.eat_duration = 4.0;
    expected.hotkey = "ctrl+f6";
    expected.theme = "light";
    expected.startup_animation = false;
    // Whole configs are compared, so a field that the apply changed by mistake fails the test as
    // well. " 4 " with its blanks has to arrive as 4.0.
    EXPECT_EQ(manager->load(), expected);
    EXPECT_EQ(app->controller().config(), expected);
}

TEST_F(Controls, ToggleTurnsTheEngineOnAndOffAndShowsIt) {
    store_defaults();
    start();
    widget_named<QPushButton>(*app, "clearLogButton")->click();

    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_TRUE(app->controller().running());
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]  (ON)");
    EXPECT_TRUE(toggle_shows(*app, true));
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Active");
    // The engine runs on the test's clock. One second is more than the default attack interval of
    // 0.75 s, so an attack falls due; the three seconds in the next line are real time and only
    // limit the wait for the worker.
    ASSERT_TRUE(clock->advance(1.0));
    EXPECT_TRUE(mouse->wait_for_calls(2, std::chrono::seconds(3))) << "the engine clicks";
    auto messages = pane_messages(*app);
    // At least three and not exactly three: the indexes below need that many, and a running engine
    // may have added lines of its own by now.
    ASSERT_GE(messages.size(), 3u);
    // `rfind` with start position 0 can match only at the very beginning, so a result of 0 means
    // that the message starts with this text.
    EXPECT_EQ(messages[1].rfind("Config updated: ", 0), 0u);
    EXPECT_EQ(messages[2], "Autoclicker enabled");

    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_FALSE(app->controller().running());
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]");
    EXPECT_TRUE(toggle_shows(*app, false));
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: OFF");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Idle");
    // Stopping may not leave the mouse button pressed, whatever point of a click the worker had
    // reached.
    EXPECT_FALSE(mouse->left_held());
    // The list is a snapshot, so it has to be fetched again to contain the line about the stop.
    messages = pane_messages(*app);
    EXPECT_EQ(messages.back(), "Autoclicker disabled");
    // A toggle applies the settings too, but without the message that belongs to the Apply button.
    for (const auto& m : messages) EXPECT_NE(m, "Settings applied");
    EXPECT_TRUE(closer->boxes().empty());
}

TEST_F(Controls, BothThemesColourTheButtonByTheEngineState) {
    store_defaults();
    start();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // The colours are checked straight after the choice, before anything is applied.
        // toggle_shows knows one pair of colours, so both themes have to draw the button alike.
        widget_named<QComboBox>(*app, "themeCombo")->setCurrentText(theme);
        EXPECT_TRUE(toggle_shows(*app, false));
        widget_named<QPushButton>(*app, "toggleButton")->click();
        EXPECT_TRUE(toggle_shows(*app, true));
        widget_named<QPushButton>(*app, "toggleButton")->click();
        EXPECT_TRUE(toggle_shows(*app, false));
    }
}

TEST_F(Controls, InvalidFieldRefusesTheToggleWhileTheEngineRuns) {
    store_defaults();
    start();
    app->toggle();
    ASSERT_TRUE(app->controller().running());
    widget_named<QLineEdit>(*app, "attackEdit")->setText("fast");

    // This click asks for a stop, but a toggle applies the fields first and "fast" is no number.
    // The refusal therefore leaves the engine running, and the display has to keep saying so.
    widget_named<QPushButton>(*app, "toggleButton")->click();
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Invalid Input");
    EXPECT_TRUE(app->controller().running());
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]  (ON)");
    EXPECT_TRUE(toggle_shows(*app, true));
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");

    // The mouse calls are counted from the start of the test, so the number so far is the base for
    // the two new ones. Without it, clicks made before the refusal could satisfy the wait.
    const std::size_t calls = mouse->call_count();
    ASSERT_TRUE(clock->advance(1.0));
    EXPECT_TRUE(mouse->wait_for_calls(calls + 2, std::chrono::seconds(3))) << "and it goes on clicking";
}

TEST_F(Controls, WorkerFailureTurnsTheDisplayOffByItself) {
    store_defaults();
    start();
    // Set up before the toggle, so that the worker's very first mouse call fails.
    mouse->fail_call(1, "pointer device gone");
    app->toggle();
    // Read before any waiting, to show that the display did go on. The change to OFF below then
    // happens without a further click or call from the test.
    ASSERT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");

    ASSERT_TRUE(
        wait_for([this]() { return widget_named<QLabel>(*app, "statusText")->text() == "Status: OFF"; }));
    EXPECT_FALSE(app->controller().running());
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Idle");
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]");
    EXPECT_TRUE(toggle_shows(*app, false));
    EXPECT_NE(read_file(log_path()).find("Autoclicker worker crashed"), std::string::npos);

    // The next toggle starts it again and shows it on.
    app->toggle();
    EXPECT_TRUE(app->controller().running());
    EXPECT_TRUE(toggle_shows(*app, true));
}

// A combo captured while the engine runs is in the field but not applied; a worker failure then
// shows the engine off as a stop does, naming the hotkey that is in force.
TEST_F(Controls, WorkerFailureAfterACaptureNamesTheAppliedHotkey) {
    store_defaults();
    start();
    app->toggle();
    ASSERT_TRUE(app->controller().running());
    widget_named<QPushButton>(*app, "hotkeyCaptureButton")->click();
    ASSERT_TRUE(keyboard->press(platform::KeyEvent::ordinary("k")));
    // The scripted listener reports on its own thread, so the captured key reaches the field only
    // a little later and has to be waited for.
    ASSERT_TRUE(wait_for([this]() { return widget_named<QLineEdit>(*app, "hotkeyEdit")->text() == "k"; }));

    // The engine is running already; the count starts from here, so 1 means the next mouse call
    // and not the first of the test.
    mouse->fail_call(1, "pointer device gone");
    clock->pass(1.0);  // the worker's next call, which fails
    ASSERT_TRUE(
        wait_for([this]() { return widget_named<QLabel>(*app, "statusText")->text() == "Status: OFF"; }));
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [\\ or F8]");
    // Neither the capture nor the failure saves anything: the file still has the single backslash
    // it started with.
    EXPECT_EQ(manager->load().hotkey, "\\");

    // The next apply takes the captured combo, and the button names it from then on.
    app->toggle();
    EXPECT_EQ(widget_named<QPushButton>(*app, "toggleButton")->text(), "Start / Stop  [k or F8]  (ON)");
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

    // No field has changed since start-up, so this toggle has nothing to save and never meets the
    // blocked path.
    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_TRUE(app->controller().running());
    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_FALSE(app->controller().running());
    EXPECT_EQ(read_file(config_path()), file_before);

    // Now the form differs from the file, so the toggle has to save first, and the blocked path
    // stops it before the engine starts.
    widget_named<QLineEdit>(*app, "attackEdit")->setText("2.5");
    widget_named<QPushButton>(*app, "toggleButton")->click();
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Apply Settings Failed");
    EXPECT_FALSE(app->controller().running());

    closer->clear();
    // The directory is empty, so fs::remove can delete it. The field still holds 2.5, and the same
    // click now succeeds without being typed again.
    fs::remove(data_dir() / "config.json.tmp");
    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_TRUE(closer->boxes().empty());
    EXPECT_TRUE(app->controller().running());
    EXPECT_EQ(manager->load().attack_interval, 2.5);
    widget_named<QPushButton>(*app, "toggleButton")->click();
}

TEST_F(Controls, UnwritableSettingsFileRefusesEveryToggle) {
    store_defaults();
    start();
    // A directory where the temporary file goes: every save fails.
    fs::create_directory(data_dir() / "config.json.tmp");
    // A directory with something in it cannot be deleted by a plain remove, so a save that tries
    // to clear the path first fails too.
    fs::create_directory(data_dir() / "config.json.tmp" / "inside");
    const std::string file_before = read_file(config_path());
    widget_named<QLineEdit>(*app, "attackEdit")->setText("2.5");

    // The second attempt is the point of the test. After the first, the window and the engine hold
    // 2.5 already while the file does not; a toggle that compared only with those would find
    // nothing to save and start the engine.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        closer->clear();
        widget_named<QPushButton>(*app, "toggleButton")->click();
        ASSERT_EQ(closer->boxes().size(), 1u);
        EXPECT_EQ(closer->boxes()[0].title, "Apply Settings Failed");
        EXPECT_EQ(closer->boxes()[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(closer->boxes()[0].text.isEmpty());
        EXPECT_FALSE(app->controller().running());
        EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: OFF");
        EXPECT_TRUE(toggle_shows(*app, false));
    }
    EXPECT_EQ(read_file(config_path()), file_before);
    // The engine gets the settings before the file is written, so a failed save does not take them
    // back. Only the start is refused.
    EXPECT_EQ(app->controller().config().attack_interval, 2.5)
        << "the window and the engine hold the new settings";
    EXPECT_EQ(pane_messages(*app).back(),
              "Config updated: attack 2.50s, eat every 120.0s, eat 3.0s, look right 450px");

    const std::string log = read_file(log_path());
    // One record for each of the two attempts: the second failure is logged as fully as the first.
    EXPECT_EQ(count_of(log, " | ERROR | Failed to apply settings\n"), 2);
    const std::size_t at = log.find(" | ERROR | Failed to apply settings\n");
    ASSERT_NE(at, std::string::npos);
    // `at` points into the record's line, so the first line break from there ends that line and
    // the next character begins the line after it.
    const std::size_t next_line = log.find('\n', at) + 1;
    // The length runs up to the next line break, which leaves that one line without its ending.
    const std::string trace_line = log.substr(next_line, log.find('\n', next_line) - next_line);
    EXPECT_FALSE(trace_line.empty());
    // The fields of a log record are separated by " | ", so a line without it is not a record but
    // belongs to the error above it.
    EXPECT_EQ(trace_line.find(" | "), std::string::npos) << "a trace line follows, not the next record";
}

}  // namespace
}  // namespace vorselplimm::testing
