// The window's shell on the real widgets: start-up and the welcome box, the Debug Log pipeline,
// the frame (dragging, size grip), the tray and shutdown.
#include <QMenu>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QTabBar>
#include <QSystemTrayIcon>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using Shell = AppHarness;

// No settings file is stored here, unlike in most of the other tests, and the assertion on the
// missing file pins that down: it is the absence of the file that makes this a first start.
TEST_F(Shell, FirstStartSavesSettingsThenWelcomesOverTheShownWindow) {
    ASSERT_FALSE(fs::exists(config_path()));
    start();

    // By the time start() returns, the closer has recorded and dismissed the box, so its record is
    // what gets checked, not a live widget.
    ASSERT_EQ(closer->boxes().size(), 1u);
    const SeenBox& box = closer->boxes()[0];
    EXPECT_EQ(box.title, "Welcome");
    EXPECT_EQ(box.text,
              "Quick setup:\n1) Put sword in main hand.\n2) Put food in off hand.\n"
              "3) Configure intervals and hotkey.\n4) Press Start / Stop.");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(box.config_existed) << "the silent apply writes the file before the box opens";

    EXPECT_TRUE(app->controller().first_run());
    EXPECT_TRUE(app->isVisible());
    // Compared as whole text with the serialized defaults, line ends of the platform included, so
    // an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(read_file(config_path()), to_settings_text(ClickerConfig{}, platform::text_line_end()));
    EXPECT_FALSE(app->windowIcon().isNull());
}

// A damaged file is kept beside the new one, and one ERROR line names the copy; no box either way.
TEST_F(Shell, LaterStartsShowNoWelcomeAndADamagedFileIsKeptThenReplacedByTheDefaults) {
    struct Case {
        const char* name;
        std::string stored;
    };
    // The values differ from the defaults, so the valid case can tell settings that were loaded
    // and kept from settings that were silently reset.
    ClickerConfig custom;
    custom.attack_interval = 1.25;
    custom.hotkey = "ctrl+f6";
    // Made with the same serializer that the expected defaults come from. The valid case therefore
    // expects its file back unchanged after the start-up apply has written it again.
    const std::string custom_text = to_settings_text(custom, platform::text_line_end());
    const std::string defaults_text = to_settings_text(ClickerConfig{}, platform::text_line_end());
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"valid", custom_text}, custom_text},
        {{"damaged", "{\"attack_interval\": 0.5,"}, defaults_text},
        {{"not an object", "[1, 2]"}, defaults_text},
    };
    // The first numbered copy. It is removed before each case, so a copy left by the case before
    // cannot be taken for this one's.
    const fs::path copy = data_dir() / "config.json.damaged.1";
    for (const auto& [c, expected] : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(copy);
        // The log grows across the cases, so its size before the start marks where this case
        // begins. Without the offset the third case would also count the ERROR line of the second.
        const std::size_t log_before = read_file(log_path()).size();
        write_file(config_path(), c.stored);
        closer->clear();
        start();
        EXPECT_FALSE(app->controller().first_run());
        EXPECT_TRUE(closer->boxes().empty());
        EXPECT_EQ(read_file(config_path()), expected);
        const std::string logged = read_file(log_path()).substr(log_before);
        // Only the valid case expects the text it stored. For "[1, 2]" the expected text is the
        // defaults, so the two differ and the case counts as damaged.
        const bool damaged = expected != c.stored;
        // The copy must hold the damaged text exactly as it was stored. In the valid case it was
        // removed above, and the empty string stands for no copy.
        EXPECT_EQ(read_file(copy), damaged ? c.stored : "");
        EXPECT_EQ(count_of(logged, " | ERROR | "), damaged ? 1 : 0) << logged;
        if (damaged) {
            EXPECT_NE(logged.find(" | ERROR | Damaged settings file \"" + platform::path_utf8(config_path()) +
                                  "\" (it loads as the defaults) kept as \"" + platform::path_utf8(copy) +
                                  "\" before it is replaced"),
                      std::string::npos)
                << logged;
        }
        // Destroys this window before the next case overwrites the settings file and starts
        // another one.
        app.reset();
    }
}

