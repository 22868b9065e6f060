/*
 * Carries settings between a ClickerConfig and the line edits, direction buttons and labels handed
 * over in Fields. fill writes a record into them, draft reads them back without judging the texts,
 * and show_messages displays what a check of such a draft reported. Each round of messages first
 * clears the previous one, so marks don't pile up.
 */
#include "vorselplimm_autoclicker/ui/settings_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {

// The sheets draw the mark by a property that Qt does not watch: the field is styled again.
void mark(QLineEdit* field, bool failed) {
    // A property that was never set reads as false, so clearing an unmarked field stops here and
    // skips the restyling.
    if (field->property("invalid").toBool() == failed) return;
    field->setProperty("invalid", failed);
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

}  // namespace

SettingsForm::SettingsForm(Fields fields) : _fields(std::move(fields)) {}

void SettingsForm::fill(const ClickerConfig& cfg) {
    for (const auto& [setting, edit] : _fields.edits)
        edit->setText(qstring_from_utf8(setting_field_text(*setting, cfg)));
    _set_direction(cfg.look_direction);
    _fields.hotkey_edit->setText(qstring_from_utf8(cfg.hotkey));
}

SettingsDraft SettingsForm::draft(const ClickerConfig& base) const {
    // The copy of base supplies whatever the form doesn't show; the line edits' texts travel
    // unparsed beside it, each under its setting's key.
    SettingsDraft draft{base, {}};
    for (const auto& [setting, edit] : _fields.edits)
        draft.texts.emplace_back(setting->key, edit->text().toStdString());
    draft.values.look_direction = _get_direction();
    draft.values.hotkey = _fields.hotkey_edit->text().toStdString();
    return draft;
}

void SettingsForm::show_messages(const std::vector<SettingMessage>& messages) {
    _clear_validation_errors();
    // Settings are matched by address, not by key, so a message must point to the same Setting
    // object as the form's entry, or it is shown nowhere.
    const Setting* hotkey = &setting_of(&ClickerConfig::hotkey);
    for (const SettingMessage& m : messages) {
        if (m.setting == hotkey) {
            _fields.err_hotkey->setText(QString::fromStdString(m.message));
            mark(_fields.hotkey_edit, true);
            continue;
        }
        for (const auto& [setting, edit] : _fields.edits) {
            if (setting != m.setting) continue;
            // The line edits share this label: if two of them fail, both are marked but only the
            // later message in the list stays readable.
            _fields.err_form->setText(QString::fromStdString(m.message));
            mark(edit, true);
        }
    }
}

void SettingsForm::_set_direction(const std::string& direction) {
    // If no button bears the resulting name, the buttons keep their present state.
    const std::string_view name = grid_direction(direction);
    for (const auto& [button_name, button] : _fields.direction_buttons) {
        if (button_name == name) {
            button->setChecked(true);
            return;
        }
    }
}

std::string SettingsForm::_get_direction() const {
    for (const auto& [name, button] : _fields.direction_buttons) {
        if (button->isChecked()) return name;
    }
    return std::string(FALLBACK_DIRECTION);
}

void SettingsForm::_clear_validation_errors() {
    _fields.err_form->setText(QString());
    _fields.err_hotkey->setText(QString());
    for (const auto& [setting, edit] : _fields.edits) mark(edit, false);
    mark(_fields.hotkey_edit, false);
}

void SettingsForm::clear_hotkey_mark() { mark(_fields.hotkey_edit, false); }

}  // namespace vorselplimm
