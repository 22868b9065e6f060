// The window, the frame around its three pages: construction, the frameless frame with its title
// bar and status row, the Debug Log and the path by which lines from any thread reach it, the tray
// icon and shutdown; what the pages' buttons do (applying, toggling, the themes, the animations) and
// the window's side of the global hotkeys.
#include "vorselplimm_autoclicker/ui/app.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QEasingCurve>
#include <QEventLoop>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/desktop.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/toolkit_connection.h"
#include "vorselplimm_autoclicker/platform/toolkit_events.h"
#include "vorselplimm_autoclicker/ui/controls_page.h"
#include "vorselplimm_autoclicker/ui/logs_page.h"
#include "vorselplimm_autoclicker/ui/own_windows.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"
#include "vorselplimm_autoclicker/ui/settings_page.h"
#include "vorselplimm_autoclicker/ui/shell_shadow.h"
#include "vorselplimm_autoclicker/ui/theme_sheet.h"

namespace vorselplimm {

// Both made from the one sheet, each with its palette; both are made before main() runs.
const char* const App::DARK_STYLE = dark_theme_sheet().c_str();
const char* const App::LIGHT_STYLE = light_theme_sheet().c_str();

namespace {

// Fades `page` from `start` to full opacity. A newer effect on the page replaces (and deletes) the
// older one, whose animation then stops without finishing, so only the newest removes the effect.
// Each animation deletes itself once stopped, so repeated fades do not pile up objects.
QPropertyAnimation* fade_page(QWidget* page, QObject* owner, const char* name, int duration_ms, double start,
                              QEasingCurve::Type easing) {
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", owner);
    animation->setObjectName(name);
    animation->setDuration(duration_ms);
    animation->setStartValue(start);
    animation->setEndValue(1.0);
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QPropertyAnimation::finished, page,
                     [page]() { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace

AppPlatform AppPlatform::system() {
    AppPlatform p;
    p.make_mouse = []() -> std::shared_ptr<platform::Mouse> { return platform::make_mouse(); };
    p.make_listener = [](platform::KeyCallback on_press, platform::KeyCallback on_release) {
        return platform::make_keyboard_listener(std::move(on_press), std::move(on_release));
    };
    // steady_clock counts from a point before the program started (system start on the supported
    // systems), so a first hotkey press is never held back by the 0.0 start value.
    p.monotonic_now = platform::monotonic_seconds;
    p.window_opacity_shows = platform::window_opacity_shows;
    return p;
}

App::App(ConfigManager& manager, AppPlatform app_platform)
    : QMainWindow(nullptr),
      qt_app(qobject_cast<QApplication*>(QCoreApplication::instance())),
      _platform(std::move(app_platform)) {
    track_own_windows(this);  // before any window of the program is shown
    // Every synthetic click of the engine would otherwise reach the toolkit as two keyboard state
    // reports (the pointer buttons changed), each waking the window's threads for nothing.
    platform::narrow_toolkit_keyboard_state_events(platform::toolkit_native_connection());

    // A child of the window ("bridge"), so it goes after the controller, which passes on to it.
    bridge = new Bridge(this);
    bridge->setObjectName("bridge");
    connect(bridge, &Bridge::log_message, this, &App::_append_log_ui);
    connect(bridge, &Bridge::worker_end_reported, this, &App::_on_worker_ended);
    connect(bridge, &Bridge::reach_change_reported, this, &App::_on_reach_changed);
    connect(bridge, &Bridge::close_request_reported, this, &App::_close_for_termination);
    // A request that arrives while the window is closing must not bring it back.
    connect(bridge, &Bridge::show_request_reported, this, [this]() {
        if (!_closed) _restore_from_tray();
    });
    // Loads the settings; what the engine and the other threads pass on reaches the bridge.
    _controller = std::make_unique<Controller>(manager, _platform.make_mouse(), *bridge, _platform.clock);

    _hotkey_handler = new HotkeyHandler(
        _platform.make_listener, _platform.monotonic_now,
        [controller = _controller.get()]() { return controller->listener_hotkey_text(); }, this);
    _hotkey_handler->setObjectName("hotkeyHandler");
    connect(_hotkey_handler, &HotkeyHandler::toggle_request, this, &App::toggle);

    startup_animation = config().startup_animation;
    theme_name = QString::fromStdString(config().theme);

    setWindowTitle(APP_TITLE);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);

    setMinimumSize(MINIMUM_SIZE);
    resize(INITIAL_SIZE);

    _set_icon();
    // The sheet first: each page lays itself out as it is built, and a page the tabs hold hidden
    // passes no later change of its children's sizes on to the window.
    _apply_theme(theme_name);
    _build_ui();
    _fit_minimum_size();
    // Where the pages need more room than the initial size gives (larger fonts, a scale factor),
    // the window opens at what they need.
    resize(INITIAL_SIZE.expandedTo(minimumSize()));
    _start_hotkey_listener();
    _apply_stored_settings();
    _apply_status_ui(false);
    // Where the desktop cannot show the window's opacity, a fade from 0 would leave it black or
    // half drawn: there it opens whole, as without the animation. Asked before the window is
    // shown, so that the fade still follows the show at once.
    const bool fade_in =
        startup_animation && _platform.window_opacity_shows && _platform.window_opacity_shows();
    show();
    if (fade_in) {
        _play_startup_animation();
    }

    // A termination signal (logout, Ctrl+C) closes the window as a close requested by the
    // platform would. The handler runs on the platform's watcher thread and only posts, through
    // the gate, which the destructor closes before the window goes away.
    platform::set_termination_handler(_controller->close_request());

    if (first_run()) {
        _wait_until_placed();
        // A close during that wait (a termination signal) ends the program's work: no box then.
        if (!_closed) _show_onboarding();
    }
}

App::~App() {
    // Nothing may call back into a window that is going away: the engine's worker, the
    // termination watcher and the single-instance server reach it only through the controller's
    // gate, the listener thread through the hotkey handler's signals.
    _controller->close_gate();
    platform::set_termination_handler({});
    // No more key events through the handler's filter once the window's members start going
    // away, and no more reports from the listener's thread.
    _hotkey_handler->stop();
    _controller->stop();
    // The pages go away with the base class; their removal must not run slots of this object.
    if (tabs) {
        tabs->disconnect(this);
    }
    for (QWidget* page : {static_cast<QWidget*>(controls_tab), static_cast<QWidget*>(logs_tab),
                          static_cast<QWidget*>(settings_tab)}) {
        if (page) page->disconnect(this);
    }
}

void App::run() {
    // A close that came before the loop (a termination signal while the welcome box was up)
    // already ended the program's work; a loop started now would never end.
    if (_closed) {
        return;
    }
    qt_app->exec();
}

void App::_close_for_termination() {
    // A modal box (the welcome box, a message of an apply) runs a loop of its own that would
    // keep the program alive after the window closed: close those first.
    QApplication::closeAllWindows();
    if (!_closed) {
        close();
    }
}

void App::_fit_minimum_size() {
    // An explicit minimum size overrides the one the layout would set, and a window allowed to
    // shrink below what its layout needs squashes fields, buttons and labels below their own
    // minimum. The minimum is therefore the larger of the two; setMinimumSize grows a window that
    // is smaller than that.
    if (!centralWidget()) {
        return;
    }
    setMinimumSize(MINIMUM_SIZE.expandedTo(minimumSizeHint()));
}

void App::_queue_log(const std::string& text) { emit bridge->log_message(QString::fromStdString(text)); }

void App::request_show() { _controller->request_show(); }

void App::_append_log_ui(const QString& text) {
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    QString line = QStringLiteral("[") + stamp + QStringLiteral("] ") + text;
    if (_feedback_held) {
        _held_log_lines.push_back(std::move(line));
        return;
    }
    log_box->append(line);
}

void App::_hold_feedback() { _feedback_held = true; }

void App::_release_feedback() {
    _feedback_held = false;
    std::vector<QString> lines;
    lines.swap(_held_log_lines);
    for (const QString& line : lines) log_box->append(line);
    if (_held_flash) {
        _held_flash = false;
        _animate_settings_feedback();
    }
}

void App::_clear_log() {
    log_box->clear();
    _queue_log("Log cleared");
}

void App::_apply_status_ui(bool running) {
    // The themes draw the dot and the mode by these properties.
    // On, but every press held back because the window in front is out of the program's reach:
    // the row says so, with the remedy, for as long as it lasts.
    const bool out_of_reach = running && _controller->focus_out_of_reach();
    status_text->setText(running ? "Status: ON" : "Status: OFF");
    status_dot->setProperty("on", running);
    _restyle(status_dot);
    status_mode->setText(out_of_reach ? STATUS_HELD_BACK : running ? "Active" : "Idle");
    status_mode->setProperty("mode", out_of_reach ? "heldBack" : running ? "active" : "idle");
    _restyle(status_mode);
    _status_note->setVisible(out_of_reach);
}

void App::_restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void App::_on_reach_changed() {
    // Queued from the worker: the engine may have stopped or started again meanwhile, so it is
    // asked now rather than told.
    _apply_status_ui(_controller->running());
}

namespace {

// Ends a local loop once the window it watches is exposed.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow* window, QEventLoop* loop) : _window(window), _loop(loop) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _window && event->type() == QEvent::Expose && _window->isExposed()) _loop->quit();
        return false;
    }

private:
    QWindow* _window;
    QEventLoop* _loop;
};

}  // namespace

void App::_wait_until_placed() {
    // Under a window manager the window is placed only after it has been mapped; a box centred
    // on it before then sits where the window was asked to be, the top left of the screen, over
    // the Controls tab. The placement comes before the window is exposed, so the box waits for
    // that. A system that never exposes the window (a minimised start) costs a short wait only.
    constexpr int PLACEMENT_LIMIT_MS = 2000;
    QWindow* handle = windowHandle();
    if (handle == nullptr || handle->isExposed()) return;
    QEventLoop loop;
    ExposeWatch watch(handle, &loop);
    QTimer::singleShot(PLACEMENT_LIMIT_MS, &loop, &QEventLoop::quit);
    loop.exec();
}

void App::_show_onboarding() {
    QMessageBox::information(this, "Welcome",
                             "Quick setup:\n"
                             "1) Put sword in main hand.\n"
                             "2) Put food in off hand.\n"
                             "3) Configure intervals and hotkey.\n"
                             "4) Press Start / Stop.");
}

void App::_set_icon() {
    const std::filesystem::path path = get_icon_path();
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        // As UTF-8: the narrow string() of a Windows path is in the ANSI code page and loses the
        // letters of a user folder that code page cannot hold.
        setWindowIcon(QIcon(QString::fromStdString(platform::path_utf8(path))));
    }
}

