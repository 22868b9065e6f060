#pragma once
// The window's global hotkeys: the system-wide key listener and what its reports mean (held
// modifiers, capturing a new combo, the debounce, the F8 fallback), and the application-wide key
// filter that keeps a key the listener acts on from acting a second time on a widget. The handler
// touches no widget of the window; it emits what the window acts on.
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/platform/keyboard.h"

class QKeyEvent;
class QWidget;

namespace vorselplimm {

class HotkeyHandler : public QObject {
    Q_OBJECT
public:
    using ListenerFactory = std::function<std::unique_ptr<platform::KeyboardListener>(platform::KeyCallback,
                                                                                      platform::KeyCallback)>;

    static constexpr auto FALLBACK_HOTKEY = hotkeys::FALLBACK_HOTKEY;

    // `monotonic_now`: seconds on a monotonic clock whose zero lies before the program started.
    // `hotkey`: the hotkey that presses are compared with, asked on the listener's thread for
    // each press and on the GUI thread by the key filter.
    HotkeyHandler(ListenerFactory make_listener, std::function<double()> monotonic_now,
                  std::function<hotkeys::Hotkey()> hotkey, QObject* parent);
    ~HotkeyHandler() override;

    // GUI thread, once: creates and starts the listener, then filters the key events of the
    // application for those of `window`'s widgets. A listener that cannot be made or started
    // throws.
    void start(QWidget* window);
    // GUI thread: ends the listener's reports and waits for its thread; again does nothing.
    void stop_listener();
    // GUI thread: no key event passes the filter any more, and the listener is stopped.
    void stop();

    // Whether the next key with a name becomes the hotkey; any thread.
    bool capturing() const { return capture_mode.load(); }
    // State of the listener thread, to be read while no report is being handled.
    hotkeys::Modifiers held_modifiers() const { return pressed_modifiers; }
    double last_toggle_time() const { return last_hotkey_time; }

public slots:
    // GUI thread: turns capture on, or off again (a cancel).
    void _toggle_hotkey_capture();
    // GUI thread: the window has shown the combo that ended a capture.
    void end_capture();

signals:
    // From the listener thread: a press of the hotkey or of F8 asks to toggle the engine.
    void toggle_request();
    // From the listener thread: a capture ended with this combo.
    void hotkey_captured(const QString& combo);
    // GUI thread: capture was turned on or off.
    void capture_changed(bool listening);
    // From the listener thread: a line of the listener's own upkeep (never what was typed),
    // already in the process log.
    void listener_notice(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Listener thread: the two callbacks of the listener. They touch no widget, never wait for
    // the GUI thread (every signal they emit is queued) and never log or keep what was typed.
    void on_press(const platform::KeyEvent& key);
    void on_release(const platform::KeyEvent& key);
    // GUI thread: true when a key event of the window's widgets is one the listener acts on;
    // such events are not delivered.
    bool _key_taken_by_listener(QWidget* receiver, QKeyEvent* event);

    ListenerFactory _make_listener;
    std::function<double()> _monotonic_now;
    std::function<hotkeys::Hotkey()> _hotkey;
    QWidget* _window = nullptr;
    bool _filtering = false;

    double last_hotkey_time = 0.0;  // listener thread only
    std::atomic<bool> capture_mode{false};
    hotkeys::Modifiers pressed_modifiers;  // listener thread only
    // GUI thread: whether the window shows a capture in progress, and the keys whose press was
    // kept from the window's widgets (so is their release).
    bool _capture_shown = false;
    std::set<int> _keys_taken;

    std::unique_ptr<platform::KeyboardListener> listener;
};

}  // namespace vorselplimm