TEST_F(Shell, PaneStartsWithTheEngineConfigurationLineAndStampsEveryLine) {
    store_defaults();
    start();
    // pane_messages gives the lines without their time stamp, which is why the first can be
    // compared as a whole. The stamps are checked below on pane_lines, which keeps them.
    const auto messages = pane_messages(*app);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Config updated: attack 0.75s, eat every 120.0s, eat 3.0s, look right 450px");
    // The apply during start-up must leave no such line in the pane; the next test gets one by
    // clicking the button.
    EXPECT_EQ(count_of(messages, "Settings applied"), 0);

    // Wants a stamp, one space and then a visible character: "[12:34:56] Log cleared" matches, a
    // stamp with nothing after it does not.
    const QRegularExpression stamped(R"(^\[\d\d:\d\d:\d\d\] \S)");
    for (const QString& line : pane_lines(*app))
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
}

TEST_F(Shell, ClearLeavesOnlyTheStampedClearLineWhichNeverReachesTheLogFile) {
    store_defaults();
    start();
    widget_named<QPushButton>(*app, "applyButton")
        ->click();  // "Settings applied" is the window's own line too
    ASSERT_EQ(count_of(pane_messages(*app), "Settings applied"), 1);

    widget_named<QPushButton>(*app, "clearLogButton")->click();
    const auto lines = pane_lines(*app);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] Log cleared$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();

    // Clearing empties the pane only, so the engine's line is still in the file. The window's own
    // lines, here the clear and the apply, are shown in the pane and not logged.
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("Config updated"), std::string::npos) << "the engine's lines do reach app.log";
    EXPECT_EQ(log.find("Log cleared"), std::string::npos);
    EXPECT_EQ(log.find("Settings applied"), std::string::npos);
}

TEST_F(Shell, LinesFromOtherThreadsArriveQueuedAndInOrder) {
    store_defaults();
    start();
    // Leaves exactly one line in the pane, "Log cleared", so the worker's lines have known places
    // after it.
    widget_named<QPushButton>(*app, "clearLogButton")->click();
    constexpr int kLines = 300;
    // As the engine's worker passes its lines on.
    auto* bridge = app->findChild<Bridge*>("bridge");
    ASSERT_NE(bridge, nullptr);
    std::thread writer([bridge]() {
        for (int i = 0; i < kLines; ++i) bridge->log_line("from worker " + std::to_string(i));
    });
    // Joining first means all 300 calls have returned before the pane is read. If it still holds
    // one line, the lines are waiting in the GUI thread's queue and were not appended from the
    // worker thread.
    writer.join();
    EXPECT_EQ(pane_lines(*app).size(), 1u) << "nothing is appended before the GUI loop runs";

    // 300 lines from the worker plus the clear line make 301.
    ASSERT_TRUE(wait_for([this]() { return pane_lines(*app).size() == kLines + 1; }));
    const auto messages = pane_messages(*app);
    // Index 0 is the clear line, so "from worker 0" belongs at 1 and "from worker 299" at 300.
    // Comparing by place checks the order as well as the content.
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(messages[static_cast<std::size_t>(i) + 1], "from worker " + std::to_string(i));
}

TEST_F(Shell, StatusRowFollowsTheEngineState) {
    store_defaults();
    start();
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: OFF");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Idle");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusDot")->text(), QString::fromUtf8("\u25CF"));
    // The same two labels are looked at before and after the toggle, so the row has to restyle
    // them in place.
    auto* dot = widget_named<QLabel>(*app, "statusDot");
    auto* mode = widget_named<QLabel>(*app, "statusMode");
    // Padding and rounded corners: the background drawn at the top middle, inside the padding.
    const auto background = [](QLabel* label) { return drawn_colour(label, QPoint(label->width() / 2, 1)); };
    EXPECT_EQ(dot->font().pixelSize(), 16);
    EXPECT_TRUE(draws_colour(dot, QColor("#F8D26A")));
    EXPECT_EQ(background(mode), QColor("#1D2333"));
    EXPECT_EQ(mode->palette().color(QPalette::WindowText), QColor("#B4BCD8"));

    // The texts are read straight after the click with no event loop run in between, so the row
    // must be updated within the click itself.
    widget_named<QPushButton>(*app, "toggleButton")->click();
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Active");
    // Checked a second time because a new style for the colour must not lose the size of the dot.
    EXPECT_EQ(dot->font().pixelSize(), 16);
    EXPECT_TRUE(draws_colour(dot, QColor("#89F28B")));
    EXPECT_FALSE(draws_colour(dot, QColor("#F8D26A")));
    EXPECT_EQ(dot->palette().color(QPalette::WindowText), QColor("#89F28B"));
    EXPECT_EQ(background(mode), QColor("#23402A"));
    EXPECT_EQ(mode->palette().color(QPalette::WindowText), QColor("#A7FFAD"));
}