void App::_build_ui() {
    auto* central = new QWidget(this);
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(8, 8, 8, 8);
    central_layout->setSpacing(6);
    setCentralWidget(central);

    outer_shell = new QFrame(central);
    outer_shell->setObjectName("OuterShell");
    auto* shell_layout = new QVBoxLayout(outer_shell);
    shell_layout->setContentsMargins(10, 10, 10, 10);
    shell_layout->setSpacing(6);
    central_layout->addWidget(outer_shell);

    _title_bar = new QFrame(outer_shell);
    _title_bar->setObjectName("TitleBar");
    auto* title_layout = new QHBoxLayout(_title_bar);
    title_layout->setContentsMargins(10, 8, 10, 8);
    title_label = new QLabel(APP_TITLE, _title_bar);
    title_label->setObjectName("titleLabel");
    dev_label = new QLabel(QStringLiteral("Built by ") + DEVELOPER_TAG, _title_bar);
    dev_label->setObjectName("devLabel");
    _minimize_btn = new QPushButton("-", _title_bar);
    _minimize_btn->setObjectName("minimizeButton");
    _minimize_btn->setFixedWidth(34);
    connect(_minimize_btn, &QPushButton::clicked, this, [this]() { _minimize_to_tray(); });
    _close_btn = new QPushButton("X", _title_bar);
    _close_btn->setObjectName("closeButton");
    _close_btn->setFixedWidth(34);
    connect(_close_btn, &QPushButton::clicked, this, [this]() { _on_close(); });
    title_layout->addWidget(title_label);
    title_layout->addWidget(dev_label);
    title_layout->addStretch();
    title_layout->addWidget(_minimize_btn);
    title_layout->addWidget(_close_btn);
    shell_layout->addWidget(_title_bar);

    // The labels and the stretch pass presses on to the frame; the buttons keep theirs, so they
    // never start a drag.
    _title_bar->installEventFilter(this);

    auto* status_row = new QFrame(outer_shell);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(6, 4, 6, 4);
    status_dot = new QLabel(QStringLiteral("\u25CF"), status_row);
    status_dot->setObjectName("statusDot");
    status_text = new QLabel("Status: OFF", status_row);
    status_text->setObjectName("statusText");
    status_mode = new QLabel("Idle", status_row);
    status_mode->setObjectName("statusMode");
    _status_note = new QLabel(STATUS_OUT_OF_REACH_NOTE, status_row);
    _status_note->setObjectName("statusNote");
    _status_note->setVisible(false);
    status_layout->addWidget(status_dot);
    status_layout->addWidget(status_text);
    status_layout->addWidget(_status_note);
    status_layout->addStretch();
    status_layout->addWidget(status_mode);
    shell_layout->addWidget(status_row);

    tabs = new QTabWidget(outer_shell);
    tabs->setObjectName("tabs");
    controls_tab = new ControlsPage(tabs);
    logs_tab = new LogsPage(tabs);
    settings_tab = new SettingsPage(theme_name, startup_animation, tabs);
    tabs->addTab(controls_tab, "Controls");
    tabs->addTab(logs_tab, "Debug Log");
    tabs->addTab(settings_tab, "Settings");
    tabs->setCurrentIndex(0);
    shell_layout->addWidget(tabs, 1);
    // Connected only now, so that adding the pages plays no fade.
    connect(tabs, &QTabWidget::currentChanged, this, &App::_animate_current_tab);

    auto* bottom_row = new QHBoxLayout();
    bottom_row->addStretch();
    resize_grip = new QSizeGrip(outer_shell);
    resize_grip->setObjectName("resizeGrip");
    bottom_row->addWidget(resize_grip);
    shell_layout->addLayout(bottom_row);

    // Drawn from a cached image under the shell, not as an effect on it: an effect blurs the whole
    // window again for every repaint of any child (each toggle's button and status row, each
    // Debug Log line).
    new ShellShadow(outer_shell, 26, Qt::black, QPointF(0, 6));

    _build_controls_tab();
    _build_logs_tab();
    _build_settings_tab();
}

