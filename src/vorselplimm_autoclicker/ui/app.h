#pragma once
// The program's one window: the frame (title bar, status row, tray, close) around three pages,
// each a widget of its own that holds its panel (controls_page.h, logs_page.h, settings_page.h).
// The pages show; what their buttons do is decided here (app.cpp) and, for the settings and the
// engine, by the controller.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/controller.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/platform/keyboard.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"
#include "vorselplimm_autoclicker/ui/hotkey_handler.h"
#include "vorselplimm_autoclicker/ui/settings_form.h"

class QApplication;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPropertyAnimation;
class QPushButton;
class QSizeGrip;
class QSystemTrayIcon;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace vorselplimm {

class ControlsPage;
class LogsPage;
class SettingsPage;

// Carries what the controller passes on (the engine's worker, the platform's threads) to the GUI
// thread (the key listener's thread has the HotkeyHandler's signals). Every connection has the
// window as receiver, so emissions from other threads are queued.
class Bridge : public QObject, public ControllerEvents {
    Q_OBJECT
public:
    using QObject::QObject;

    void log_line(const std::string& text) override { emit log_message(QString::fromStdString(text)); }
    void worker_ended() override { emit worker_end_reported(); }
    void reach_changed() override { emit reach_change_reported(); }
    void close_requested() override { emit close_request_reported(); }
    void show_requested() override { emit show_request_reported(); }

signals:
    void log_message(const QString& text);
    // The engine's worker ended on its own (an error), not through stop().
    void worker_end_reported();
    // The engine's focus_out_of_reach() may have changed.
    void reach_change_reported();
    // A termination signal asks the window to close as a close requested by the platform would.
    void close_request_reported();
    // A later start of the program asks this one to show its window.
    void show_request_reported();
};

// What the window takes from the system. Tests pass a recording mouse, a scripted listener and a
// controllable clock; the program uses the defaults.
struct AppPlatform {
    // Whether the desktop shows a window's opacity (platform::window_opacity_shows): the start-up
    // fade plays only where it does.
    std::function<bool()> window_opacity_shows;
    std::function<std::shared_ptr<platform::Mouse>()> make_mouse;
    std::function<std::unique_ptr<platform::KeyboardListener>(platform::KeyCallback, platform::KeyCallback)>
        make_listener;
    // Monotonic seconds, zero before the program started.
    std::function<double()> monotonic_now;
    // Every time the engine reads and every wait it makes; nullptr: the system's.
    std::shared_ptr<platform::Clock> clock;

    static AppPlatform system();
};

class App : public QMainWindow {
    Q_OBJECT
    // True while the window shows the engine on (after a toggle that started it, until one that
    // stopped it or the worker's end); both themes colour the Start / Stop button by it.
    Q_PROPERTY(bool engineOn READ engine_on NOTIFY engine_on_changed)

public:
    static constexpr const char* APP_TITLE = "Plimm Control";
    static constexpr const char* DEVELOPER_TAG = "vorsel_dev";
    // The window never gets smaller than MINIMUM_SIZE nor than what its layout needs, and opens at
    // INITIAL_SIZE or, where the layout needs more, at that.
    static constexpr QSize MINIMUM_SIZE{640, 540};
    static constexpr QSize INITIAL_SIZE{760, 620};
    static const char* const DARK_STYLE;
    static const char* const LIGHT_STYLE;

    // The status row while the engine is on but the window in front is out of its reach.
    static constexpr const char* STATUS_HELD_BACK = "Held back";
    static constexpr const char* STATUS_OUT_OF_REACH_NOTE =
        "Game runs as administrator: start Plimm Control as administrator too";

    // The QApplication must exist already: the window runs its loop and sets its style sheet.
    explicit App(ConfigManager& config_manager, AppPlatform platform = AppPlatform::system());
    ~App() override;

    // Runs the GUI event loop until the window has closed.
    void run();

    bool engine_on() const { return _engine_on; }

    // The settings, the engine and the listener's hotkey, which the window drives and shows.
    Controller& controller() { return *_controller; }
    const Controller& controller() const { return *_controller; }
    ConfigManager& config_manager() const { return _controller->config_manager(); }
    const ClickerConfig& config() const { return _controller->config(); }
    bool first_run() const { return _controller->first_run(); }
    VorselPlimmClicker& clicker() { return _controller->clicker(); }
    hotkeys::Hotkey listener_hotkey_text() const { return _controller->listener_hotkey_text(); }

    // The Controls tab's draft through the controller's apply; the boxes say what failed.
    bool apply_settings(bool show_error = true, bool write_log = true);
    void toggle();

    // Any thread: brings the window back from the tray (or from a minimised state) to the front,
    // as a later start of the program asks.
    void request_show();

private:
    // Any thread: a line for the Debug Log, queued as the engine's are.
    void _queue_log(const std::string& text);

    // --- global hotkeys
    void _start_hotkey_listener();
    void _apply_captured_hotkey_ui(const QString& combo);
    void _show_hotkey_capture(bool listening);

