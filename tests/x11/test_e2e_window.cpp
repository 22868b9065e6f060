// The whole window against a real X server: the Start / Stop button clicked through Qt Test turns
// the engine on, and its left clicks are seen by an independent X client (xi2_record) that reads
// raw XInput 2 events from the server. No fake anywhere on that path. Also saves screenshots of
// the window in both themes to the build folder.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/ui/app.h"

#include "support/app_data.h"
#include "support/event_recorder.h"
#include "support/settings_file.h"
#include "support/tools.h"
#include "support/widget_named.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;
using vp_test::widget_named;

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (DISPLAY)";
        ASSERT_NO_FATAL_FAILURE(_app_data.open());
    }
    void TearDown() override { app.reset(); }

    void store(const ClickerConfig& cfg) { vp_test::write_settings(_app_data.config_path(), cfg); }

    App& start() {
        app = std::make_unique<App>(_app_data.manager());  // the system's mouse and key listener
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return *app;
    }

    vp_test::AppData _app_data;  // first: it outlasts the window
    std::unique_ptr<App> app;
};

TEST_F(WindowOnX, StartStopButtonTurnsOnClicksSeenByAnotherXClient) {
    ClickerConfig cfg;
    cfg.attack_interval = 0.1;
    store(cfg);
    start();
    app->move(40, 40);
    // The engine clicks wherever the pointer is: keep it off the window.
    QCursor::setPos(QGuiApplication::primaryScreen(), QPoint(1250, 1000));

    vp_test::EventRecorder recorder(30);
    ASSERT_TRUE(recorder.ready()) << recorder.output();

    QTest::mouseClick(widget_named<QPushButton>(*app, "toggleButton"), Qt::LeftButton);
    EXPECT_TRUE(app->controller().running());
    EXPECT_TRUE(widget_named<QPushButton>(*app, "toggleButton")->text().endsWith("  (ON)"));
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: ON");
    EXPECT_TRUE(QTest::qWaitFor([&]() { return recorder.count(" press 1") >= 3; }, 5000))
        << recorder.output();

    QTest::mouseClick(widget_named<QPushButton>(*app, "toggleButton"), Qt::LeftButton);
    EXPECT_FALSE(app->controller().running());
    EXPECT_EQ(widget_named<QLabel>(*app, "statusText")->text(), "Status: OFF");
    ASSERT_TRUE(recorder.settle());  // the clicks made before the stop have all arrived
    const int after_stop = recorder.count(" press 1");
    QTest::qWait(400);  // an engine still on would click here every 0.1 s
    ASSERT_TRUE(recorder.settle());
    EXPECT_EQ(recorder.count(" press 1"), after_stop) << "no clicks once stopped";
    EXPECT_EQ(recorder.count(" release 1"), recorder.count(" press 1")) << "every press was released";

    app->close();
}

// "-" hides to the tray where a notification area can bring the window back and minimises where
// none is; the Settings tab's note says which. Bare Xvfb has no tray; the desktop stage has one.
TEST_F(WindowOnX, MinusAndTheSettingsNoteFollowWhetherATrayExists) {
    ClickerConfig cfg;
    cfg.startup_animation = false;
    store(cfg);
    start();
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    widget_named<QTabWidget>(*app, "tabs")->setCurrentWidget(widget_named<QWidget>(*app, "settingsTab"));
    EXPECT_EQ(widget_named<QLabel>(*app, "trayNote")->text(),
              tray ? "Minimize sends app to tray.\nClose stops clicker immediately."
                   : "Minimize sends app to the taskbar.\nClose stops clicker immediately.");
    QTest::mouseClick(widget_named<QPushButton>(*app, "minimizeButton"), Qt::LeftButton);
    if (tray) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->isHidden(); }, 3000));
    } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->isMinimized(); }, 3000));
        EXPECT_FALSE(app->isHidden()) << "the window stays reachable";
    }
    app->request_show();  // as a later start of the program asks
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->isVisible() && !app->isMinimized(); }, 3000));
    app->close();
}

// The server's keyboard layout, put back to the one the other tests expect however a test ends.
struct LayoutGuard {
    ~LayoutGuard() { set("-layout us -option"); }
    static bool set(const std::string& args) { return std::system(("setxkbmap " + args).c_str()) == 0; }
};