// A window in front out of the engine's reach (a game started as administrator): the status row
// says so with the remedy while it lasts, the Debug Log has the engine's lines, and a stop or the
// focus back on a reachable window puts the row back.
TEST_F(Shell, StatusRowShowsAWindowInFrontOutOfReachWhileItLasts) {
    store_defaults();
    start();
    // Both parts of the row must have changed. isHidden() asks for the label's own state, whereas
    // isVisible() would also depend on the widgets around it.
    auto held_back_shown = [this]() {
        return widget_named<QLabel>(*app, "statusMode")->text() == App::STATUS_HELD_BACK &&
               !widget_named<QLabel>(*app, "statusNote")->isHidden();
    };
    // Compares whole messages, so a line that merely contains the text does not count.
    auto pane_has = [this](const char* line) {
        const auto messages = pane_messages(*app);
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    };
    EXPECT_TRUE(widget_named<QLabel>(*app, "statusNote")->isHidden());
    EXPECT_NE(
        widget_named<QLabel>(*app, "statusNote")->text().indexOf("start Plimm Control as administrator"), -1);

    // Set before the engine is switched on, so its first look already finds the window out of
    // reach. That is what lets the check below demand no mouse calls at all, not just no further
    // ones.
    mouse->set_focus_out_of_reach(true);
    app->toggle();
    ASSERT_TRUE(wait_for(held_back_shown));
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");
    auto* mode = widget_named<QLabel>(*app, "statusMode");
    EXPECT_EQ(drawn_colour(mode, QPoint(mode->width() / 2, 1)), QColor("#40361D"));
    EXPECT_EQ(mode->palette().color(QPalette::WindowText), QColor("#F8D26A"));
    // The engine tells the window before it logs the line; both arrive queued.
    EXPECT_TRUE(wait_for([&]() { return pane_has(VorselPlimmClicker::OUT_OF_REACH_LINE); }));
    EXPECT_EQ(mouse->call_count(), 0u);

    mouse->set_focus_out_of_reach(false);
    ASSERT_TRUE(clock->advance(1.0)) << "the engine looks again at its next pass";
    ASSERT_TRUE(wait_for([&]() {
        return widget_named<QLabel>(*app, "statusMode")->text() == "Active" &&
               widget_named<QLabel>(*app, "statusNote")->isHidden();
    }));
    EXPECT_TRUE(wait_for([&]() { return pane_has(VorselPlimmClicker::BACK_IN_REACH_LINE); }));
    // The count was still 0 while the window was out of reach, so both calls waited for here come
    // after the focus returned.
    EXPECT_TRUE(mouse->wait_for_calls(2, std::chrono::seconds(3))) << "clicks resume";

    // Starts a second stretch that is never ended, so that the stop below happens while the row
    // still shows the held-back state.
    mouse->set_focus_out_of_reach(true);
    ASSERT_TRUE(clock->advance(1.0));
    ASSERT_TRUE(wait_for(held_back_shown));
    app->toggle();                      // off during the stretch
    // Lets the queued updates run before the row is read. Without this step the checks could pass
    // although a late update would put the held-back text back over "Status: OFF".
    QCoreApplication::processEvents();  // what the ending worker queued
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: OFF");
    EXPECT_EQ(widget_named<QLabel>(*app, "statusMode")->text(), "Idle");
    EXPECT_TRUE(widget_named<QLabel>(*app, "statusNote")->isHidden());
}