    // --- state, in the order of construction (the destructor takes it back in reverse).
    QApplication* qt_app = nullptr;
    AppPlatform _platform;
    Bridge* bridge = nullptr;
    std::unique_ptr<Controller> _controller;

    // The key listener and the hotkey's state, a child of the window ("hotkeyHandler"). The
    // destructor stops it before anything its callbacks use goes away.
    HotkeyHandler* _hotkey_handler = nullptr;

    std::optional<QPoint> drag_origin;
    bool startup_animation = true;
    QString theme_name;
    QSystemTrayIcon* tray_icon = nullptr;

    // The window's animations, each named for the tests ("startupFade", "tabFade",
    // "settingsFlash"); the two page fades delete themselves once stopped.
    QPointer<QPropertyAnimation> _tab_fade_anim;
    QPointer<QPropertyAnimation> _settings_flash_anim;
    QPointer<QPropertyAnimation> anim;

    // Widgets (owned by their Qt parents).
    QFrame* outer_shell = nullptr;
    QFrame* _title_bar = nullptr;
    QLabel* title_label = nullptr;
    QLabel* dev_label = nullptr;
    QPushButton* _minimize_btn = nullptr;
    QPushButton* _close_btn = nullptr;
    QLabel* status_dot = nullptr;
    QLabel* status_text = nullptr;
    QLabel* status_mode = nullptr;
    QLabel* _status_note = nullptr;  // shown only while the window in front is out of reach
    QTabWidget* tabs = nullptr;
    ControlsPage* controls_tab = nullptr;
    LogsPage* logs_tab = nullptr;
    SettingsPage* settings_tab = nullptr;
    QSizeGrip* resize_grip = nullptr;
    QTextEdit* log_box = nullptr;
    QPushButton* _clear_btn = nullptr;

    // The label under the settings' line edits (the form makes the edits from SETTINGS).
    QLabel* err_form = nullptr;
    QButtonGroup* direction_group = nullptr;

    // The widgets the global hotkeys' side of the window works with.
    QLineEdit* hotkey_edit = nullptr;
    QPushButton* hotkey_capture_btn = nullptr;
    QLabel* err_hotkey = nullptr;

private:
    // The Controls page's fields (not the hotkey capture, which is the listener's).
    SettingsForm* _settings_form = nullptr;

    QPushButton* apply_btn = nullptr;
    QPushButton* toggle_btn = nullptr;

    // The hotkey text the Start / Stop button names: the field's text at the build and at the
    // last successful apply.
    QString _button_hotkey_text;

    QComboBox* theme_combo = nullptr;
    QCheckBox* startup_anim_check = nullptr;
    QLabel* _tray_note = nullptr;

    // Set once the window has accepted its close; run() then has no loop to run.
    bool _closed = false;
    bool _engine_on = false;

    // While a toggle applies the settings and starts the engine, what the window only shows (the
    // Debug Log lines of the GUI thread, already stamped, and the settings flash) waits, so that
    // nothing but the durable save stands between the key and the first press. It follows at once.
    void _hold_feedback();
    void _release_feedback();
    bool _feedback_held = false;
    std::vector<QString> _held_log_lines;
    bool _held_flash = false;

    // The window's own steps, each named for what it does.
    // --- the frame
    void _append_log_ui(const QString& text);
    void _clear_log();
    void _apply_status_ui(bool running);
    void _wait_until_placed();
    void _on_reach_changed();
    void _show_onboarding();
    void _set_icon();
    void _build_ui();
    void _build_logs_tab();
    void _title_mouse_press(QMouseEvent* event);
    void _title_mouse_move(QMouseEvent* event);
    void _create_tray_icon();
    void _minimize_to_tray();
    void _restore_from_tray();
    void _on_close();
    void _fit_minimum_size();
    // A termination signal's close: the modal boxes first, then the window.
    void _close_for_termination();
    // The style sheets select on properties that Qt does not watch: a widget whose property (or
    // whose ancestor's) changed is styled again.
    static void _restyle(QWidget* widget);

    // --- the Controls page
    void _build_controls_tab();
    // The tab read as a draft, with the theme and the startup animation of the Settings tab.
    SettingsDraft _parse_config_from_ui() const;
    // The stored settings through the controller at start-up: no box, the messages in the labels.
    void _apply_stored_settings();
    // What the controller's apply came to, in the labels and, `show_error`, in a box; true when
    // the draft was applied.
    bool _show_apply_outcome(const ApplyOutcome& outcome, bool show_error, bool write_log);
    // What follows a successful apply: the Start / Stop text, the settings flash, the log line.
    void _show_applied(bool write_log);
    // Names the text of the hotkey field; the second form names the given hotkey text.
    QString _toggle_button_text(bool running) const;
    static QString _toggle_button_text(const QString& hotkey, bool running);
    void _show_engine_state(bool is_on);
    void _on_worker_ended();

    // --- the Settings page, themes, animations
    void _build_settings_tab();
    void _apply_theme(const QString& theme_name);
    void _animate_current_tab(int index);
    void _animate_settings_feedback();
    void _play_startup_animation();
    void _update_tray_note();

signals:
    void engine_on_changed(bool on);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vorselplimm
