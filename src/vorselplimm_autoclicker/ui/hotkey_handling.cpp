// The window's side of the global hotkeys: the hotkey row shows what the HotkeyHandler reports,
// and a captured combo goes to the controller, whose hotkey the handler matches.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "vorselplimm_autoclicker/ui/app.h"

namespace vorselplimm {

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
        _settings_form->_clear_hotkey_mark();
    }
}

}  // namespace vorselplimm