// Key codes of the server's keyboard (evdev numbering), sent through XTEST as a keyboard would:
// the toolkit turns them into text with the layout and the modifiers the server reports to it.
constexpr unsigned kKeyY = 29;  // "y" on a US layout, "z" on a German one
constexpr unsigned kShiftL = 50;
constexpr unsigned kCapsLock = 66;  // switches the layout group below

void press_keys(xcb_connection_t* c, const std::vector<std::pair<unsigned, bool>>& keys) {
    for (const auto& [code, down] : keys)
        xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(code),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::vector<std::pair<unsigned, bool>> tap(unsigned code) { return {{code, true}, {code, false}}; }

std::vector<std::pair<unsigned, bool>> shifted(unsigned code) {
    return {{kShiftL, true}, {code, true}, {code, false}, {kShiftL, false}};
}

// Keys typed into the window reach its fields as the keyboard has them, with the toolkit's keyboard
// state reports narrowed as the program narrows them: with Shift held, after the layout changes to
// a new keymap, and after the layout group changes.
TEST_F(WindowOnX, TypedKeysFollowModifiersAndLayoutChanges) {
    ClickerConfig cfg;
    cfg.startup_animation = false;
    store(cfg);
    start();
    LayoutGuard guard;
    ASSERT_TRUE(LayoutGuard::set("-layout us -option"));
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    widget_named<QLineEdit>(*app, "attackEdit")->setFocus();
    widget_named<QLineEdit>(*app, "attackEdit")->clear();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget_named<QLineEdit>(*app, "attackEdit")->hasFocus(); }, 3000));

    xcb_connection_t* display = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(display), 0);
    const auto typed = [&](const std::vector<std::pair<unsigned, bool>>& keys, const QString& expected) {
        widget_named<QLineEdit>(*app, "attackEdit")->clear();
        press_keys(display, keys);
        return QTest::qWaitFor(
            [&] { return widget_named<QLineEdit>(*app, "attackEdit")->text() == expected; }, 3000);
    };
    EXPECT_TRUE(typed(tap(kKeyY), "y")) << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    EXPECT_TRUE(typed(shifted(kKeyY), "Y"))
        << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();

    ASSERT_TRUE(LayoutGuard::set("-layout de -option"));
    EXPECT_TRUE(typed(tap(kKeyY), "z")) << "after the switch to a German keymap: "
                                        << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    EXPECT_TRUE(typed(shifted(kKeyY), "Z"))
        << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();

    // Two groups, Caps Lock switching between them: a group change, no new keymap.
    ASSERT_TRUE(LayoutGuard::set("-layout us,de -option grp:caps_toggle"));
    EXPECT_TRUE(typed(tap(kKeyY), "y")) << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    EXPECT_TRUE(typed(tap(kCapsLock), ""))
        << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    EXPECT_TRUE(typed(tap(kKeyY), "z"))
        << "in the second group: " << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    EXPECT_TRUE(typed(tap(kCapsLock), ""));
    EXPECT_TRUE(typed(tap(kKeyY), "y"))
        << "back in the first group: " << widget_named<QLineEdit>(*app, "attackEdit")->text().toStdString();
    xcb_disconnect(display);
    app->close();
}

// Saves the window in both themes under the build folder (screenshots/window-<theme>.png).
TEST_F(WindowOnX, ScreenshotsInBothThemes) {
    const QString out_dir = QString::fromStdString(vp_test::tool_path("screenshots"));
    ASSERT_TRUE(QDir().mkpath(out_dir));
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        ClickerConfig cfg;
        cfg.theme = theme;
        store(cfg);
        start();
        app->move(40, 40);
        QTest::qWait(700);  // the start-up fade and the silent apply's flash are over
        const QPixmap shot = app->grab();
        ASSERT_FALSE(shot.isNull());
        const QString path = out_dir + "/window-" + theme + ".png";
        EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
        EXPECT_EQ(shot.size(), app->size() * shot.devicePixelRatio());
        app->close();
        app.reset();
    }
}

}  // namespace
}  // namespace vorselplimm
