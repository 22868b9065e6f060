// The whole window against a real X server: the Start / Stop button clicked through Qt Test turns
// the engine on, and its left clicks are seen by an independent X client (xi2_record) that reads
// raw XInput 2 events from the server. No fake anywhere on that path. Also saves screenshots of
// the window in both themes to the build folder.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/ui/app.h"

#include "support/event_recorder.h"
#include "support/settings_file.h"
#include "support/tools.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (DISPLAY)";
        ASSERT_TRUE(_appdata.isValid());
        ::setenv("APPDATA", _appdata.path().toLocal8Bit().constData(), 1);
        configure_logging(get_log_dir());
        manager = std::make_unique<ConfigManager>(get_config_path());
    }
    void TearDown() override {
        app.reset();
        shutdown_logging();
        ::unsetenv("APPDATA");
    }

    void store(const ClickerConfig& cfg) {
        vp_test::write_settings(manager->config_path, cfg);
    }

    App& start() {
        app = std::make_unique<App>(*manager);  // the system's mouse and key listener
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return *app;
    }

    QTemporaryDir _appdata;
    std::unique_ptr<ConfigManager> manager;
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

    QTest::mouseClick(app->toggle_btn, Qt::LeftButton);
    EXPECT_TRUE(app->clicker->running());
    EXPECT_TRUE(app->toggle_btn->text().endsWith("  (ON)"));
    EXPECT_EQ(app->status_text->text(), "Status: ON");
    EXPECT_TRUE(QTest::qWaitFor([&]() { return recorder.count(" press 1") >= 3; }, 5000)) << recorder.output();

    QTest::mouseClick(app->toggle_btn, Qt::LeftButton);
    EXPECT_FALSE(app->clicker->running());
    EXPECT_EQ(app->status_text->text(), "Status: OFF");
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
    app->tabs->setCurrentWidget(app->settings_tab);
    EXPECT_EQ(app->tray_note->text(), tray ? "Minimize sends app to tray.\nClose stops clicker immediately."
                                           : "Minimize sends app to the taskbar.\nClose stops clicker immediately.");
    QTest::mouseClick(app->minimize_btn, Qt::LeftButton);
    if (tray) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->isHidden(); }, 3000));
    } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->isMinimized(); }, 3000));
        EXPECT_FALSE(app->isHidden()) << "the window stays reachable";
    }
    app->_restore_from_tray();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->isVisible() && !app->isMinimized(); }, 3000));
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
