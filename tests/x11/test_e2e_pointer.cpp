// The real window, engine, mouse and key listener on a real X server, used with the real pointer
// (xdotool moves and clicks it) while the engine runs: a press of the engine never lands on a
// window of the program. An independent X client (xi2_record) sees every press the server gets,
// whoever made it; app.log and the Debug Log say what the engine did.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/ui/app.h"

#include "support/app_data.h"
#include "support/event_recorder.h"
#include "support/files.h"
#include "support/settings_file.h"
#include "support/text.h"
#include "support/tools.h"
#include "support/widget_named.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;
using vp_test::widget_named;
using namespace std::chrono_literals;

const QString HELD_BACK = "Pointer over this program's window: clicks held back until it leaves";
const QString RESUMED = "Pointer left this program's window: clicks resumed";

using vp_test::count_lines_ending;
using vp_test::xdotool;

int move_pointer(QPoint at) {
    return xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
}

QPoint centre_of(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

// Off every window of the program, on the bare root window.
const QPoint OFF_THE_WINDOW{1200, 950};

class PointerOnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (DISPLAY)";
        ASSERT_NO_FATAL_FAILURE(_app_data.open());
        ClickerConfig cfg;
        cfg.attack_interval = 0.1;
        cfg.startup_animation = false;
        vp_test::write_settings(_app_data.config_path(), cfg);
        ASSERT_EQ(move_pointer(OFF_THE_WINDOW), 0);

        recorder = std::make_unique<vp_test::EventRecorder>(120);
        ASSERT_TRUE(recorder->ready());

        app = std::make_unique<App>(_app_data.manager());  // the system's mouse and key listener
        app->move(40, 40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        QTest::qWait(300);
    }

    void TearDown() override {
        if (app) app->close();
        app.reset();
        recorder.reset();
        move_pointer(OFF_THE_WINDOW);
    }

    // Left presses and releases the server has had since the recorder started.
    int presses() { return recorder->count(" press 1"); }
    int releases() { return recorder->count(" release 1"); }

    int pane_count(const QString& message) const {
        int n = 0;
        for (const QString& line : widget_named<QTextEdit>(*app, "logBox")->toPlainText().split('\n'))
            n += line.endsWith(message) ? 1 : 0;
        return n;
    }

    std::string app_log() const { return vp_test::read_file(_app_data.log_path()); }

    vp_test::AppData _app_data;  // first: it outlasts the window
    std::unique_ptr<vp_test::EventRecorder> recorder;
    std::unique_ptr<App> app;
};

TEST_F(PointerOnWindow, StartStopClickedWithThePointerStaysOnUntilThePointerClicksItAgain) {
    const QPoint button = centre_of(widget_named<QPushButton>(*app, "toggleButton"));
    ASSERT_EQ(move_pointer(button), 0);
    QTest::qWait(200);
    ASSERT_EQ(presses(), 0);

    ASSERT_EQ(xdotool("click 1"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->controller().running(); }, 5000))
        << "the click did not start it";
    // The engine's first pass sees the pointer on its window; then about ten passes with the
    // pointer resting on the button: only xdotool's own click reached the server, and the engine
    // stayed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_count(HELD_BACK) == 1; }, 5000));
    QTest::qWait(1200);
    ASSERT_TRUE(recorder->settle());
    EXPECT_TRUE(app->controller().running()) << app_log();
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ(releases(), 1);
    EXPECT_EQ(pane_count(HELD_BACK), 1);
    EXPECT_EQ(count_lines_ending(app_log(), " | INFO | Autoclicker disabled"), 0);

    // Off the window the clicks come back at once (one pass: 0.115 s; the bound is generous).
    ASSERT_EQ(move_pointer(OFF_THE_WINDOW), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses() >= 3; }, 3000));
    EXPECT_EQ(pane_count(RESUMED), 1);

    // Back on the button they stop again, and a click of the pointer turns the engine off.
    // Once the engine has seen the pointer there, a press it made just before has landed.
    ASSERT_EQ(move_pointer(button), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_count(HELD_BACK) == 2; }, 5000));
    ASSERT_TRUE(recorder->settle());
    const int resting = presses();
    QTest::qWait(600);
    ASSERT_TRUE(recorder->settle());
    EXPECT_EQ(presses(), resting) << "presses while the pointer rested on the button";
    ASSERT_EQ(xdotool("click 1"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->controller().running(); }, 5000));
    ASSERT_TRUE(recorder->settle());
    EXPECT_EQ(presses(), resting + 1);
    EXPECT_EQ(releases(), presses());
    EXPECT_EQ(pane_count(HELD_BACK), 2);

    const std::string log = app_log();
    EXPECT_EQ(count_lines_ending(log, " | INFO | Autoclicker enabled"), 1) << log;
    EXPECT_EQ(count_lines_ending(log, " | INFO | Autoclicker disabled"), 1) << log;
    EXPECT_EQ(count_lines_ending(log, HELD_BACK.toStdString()), 2) << log;
}

// What the GUI thread sees of the modal box, published for the thread that drives the pointer:
// the box runs a loop of its own, inside which the test's own code on the GUI thread cannot run.
struct BoxWatch {
    std::mutex lock;
    bool open = false;
    bool closed = false;
    QRect geometry;
    QPoint ok_centre;
    int held_back_lines = 0;  // the Debug Log's lines saying that presses are held back
};

