// The global hotkeys: held modifiers, capturing a new combo, the debounce and the F8 fallback on
// the listener's thread, and the key filter on the GUI thread.
#include "vorselplimm_autoclicker/ui/hotkey_handler.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <stdexcept>
#include <utility>

#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {
// Presses closer than this to the last toggle are ignored, so a held hotkey toggles at a pace a
// user can follow instead of at the keyboard's repeat rate.
constexpr double HOTKEY_DEBOUNCE_SECONDS = 0.25;

// The report the listener gives for the same key, as far as matching needs it: the named keys of
// the hotkey grammar by name, every other key by what it typed.
platform::KeyEvent key_report(const QKeyEvent& event) {
    using platform::NamedKey;
    const int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return platform::KeyEvent::named_key(
            static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (key - Qt::Key_F1)));
    }
    switch (key) {
        case Qt::Key_Escape: return platform::KeyEvent::named_key(NamedKey::Esc);
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return platform::KeyEvent::named_key(NamedKey::Tab);
        case Qt::Key_Space: return platform::KeyEvent::named_key(NamedKey::Space);
        case Qt::Key_Return:
        case Qt::Key_Enter: return platform::KeyEvent::named_key(NamedKey::Enter);
        case Qt::Key_CapsLock: return platform::KeyEvent::named_key(NamedKey::CapsLock);
        default: break;
    }
    if (!event.text().isEmpty()) {
        return platform::KeyEvent::ordinary(event.text().toStdString());
    }
    return platform::KeyEvent::named_key(NamedKey::Other);
}

hotkeys::Modifiers held_by(Qt::KeyboardModifiers modifiers) {
    hotkeys::Modifiers held;
    if (modifiers & Qt::ControlModifier) held.add(hotkeys::Modifier::Ctrl);
    if (modifiers & Qt::AltModifier) held.add(hotkeys::Modifier::Alt);
    if (modifiers & Qt::ShiftModifier) held.add(hotkeys::Modifier::Shift);
    return held;
}

bool is_modifier_key(int key) {
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return true;
        default: return false;
    }
}

// Widgets in which a key types text: what the user types there stays theirs.
bool takes_text(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

HotkeyHandler::HotkeyHandler(ListenerFactory make_listener, std::function<double()> monotonic_now,
                             std::function<hotkeys::Hotkey()> hotkey, QObject* parent)
    : QObject(parent),
      _make_listener(std::move(make_listener)),
      _monotonic_now(std::move(monotonic_now)),
      _hotkey(std::move(hotkey)) {}

HotkeyHandler::~HotkeyHandler() { stop(); }

void HotkeyHandler::start(QWidget* window) {
    _window = window;
    listener = _make_listener([this](const platform::KeyEvent& key) { on_press(key); },
                              [this](const platform::KeyEvent& key) { on_release(key); });
    if (!listener) {
        throw std::runtime_error("The global keyboard listener could not be created");
    }
    // The listener's upkeep (a hook the system removed and the listener put back) goes to the
    // process log and the Debug Log; like the key reports it comes from the listener's thread.
    listener->set_notice_callback([this](const std::string& line) {
        log_info(line);
        emit listener_notice(QString::fromStdString(line));
    });
    listener->start();
    QCoreApplication::instance()->installEventFilter(this);
    _filtering = true;
}

void HotkeyHandler::stop_listener() {
    if (listener) {
        listener->stop();
    }
}

void HotkeyHandler::stop() {
    if (_filtering) {
        _filtering = false;
        if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    }
    stop_listener();
}

// Sees every key event of the application before its receiver does.
bool HotkeyHandler::eventFilter(QObject* watched, QEvent* event) {
    if (_filtering && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        watched->isWidgetType()) {
        return _key_taken_by_listener(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
    }
    return false;
}

bool HotkeyHandler::_key_taken_by_listener(QWidget* receiver, QKeyEvent* event) {
    // The global listener hears the keys typed into this window too. A key it acts on (the
    // hotkey, or the key that finishes a capture) must not act a second time on the focused
    // widget: a push button clicks on the release of Space, so with the hotkey "space" one press
    // would toggle twice, and a captured Space would click the capture button and start a new
    // capture. Such a press and its release are kept from the window's widgets. Decided here from
    // the event alone, not from what the listener thread did, which may not have happened yet.
    const int key = event->key();
    if (event->type() == QEvent::KeyRelease) {
        // Wherever it arrives: the press may have opened a box that has the focus now.
        const auto taken = _keys_taken.find(key);
        if (taken == _keys_taken.end()) {
            return false;
        }
        if (!event->isAutoRepeat()) {
            _keys_taken.erase(taken);
        }
        return true;
    }
    if (receiver->window() != _window || is_modifier_key(key)) {
        // A press that is let through makes any release still waiting for this key stale.
        _keys_taken.erase(key);
        return false;
    }
    // While a capture is on, or has been made on the listener thread and not yet shown here,
    // every key is for the capture.
    bool take = capture_mode.load() || _capture_shown;
    if (!take && !takes_text(receiver)) {
        const platform::KeyEvent report = key_report(*event);
        // A combo just captured matches from its capture on.
        take = report.is(FALLBACK_HOTKEY) ||
               hotkeys::_matches_configured_hotkey(report, _hotkey(), held_by(event->modifiers()));
    }
    if (take) {
        _keys_taken.insert(key);
    } else {
        _keys_taken.erase(key);
    }
    return take;
}

void HotkeyHandler::on_press(const platform::KeyEvent& key) {
    try {
        if (auto modifier = hotkeys::modifier_of(key)) {
            pressed_modifiers.add(*modifier);
            return;
        }

        if (capture_mode.load()) {
            std::string combo = hotkeys::_format_combo(key, pressed_modifiers);
            if (!combo.empty()) {
                // Off here, not on the GUI thread, so that a second press arriving before the GUI
                // thread has shown the capture is matched rather than captured again.
                capture_mode.store(false);
                emit hotkey_captured(qstring_from_utf8(combo));
            }
            return;
        }

        const double now = _monotonic_now();
        if (now - last_hotkey_time < HOTKEY_DEBOUNCE_SECONDS) {
            return;
        }

        if (key.is(FALLBACK_HOTKEY) ||
            hotkeys::_matches_configured_hotkey(key, _hotkey(), pressed_modifiers)) {
            last_hotkey_time = now;
            emit toggle_request();
        }
    } catch (...) {
        // The press is dropped; the listener goes on with the next report. The log line carries
        // the failure and its origin, never the key.
        try {
            log_exception("Hotkey listener error");
        } catch (...) {
        }
    }
}

void HotkeyHandler::on_release(const platform::KeyEvent& key) {
    if (auto modifier = hotkeys::modifier_of(key)) {
        pressed_modifiers.remove(*modifier);
    }
}

void HotkeyHandler::_toggle_hotkey_capture() {
    // One atomic flip: the listener thread may turn capture off at the same moment.
    bool was_on = capture_mode.load();
    while (!capture_mode.compare_exchange_weak(was_on, !was_on)) {
    }
    _capture_shown = !was_on;
    emit capture_changed(!was_on);
}

void HotkeyHandler::end_capture() {
    capture_mode.store(false);
    _capture_shown = false;
    emit capture_changed(false);
}

}  // namespace vorselplimm