TEST_F(Shell, FrameHasTheTabledShape) {
    store_defaults();
    start();
    EXPECT_EQ(app->windowTitle(), "Plimm Control");
    // Equality, not a test for single flags, so an additional flag fails too.
    EXPECT_EQ(app->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_TRUE(app->testAttribute(Qt::WA_TranslucentBackground));
    // 640 x 540 and 760 x 620, or what the layout needs where that is more (test_layout.cpp).
    const QSize needed = app->minimumSizeHint();
    // expandedTo takes the larger value for width and height separately: a needed size of 700 x
    // 500 would make the minimum 700 x 540.
    EXPECT_EQ(app->minimumSize(), QSize(640, 540).expandedTo(needed));
    EXPECT_EQ(app->size(), QSize(760, 620).expandedTo(app->minimumSize()));
    EXPECT_EQ(widget_named<QFrame>(*app, "OuterShell")->objectName(), "OuterShell");
    EXPECT_EQ(widget_named<QFrame>(*app, "TitleBar")->objectName(), "TitleBar");
    EXPECT_EQ(widget_named<QLabel>(*app, "titleLabel")->text(), "Plimm Control");
    EXPECT_EQ(widget_named<QLabel>(*app, "devLabel")->text(), QString("Built by ") + App::DEVELOPER_TAG);
    ASSERT_EQ(widget_named<QTabWidget>(*app, "tabs")->count(), 3);
    EXPECT_EQ(widget_named<QTabWidget>(*app, "tabs")->tabText(0), "Controls");
    EXPECT_EQ(widget_named<QTabWidget>(*app, "tabs")->tabText(1), "Debug Log");
    EXPECT_EQ(widget_named<QTabWidget>(*app, "tabs")->tabText(2), "Settings");
    EXPECT_EQ(widget_named<QTabWidget>(*app, "tabs")->currentIndex(), 0);
    EXPECT_TRUE(widget_named<QTextEdit>(*app, "logBox")->isReadOnly());
}

TEST_F(Shell, OnlyALeftDragOnTheTitleTextOrHandleMovesTheWindow) {
    store_defaults();
    start();
    app->move(100, 100);
    // Positions are compared before and after each drag, so the window has to be on screen before
    // the first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));

    // Press at (5, 5) of the widget, move by (40, 20), release there. Returns the window's shift.
    auto drag = [this](QWidget* on, Qt::MouseButton button) {
        const QPoint before = app->pos();
        const QPoint from(5, 5);
        const QPoint to = from + QPoint(40, 20);
        QTest::mousePress(on, button, {}, from);
        QTest::mouseMove(on, to);
        QTest::mouseRelease(on, button, {}, to);
        return app->pos() - before;
    };

    // Right button first, while no left press has set an origin.
    EXPECT_EQ(drag(widget_named<QLabel>(*app, "titleLabel"), Qt::RightButton), QPoint(0, 0));
    EXPECT_EQ(drag(widget_named<QPushButton>(*app, "minimizeButton"), Qt::LeftButton), QPoint(0, 0));
    EXPECT_EQ(drag(widget_named<QPushButton>(*app, "closeButton"), Qt::LeftButton), QPoint(0, 0));
    EXPECT_EQ(drag(widget_named<QLabel>(*app, "statusText"), Qt::LeftButton), QPoint(0, 0));
    EXPECT_EQ(drag(widget_named<QTabWidget>(*app, "tabs")->tabBar(), Qt::LeftButton), QPoint(0, 0));
    EXPECT_TRUE(app->isVisible()) << "releasing off the buttons clicks neither";

    // drag reads the position afresh each time, so every successful drag gives the same (40, 20)
    // wherever the previous one left the window.
    EXPECT_EQ(drag(widget_named<QLabel>(*app, "titleLabel"), Qt::LeftButton), QPoint(40, 20));
    EXPECT_EQ(drag(widget_named<QLabel>(*app, "devLabel"), Qt::LeftButton), QPoint(40, 20));
    EXPECT_EQ(drag(widget_named<QFrame>(*app, "TitleBar"), Qt::LeftButton), QPoint(40, 20));
    // The right button again, this time after left drags have set an origin: an old origin must
    // not let another button move the window.
    EXPECT_EQ(drag(widget_named<QLabel>(*app, "titleLabel"), Qt::RightButton), QPoint(0, 0));
}

TEST_F(Shell, SizeGripCannotShrinkTheWindowBelowItsMinimum) {
    store_defaults();
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    QSizeGrip* grip = widget_named<QSizeGrip>(*app, "resizeGrip");
    const QSize start_size = app->size();
    const QPoint at = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, at);
    // A small pull first, narrower and taller, to show that the grip works: 760 x 620 becomes 700
    // x 660. Otherwise a grip that does nothing could not be told from one that stops at the
    // limit.
    QTest::mouseMove(grip, at + QPoint(-60, 40));
    EXPECT_EQ(app->size(), start_size + QSize(-60, 40)) << "the grip does resize";
    // Asks for far less than the minimum: from 760 x 620, a pull of 600 each way would leave at
    // most 160 x 20.
    QTest::mouseMove(grip, at - QPoint(600, 600));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, at - QPoint(600, 600));
    EXPECT_EQ(app->size(), app->minimumSize());
    // Checked against fixed numbers as well, since the comparison with minimumSize() would still
    // hold if the minimum itself had been lowered.
    EXPECT_GE(app->width(), 640);
    EXPECT_GE(app->height(), 540);
}