void App::_build_logs_tab() {
    log_box = logs_tab->log_box();
    _clear_btn = logs_tab->clear_button();
    connect(logs_tab, &LogsPage::clear_clicked, this, [this]() { _clear_log(); });
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _title_bar && _title_bar) {
        if (event->type() == QEvent::MouseButtonPress) {
            _title_mouse_press(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            _title_mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::_title_mouse_press(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        drag_origin = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void App::_title_mouse_move(QMouseEvent* event) {
    if (drag_origin && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *drag_origin);
    }
}

void App::_create_tray_icon() {
    if (tray_icon) {
        return;
    }
    const QIcon icon = windowIcon();
    tray_icon = new QSystemTrayIcon(icon, this);
    // The menu is parented to the window: the tray icon does not own it.
    auto* menu = new QMenu(this);
    auto* restore_action = new QAction("Restore", this);
    connect(restore_action, &QAction::triggered, this, [this]() { _restore_from_tray(); });
    auto* quit_action = new QAction("Quit", this);
    connect(quit_action, &QAction::triggered, this, [this]() { _on_close(); });
    menu->addAction(restore_action);
    menu->addAction(quit_action);
    tray_icon->setContextMenu(menu);
    connect(tray_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            _restore_from_tray();
        }
    });
    tray_icon->show();
}

void App::_minimize_to_tray() {
    _create_tray_icon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
    } else {
        // No notification area: a hidden window could never be brought back, so it goes to the
        // task bar instead. The tray icon still appears should a notification area start later.
        showMinimized();
    }
}

