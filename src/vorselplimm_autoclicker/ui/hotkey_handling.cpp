// The window's side of the global hotkeys: the hotkey row shows what the HotkeyHandler reports,
// and the handler follows the row's text.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "vorselplimm_autoclicker/ui/app.h"

namespace vorselplimm {

void App::_start_hotkey_listener() {
    // Emitted on the listener's thread, delivered queued here.
    connect(hotkey_handler, &HotkeyHandler::hotkey_captured, this, &App::_apply_captured_hotkey_ui);
    connect(hotkey_handler, &HotkeyHandler::listener_notice, this, &App::_append_log_ui);
    connect(hotkey_handler, &HotkeyHandler::capture_changed, this, &App::_show_hotkey_capture);

    hotkey_handler->set_hotkey_text(hotkey_edit->text());
    connect(hotkey_edit, &QLineEdit::textChanged, hotkey_handler, &HotkeyHandler::set_hotkey_text);

    hotkey_handler->start(this);
}

void App::_apply_captured_hotkey_ui(const QString& combo) {
    // The edit's change reaches the handler at once, so the combo matches from the next press on.
    hotkey_edit->setText(combo);
    hotkey_handler->end_capture();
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