TEST_F(Shell, TrayIconIsMadeOnceAndRestoresOnASingleClick) {
    store_defaults();
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    widget_named<QPushButton>(*app, "minimizeButton")->click();
    ASSERT_NE(tray_icon_of(*app), nullptr);
    // Kept so that the second minimize below can be shown to reuse this very icon.
    QSystemTrayIcon* first = tray_icon_of(*app);
    EXPECT_TRUE(first->isVisible());
    // Which branch runs depends on the desktop the test runs on, so both outcomes of minimizing
    // are covered.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(app->isHidden());
    } else {
        EXPECT_FALSE(app->isHidden()) << "without a notification area the window must stay reachable";
        EXPECT_TRUE(app->windowState() & Qt::WindowMinimized);
    }

    ASSERT_NE(first->contextMenu(), nullptr);
    const auto actions = first->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Restore");
    EXPECT_EQ(actions[1]->text(), "Quit");

    // Restore has to undo either outcome, so the window must be both visible and no longer
    // minimized.
    actions[0]->trigger();
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(app->windowState() & Qt::WindowMinimized);

    widget_named<QPushButton>(*app, "minimizeButton")->click();
    EXPECT_EQ(tray_icon_of(*app), first);
    // Counts the icons among the window's children too, as a second one could exist while the
    // lookup still returns the first.
    EXPECT_EQ(app->findChildren<QSystemTrayIcon*>().size(), 1);

    // Only a single click restores; the context gesture opens the menu by itself.
    app->hide();
    // The signal is emitted directly in place of a real click on the desktop's tray. The context
    // gesture comes first, while the window is hidden, so a wrong restore would show.
    emit first->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(app->isHidden());
    emit first->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(first->isVisible()) << "the tray icon stays after a restore";
}

// Runs the event loop as main does, with a watchdog so that a loop that never ends fails the test
// instead of hanging it. True when the loop ended by itself.
bool run_until_closed(App& app) {
    bool timed_out = false;
    // The window is the timer's context, so destroying the window drops a timer that has not fired
    // yet. This matters because the lambda writes to timed_out, a local of this call.
    QTimer::singleShot(8000, &app, [&timed_out]() {
        timed_out = true;
        QCoreApplication::exit(99);
    });
    app.run();
    return !timed_out;
}