void App::_restore_from_tray() {
    showNormal();
    raise();
    activateWindow();
}

// The window's close stops the engine and the listener and takes the tray icon away.
void App::_on_close() { close(); }

void App::closeEvent(QCloseEvent* event) {
    _controller->stop();
    _hotkey_handler->stop_listener();
    if (tray_icon) {
        tray_icon->hide();
    }
    event->accept();
    _closed = true;
    // Qt ends the event loop when the last visible window closes. A window hidden in the tray is
    // not visible, so its close ("Quit" in the tray menu, a termination signal) would leave the
    // program running without a window: end the loop here. Does nothing while no loop runs.
    if (isHidden()) {
        qt_app->quit();
    }
}

// --- the Controls page: applying the settings and turning the engine on and off

void App::_build_controls_tab() {
    err_form = controls_tab->form_error();
    direction_group = controls_tab->direction_group();
    hotkey_edit = controls_tab->hotkey_edit();
    hotkey_capture_btn = controls_tab->hotkey_capture_button();
    err_hotkey = controls_tab->hotkey_error();
    apply_btn = controls_tab->apply_button();
    toggle_btn = controls_tab->toggle_button();
    _settings_form = &controls_tab->form();
    _settings_form->fill(config());
    _button_hotkey_text = hotkey_edit->text();
    toggle_btn->setText(_toggle_button_text(false));

    connect(controls_tab, &ControlsPage::capture_clicked, _hotkey_handler,
            &HotkeyHandler::_toggle_hotkey_capture);
    // A click reports field problems in the boxes as well as in the labels, as a toggle does: the
    // user who pressed the button is looking at the window and expects an answer.
    connect(controls_tab, &ControlsPage::apply_clicked, this, [this]() { apply_settings(); });
    connect(controls_tab, &ControlsPage::toggle_clicked, this, [this]() { toggle(); });
}