TEST_F(PointerOnWindow, ABoxThatOpensUnderTheRestingPointerGetsNoPressAndStaysOpen) {
    // On, with the pointer off the window: the clicks land on the root window.
    ASSERT_EQ(xdotool("key F8"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->controller().running(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses() >= 2; }, 3000));

    // An invalid value typed into a number field with the pointer and the keyboard. The window
    // gets the keyboard focus as a window manager gives it (on a bare server the test does what
    // one does), and the toolkit's own state is awaited, not a time. Then the pointer goes to the
    // field, and the click waits until the engine has seen it there: a click of the test's within
    // the 15 ms of an engine press goes through the same XTEST device while its button is down,
    // and the server drops its press (the release then ends the engine's).
    ASSERT_EQ(vp_test::give_focus(app->winId()), 0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get(), 5000)) << "the window did not take the focus";
    const int held_back_before_field = pane_count(HELD_BACK);
    ASSERT_EQ(move_pointer(centre_of(widget_named<QLineEdit>(*app, "attackEdit"))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_count(HELD_BACK) > held_back_before_field; }, 5000));
    ASSERT_EQ(xdotool("click 1"), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget_named<QLineEdit>(*app, "attackEdit")->hasFocus(); }, 3000));
    ASSERT_EQ(xdotool("key ctrl+a BackSpace"), 0);
    ASSERT_EQ(xdotool("type abc"), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget_named<QLineEdit>(*app, "attackEdit")->text() == "abc"; }, 3000))
        << "the field did not get the keys";
    ASSERT_TRUE(app->controller().running());

    // Hidden as "-" hides it where there is a tray. The box will open centred where the window
    // was; the pointer rests there first, on the bare root window, where the clicks go on.
    const QPoint centre = app->frameGeometry().center();
    app->hide();
    ASSERT_EQ(move_pointer(centre), 0);
    const int before_box = presses();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses() > before_box; }, 3000))
        << "no clicks where the box will be";

    auto watch = std::make_shared<BoxWatch>();
    std::atomic<bool> done{false};
    QTimer poll;
    poll.setInterval(20);
    const int held_back_before_box = pane_count(HELD_BACK);
    QObject::connect(&poll, &QTimer::timeout, [this, watch, &done] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && done.load()) {
            box->done(QMessageBox::Ok);  // the driver gave up with the box still open
            return;
        }
        std::lock_guard guard(watch->lock);
        watch->held_back_lines = pane_count(HELD_BACK);
        if (box != nullptr && box->windowTitle() == "Invalid Input" && box->isVisible()) {
            watch->open = true;
            watch->geometry = box->frameGeometry();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) watch->ok_centre = centre_of(ok);
        } else if (watch->open) {
            watch->closed = true;
        }
    });
    poll.start();

    // The pointer is driven from a thread of its own while the GUI thread runs the box.
    struct Seen {
        bool opened = false;
        bool under_pointer = false;
        int presses_while_open = -1;
        bool still_open = false;
        bool still_on = false;
        bool closed = false;
        bool clicks_after = false;
    };
    Seen seen;
    auto watched = [&](auto what) {
        std::lock_guard guard(watch->lock);
        return what(*watch);
    };
    auto wait_for = [&](auto what, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!watched(what)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    std::thread driver([&] {
        xdotool("key F8");  // the toggle applies first, which fails: the box opens
        seen.opened = wait_for([](const BoxWatch& w) { return w.open; }, 10s);
        if (seen.opened) {
            seen.under_pointer = watched([&](const BoxWatch& w) { return w.geometry.contains(centre); });
            // Once the engine has seen the box under the pointer, a press it made just before the
            // box mapped has landed; none may come after.
            wait_for([&](const BoxWatch& w) { return w.held_back_lines > held_back_before_box; }, 5s);
            recorder->settle();
            const int resting = presses();
            std::this_thread::sleep_for(1200ms);
            recorder->settle();
            seen.presses_while_open = presses() - resting;
            seen.still_open = watched([](const BoxWatch& w) { return w.open && !w.closed; });
            seen.still_on = app->controller().running();
            // Closed with the pointer on its button; the window stays hidden, so the pointer is on
            // the root window again and the clicks come back.
            move_pointer(watched([](const BoxWatch& w) { return w.ok_centre; }));
            std::this_thread::sleep_for(200ms);
            xdotool("click 1");
            seen.closed = wait_for([](const BoxWatch& w) { return w.closed; }, 5s);
            const int after_close = presses();
            const auto deadline = std::chrono::steady_clock::now() + 3s;
            while (!seen.clicks_after && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
                seen.clicks_after = presses() > after_close + 1;
            }
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 40000)) << "the pointer driver did not finish";
    driver.join();
    QTest::qWait(100);  // a box left open by a failed run is closed by the poll
    poll.stop();

    ASSERT_TRUE(seen.opened) << "no \"Invalid Input\" box";
    ASSERT_TRUE(seen.under_pointer) << "the box did not open under the pointer";
    EXPECT_EQ(seen.presses_while_open, 0) << "presses reached the box under the pointer";
    EXPECT_TRUE(seen.still_open);
    EXPECT_TRUE(seen.still_on) << "a refused toggle leaves the engine on";
    EXPECT_TRUE(seen.closed) << "the pointer's click on OK did not close the box";
    EXPECT_TRUE(seen.clicks_after) << "no clicks once the box had closed";
    EXPECT_GE(pane_count(HELD_BACK), 2);  // the field, then the box
}

}  // namespace
}  // namespace vorselplimm
