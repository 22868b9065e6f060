// The window's part of the global hotkeys: held modifiers, capturing a new combo, the debounce and
// the F8 fallback. on_press and on_release run on the listener's thread: they touch no widget, never
// wait for the GUI thread (both signals are queued) and never log or keep what was typed.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/ui/app.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {
// Presses closer than this to the last toggle are ignored, so a held hotkey toggles at a pace a
// user can follow instead of at the keyboard's repeat rate.
constexpr double HOTKEY_DEBOUNCE_SECONDS = 0.25;
}  // namespace

void App::_start_hotkey_listener() {
    connect(bridge.get(), &Bridge::hotkey_captured, this, &App::_apply_captured_hotkey_ui);

    {
        std::lock_guard lock(listener_hotkey_lock);
        listener_hotkey_text = hotkey_edit->text().toStdString();
    }
    connect(hotkey_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        std::string copy = text.toStdString();
        std::lock_guard lock(listener_hotkey_lock);
        listener_hotkey_text = std::move(copy);
    });

    listener = platform.make_listener([this](const platform::KeyEvent& key) { on_press(key); },
                                      [this](const platform::KeyEvent& key) { on_release(key); });
    if (!listener) {
        throw std::runtime_error("The global keyboard listener could not be created");
    }
    listener->start();
}

std::string App::_listener_hotkey_text_copy() const {
    std::lock_guard lock(listener_hotkey_lock);
    return listener_hotkey_text;
}

void App::on_press(const platform::KeyEvent& key) {
    try {
        if (auto token = hotkeys::modifier_token(key)) {
            pressed_modifiers.emplace(std::string(*token));
            return;
        }

        if (capture_mode.load()) {
            std::string combo = hotkeys::_format_combo(key, pressed_modifiers);
            if (!combo.empty()) {
                // Off here, not on the GUI thread, so that a second press arriving before the GUI
                // thread has shown the capture is matched rather than captured again.
                capture_mode.store(false);
                emit bridge->hotkey_captured(qstring_from_utf8(combo));
            }
            return;
        }

        const double now = platform.monotonic_now();
        if (now - last_hotkey_time < HOTKEY_DEBOUNCE_SECONDS) {
            return;
        }

        if (key.is(FALLBACK_HOTKEY) ||
            hotkeys::_matches_configured_hotkey(key, _listener_hotkey_text_copy(), pressed_modifiers)) {
            last_hotkey_time = now;
            emit bridge->toggle_request();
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

void App::on_release(const platform::KeyEvent& key) {
    if (auto token = hotkeys::modifier_token(key)) {
        auto held = pressed_modifiers.find(std::string(*token));
        if (held != pressed_modifiers.end()) {
            pressed_modifiers.erase(held);
        }
    }
}

void App::_toggle_hotkey_capture() {
    // One atomic flip: the listener thread may turn capture off at the same moment.
    bool was_on = capture_mode.load();
    while (!capture_mode.compare_exchange_weak(was_on, !was_on)) {
    }
    if (!was_on) {
        hotkey_capture_btn->setText("Listening...");
        err_hotkey->setText("Press desired key/combo");
    } else {
        hotkey_capture_btn->setText("Press a key now");
        err_hotkey->setText(QString());
    }
}

void App::_apply_captured_hotkey_ui(const QString& combo) {
    hotkey_edit->setText(combo);
    capture_mode.store(false);
    hotkey_capture_btn->setText("Press a key now");
    err_hotkey->setText(QString());
}

}  // namespace vorselplimm