SettingsDraft App::_parse_config_from_ui() const {
    SettingsDraft draft = _settings_form->draft(config());
    // The Settings tab's two values.
    draft.values.theme = theme_name.toStdString();
    draft.values.startup_animation = startup_anim_check->isChecked();
    return draft;
}

bool App::apply_settings(bool show_error, bool write_log) {
    // The labels of an earlier check go, also when the store fails.
    _settings_form->_clear_validation_errors();
    return _show_apply_outcome(_controller->apply_settings(_parse_config_from_ui()), show_error, write_log);
}

bool App::_show_apply_outcome(const ApplyOutcome& outcome, bool show_error, bool write_log) {
    _settings_form->show_messages(outcome.checked.messages);
    if (!outcome.checked.passed()) {
        if (show_error) {
            QMessageBox::warning(this, "Invalid Input", "Please fix highlighted fields");
        }
        return false;
    }
    if (outcome.failure) {
        if (show_error) {
            QMessageBox::critical(this, "Apply Settings Failed", QString::fromStdString(*outcome.failure));
        }
        return false;
    }
    _show_applied(write_log);
    return true;
}

void App::_apply_stored_settings() {
    try {
        const CheckedSettings checked = _controller->apply_stored();
        _settings_form->show_messages(checked.messages);
        if (checked.passed()) {
            _show_applied(false);
        }
    } catch (...) {
        log_exception("Failed to apply settings");
    }
}

void App::_show_applied(bool write_log) {
    _button_hotkey_text = hotkey_edit->text();
    toggle_btn->setText(_toggle_button_text(_controller->running()));
    _animate_settings_feedback();
    if (write_log) {
        _queue_log("Settings applied");
    }
}

QString App::_toggle_button_text(bool running) const {
    return _toggle_button_text(hotkey_edit->text(), running);
}

QString App::_toggle_button_text(const QString& hotkey, bool running) {
    QString result = QStringLiteral("Start / Stop  [") + hotkey + QStringLiteral(" or F8]");
    if (running) {
        result += QStringLiteral("  (ON)");
    }
    return result;
}

void App::_show_engine_state(bool is_on) {
    toggle_btn->setText(_toggle_button_text(_button_hotkey_text, is_on));
    if (_engine_on != is_on) {
        _engine_on = is_on;
        _restyle(toggle_btn);
        emit engine_on_changed(is_on);
    }
    _apply_status_ui(is_on);
}

