#pragma once
// Builds the real window on a temporary APPDATA with the recording mouse and the scripted key
// listener, and closes the modal boxes it opens so that no test ever blocks.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/fake/fake_clock.h"
#include "vorselplimm_autoclicker/platform/fake/fake_keyboard.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/ui/app.h"

#include "support/app_data.h"
#include "support/files.h"
#include "support/settings_file.h"
#include "support/text.h"
#include "support/widget_named.h"

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vorselplimm::testing {

namespace fs = std::filesystem;

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool config_existed = false;  // whether the settings file existed when the box was up
};

// Polls for a modal message box and dismisses it, recording what it said. Lives for one test.
class BoxCloser {
public:
    explicit BoxCloser(fs::path config_path) : _config_path(std::move(config_path)) {
        _timer.setInterval(15);
        QObject::connect(&_timer, &QTimer::timeout, [this]() { poll(); });
        _timer.start();
    }

    const std::vector<SeenBox>& boxes() const { return _boxes; }
    // Off: boxes are only recorded and stay open until something else closes them.
    void set_dismiss(bool dismiss) { _dismiss = dismiss; }
    void clear() { _boxes.clear(); }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Boxes live on the stack of QMessageBox's static functions, so one may reuse the address
        // of the last: mark each instead of comparing pointers.
        if (!box || box->property("vp_seen").toBool()) return;
        box->setProperty("vp_seen", true);
        std::error_code ec;
        _boxes.push_back({box->windowTitle(), box->text(), box->icon(), fs::exists(_config_path, ec)});
        if (_dismiss) box->done(QMessageBox::Ok);
    }

    fs::path _config_path;
    QTimer _timer;
    std::vector<SeenBox> _boxes;
    bool _dismiss = true;
};

using vp_test::count_of;
using vp_test::read_file;
using vp_test::widget_named;
using vp_test::write_file;

inline std::vector<QString> pane_lines(const App& app) {
    std::vector<QString> lines;
    const QString all = widget_named<QTextEdit>(app, "logBox")->toPlainText();
    if (all.isEmpty()) return lines;
    for (const QString& line : all.split('\n')) lines.push_back(line);
    return lines;
}

// The window's tray icon, once "-" has made it; nullptr before.
inline QSystemTrayIcon* tray_icon_of(const App& app) { return app.findChild<QSystemTrayIcon*>(); }

// What the widget draws at `point` (in its own coordinates), grabbed as the screen would show it.
inline QColor drawn_colour(QWidget* widget, QPoint point) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

// Whether any pixel the widget draws has exactly `colour` (a glyph's solid core, for instance).
inline bool draws_colour(QWidget* widget, const QColor& colour) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

// The pane's lines without their "[HH:MM:SS] " stamps.
inline std::vector<std::string> pane_messages(const App& app) {
    std::vector<std::string> out;
    for (const QString& line : pane_lines(app)) out.push_back(line.mid(11).toStdString());
    return out;
}

class AppHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(_app_data.open());
        mouse = std::make_shared<platform::fake::FakeMouse>();
        // The engine's schedule runs only as a test lets it; the clock starts well past zero, so
        // that a first hotkey press is not taken for a bounce of one at zero.
        clock = std::make_shared<platform::fake::FakeClock>();
        clock->pass(1.0);
        mouse->stamp_with(clock);
        keyboard = platform::fake::FakeKeyboard::create();
        manager = &_app_data.manager();
        closer = std::make_unique<BoxCloser>(manager->config_path);
    }

    void TearDown() override {
        app.reset();
        closer.reset();
    }

    AppPlatform test_platform() {
        AppPlatform p;
        p.window_opacity_shows = [this]() {
            ++opacity_questions;
            return opacity_shows;
        };
        p.make_mouse = [m = mouse]() -> std::shared_ptr<platform::Mouse> { return m; };
        p.make_listener = keyboard->factory();
        p.monotonic_now = [c = clock]() { return c->now(); };
        p.clock = clock;
        return p;
    }

    fs::path data_dir() const { return _app_data.data_dir(); }
    fs::path config_path() const { return _app_data.config_path(); }
    fs::path log_path() const { return _app_data.log_path(); }

    void store(const ClickerConfig& cfg) { vp_test::write_settings(config_path(), cfg); }
    void store_defaults() { store(ClickerConfig{}); }

    App& start() {
        app = std::make_unique<App>(*manager, test_platform());
        return *app;
    }

    // Runs the event loop until `done` holds or `timeout_ms` have passed.
    static bool wait_for(const std::function<bool()>& done, int timeout_ms = 3000) {
        return QTest::qWaitFor(done, timeout_ms);
    }

    vp_test::AppData _app_data;  // first: it outlasts the window
    std::shared_ptr<platform::fake::FakeMouse> mouse;
    std::shared_ptr<platform::fake::FakeClock> clock;
    std::shared_ptr<platform::fake::FakeKeyboard> keyboard;
    ConfigManager* manager = nullptr;
    std::unique_ptr<BoxCloser> closer;
    std::unique_ptr<App> app;
    // What the desktop answers about a window's opacity, and how often it was asked.
    bool opacity_shows = true;
    int opacity_questions = 0;
};

}  // namespace vorselplimm::testing