TEST_F(Shell, ClosingStopsTheEngineOnceWhicheverWayTheCloseComes) {
    struct Case {
        const char* name;
        std::function<void(App&)> close;
    };
    const std::vector<Case> cases = {
        {"X button", [](App& a) { widget_named<QPushButton>(a, "closeButton")->click(); }},
        {"platform close", [](App& a) { a.close(); }},
        {"tray Quit while hidden",
         [](App& a) {
             // Minimizing makes the tray icon whose menu is used below. The explicit hide() is
             // still needed, because without a notification area the window is only minimized.
             widget_named<QPushButton>(a, "minimizeButton")->click();
             a.hide();
             tray_icon_of(a)->contextMenu()->actions()[1]->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_defaults();
        start();
        app->toggle();
        // The engine has to be running, to have clicked and to have its keyboard listener on
        // before the close. Otherwise the checks for a stop would pass without anything having
        // been stopped.
        ASSERT_TRUE(app->controller().running());
        ASSERT_TRUE(mouse->wait_for_calls(1, std::chrono::seconds(3)));
        ASSERT_TRUE(keyboard->running());
        // Delayed so that the close happens inside the loop that run_until_closed is about to
        // start, since the test is about the close ending that loop.
        QTimer::singleShot(30, app.get(), [this, &c]() { c.close(*app); });

        EXPECT_TRUE(run_until_closed(*app)) << "closing ends the event loop";
        EXPECT_FALSE(app->controller().running());
        EXPECT_FALSE(keyboard->running());
        EXPECT_FALSE(app->isVisible());
        if (tray_icon_of(*app)) {
            EXPECT_FALSE(tray_icon_of(*app)->isVisible());
        }
        EXPECT_FALSE(mouse->left_held());
        // Exactly one line in the file and one in the pane: a close that stopped the engine a
        // second time would log it again.
        EXPECT_EQ(count_of(read_file(log_path()), "Autoclicker disabled"), 1);
        EXPECT_EQ(count_of(pane_messages(*app), "Autoclicker disabled"), 1);

        // The order counts. The window goes first, so nothing it does while closing down lands in
        // the next case's log. Clearing the mouse makes the next wait need a new click, and
        // logging is set up again after its file was removed so that the count of "Autoclicker
        // disabled" starts from 0.
        app.reset();
        mouse->clear();
        fs::remove(log_path());
        configure_logging(get_log_dir());
    }
}

TEST_F(Shell, TerminationSignalClosesTheWindowLikeAPlatformClose) {
    store_defaults();
    start();
    app->toggle();
    ASSERT_TRUE(app->controller().running());
    // A real signal to the test's own process, sent while the loop runs. Unhandled, SIGTERM would
    // end the whole test program, so reaching the checks already shows that it was caught.
    QTimer::singleShot(30, app.get(), []() { ::kill(::getpid(), SIGTERM); });

    EXPECT_TRUE(run_until_closed(*app));
    EXPECT_FALSE(app->controller().running());
    EXPECT_FALSE(keyboard->running());
    EXPECT_FALSE(mouse->left_held());
    EXPECT_EQ(count_of(read_file(log_path()), "Autoclicker disabled"), 1);
}

TEST_F(Shell, TerminationSignalWhileTheWelcomeBoxIsOpenEndsTheProgram) {
    // The closer still records the box but leaves it open, so only the signal can end it in time.
    closer->set_dismiss(false);
    bool box_left_open = false;
    // The signal comes once the box is open (it waits for the window to be shown first) and the
    // closer has seen it: the two poll on timers of their own, and a signal sent first would end
    // the box before it was ever recorded.
    QTimer signal_when_open;
    signal_when_open.setInterval(10);
    QObject::connect(&signal_when_open, &QTimer::timeout, [this, &signal_when_open]() {
        if (QApplication::activeModalWidget() == nullptr || closer->boxes().empty()) return;
        // Stopped before the signal goes out, so that a later tick cannot send a second one.
        signal_when_open.stop();
        ::kill(::getpid(), SIGTERM);
    });
    signal_when_open.start();
    // Should the signal not reach the box, close it late so that the test fails instead of hanging.
    QTimer::singleShot(6000, qApp, [&box_left_open]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            box_left_open = true;
            modal->close();
        }
    });
    // Does not return until the box is closed. Both timers therefore have to be armed before this
    // call, and they fire from the box's own event loop.
    start();
    ASSERT_EQ(closer->boxes().size(), 1u);
    EXPECT_EQ(closer->boxes()[0].title, "Welcome");
    // Stays false only if the box was gone before the late fallback looked, which means the signal
    // closed it.
    EXPECT_FALSE(box_left_open);
    EXPECT_FALSE(app->isVisible());
    EXPECT_FALSE(keyboard->running());
    EXPECT_TRUE(run_until_closed(*app)) << "no loop is left to run after that close";
}

}  // namespace
}  // namespace vorselplimm::testing