void App::toggle() {
    // Appending to the Debug Log pane and starting the settings flash cost more than half a
    // millisecond; they come right after the engine has started (or stopped), in their order.
    struct Held {
        App& app;
        explicit Held(App& a) : app(a) { app._hold_feedback(); }
        ~Held() { app._release_feedback(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    };
    std::optional<bool> is_on;
    {
        const Held held(*this);
        _settings_form->_clear_validation_errors();
        const ToggleOutcome outcome = _controller->toggle(_parse_config_from_ui());
        _show_apply_outcome(outcome.settings, true, false);
        is_on = outcome.running;
    }
    if (is_on) _show_engine_state(*is_on);
}

void App::_on_worker_ended() {
    // The worker ended on an error: show the engine off, as a toggle that stops it would. A
    // toggle may already have started a new worker by the time this arrives, so ask the engine.
    // The button keeps naming the hotkey of the last apply: a combo captured since then is in
    // the field but neither applied nor saved.
    _show_engine_state(_controller->running());
}

// --- the Settings page, the two themes and the animations

void App::_build_settings_tab() {
    theme_combo = settings_tab->theme_combo();
    startup_anim_check = settings_tab->startup_animation_check();
    _tray_note = settings_tab->tray_note();
    _update_tray_note();
    // The theme changes first, then the flash starts.
    connect(settings_tab, &SettingsPage::theme_chosen, this, [this](const QString& name) {
        _apply_theme(name);
        _animate_settings_feedback();
    });
    connect(settings_tab, &SettingsPage::startup_animation_changed, this,
            [this]() { _animate_settings_feedback(); });
    connect(tabs, &QTabWidget::currentChanged, this, [this](int) { _update_tray_note(); });
}

void App::_apply_theme(const QString& name) {
    theme_name = qstring_from_utf8(known_theme(name.toStdString()));
    qt_app->setStyleSheet(theme_name == QStringLiteral("light") ? LIGHT_STYLE : DARK_STYLE);
    // The sheet decides the fonts and paddings, and with them how much room the pages need.
    _fit_minimum_size();
}

void App::_update_tray_note() {
    // "-" hides to the tray only where a notification area can bring the window back; elsewhere
    // it minimises (see _minimize_to_tray). A tray host may come or go while the program runs.
    const QString first_line = QSystemTrayIcon::isSystemTrayAvailable()
                                   ? QStringLiteral("Minimize sends app to tray.")
                                   : QStringLiteral("Minimize sends app to the taskbar.");
    const QString text = first_line + QStringLiteral("\nClose stops clicker immediately.");
    if (_tray_note->text() != text) {
        const bool first = _tray_note->text().isEmpty();
        _tray_note->setText(text);
        if (!first) {
            _fit_minimum_size();
        }
    }
}

void App::_animate_current_tab(int /*index*/) {
    QWidget* page = tabs->currentWidget();
    if (!page) {
        return;
    }
    _tab_fade_anim = fade_page(page, this, "tabFade", 220, 0.15, QEasingCurve::OutCubic);
}

void App::_animate_settings_feedback() {
    if (_feedback_held) {
        _held_flash = true;
        return;
    }
    _settings_flash_anim = fade_page(settings_tab, this, "settingsFlash", 180, 0.8, QEasingCurve::OutQuad);
}

void App::_play_startup_animation() {
    setWindowOpacity(0.0);
    anim = new QPropertyAnimation(this, "windowOpacity", this);
    anim->setObjectName("startupFade");
    anim->setDuration(320);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start();
}

// --- the global hotkeys: the hotkey row shows what the HotkeyHandler reports, and a captured
// combo goes to the controller, whose hotkey the handler matches

void App::_start_hotkey_listener() {
    // Emitted on the listener's thread, delivered queued here.
    connect(_hotkey_handler, &HotkeyHandler::hotkey_captured, this, &App::_apply_captured_hotkey_ui);
    connect(_hotkey_handler, &HotkeyHandler::listener_notice, this, &App::_append_log_ui);
    connect(_hotkey_handler, &HotkeyHandler::capture_changed, this, &App::_show_hotkey_capture);

    _hotkey_handler->start(this);
}

void App::_apply_captured_hotkey_ui(const QString& combo) {
    // Matched from the next press on; the settings take it at the next apply.
    _controller->take_captured_hotkey(combo.toStdString());
    hotkey_edit->setText(combo);
    _hotkey_handler->end_capture();
}

void App::_show_hotkey_capture(bool listening) {
    if (listening) {
        hotkey_capture_btn->setText("Listening...");
        err_hotkey->setText("Press desired key/combo");
    } else {
        hotkey_capture_btn->setText("Press a key now");
        err_hotkey->setText(QString());
        _settings_form->clear_hotkey_mark();
    }
}

}  // namespace vorselplimm
