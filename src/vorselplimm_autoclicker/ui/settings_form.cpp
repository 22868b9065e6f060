#include "vorselplimm_autoclicker/ui/settings_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>

#include <optional>

#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/text.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {

constexpr const char* FALLBACK_DIRECTION = "right";

std::optional<double> read_number(const QLineEdit* widget) {
    return text::parse_number_text(text::trim(widget->text().toStdString()));
}

// The sheets draw the mark by a property that Qt does not watch: the field is styled again.
void mark(QLineEdit* field, bool failed) {
    if (field->property("invalid").toBool() == failed) return;
    field->setProperty("invalid", failed);
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

}  // namespace

SettingsForm::SettingsForm(Fields fields) : _fields(std::move(fields)) {}

void SettingsForm::fill(const ClickerConfig& cfg) {
    _fields.attack_edit->setText(qstring_from_utf8(text::shortest_double_text(cfg.attack_interval)));
    _fields.eat_interval_edit->setText(qstring_from_utf8(text::shortest_double_text(cfg.eat_interval)));
    _fields.eat_duration_edit->setText(qstring_from_utf8(text::shortest_double_text(cfg.eat_duration)));
    _fields.look_away_edit->setText(QString::number(cfg.look_away_pixels));
    _set_direction(cfg.look_direction);
    _fields.hotkey_edit->setText(qstring_from_utf8(cfg.hotkey));
}

void SettingsForm::_set_direction(const std::string& direction) {
    for (const auto& [name, button] : _fields.direction_buttons) {
        if (name == direction) {
            button->setChecked(true);
            return;
        }
    }
    for (const auto& [name, button] : _fields.direction_buttons) {
        if (name == FALLBACK_DIRECTION) {
            button->setChecked(true);
            return;
        }
    }
}

std::string SettingsForm::_get_direction() const {
    for (const auto& [name, button] : _fields.direction_buttons) {
        if (button->isChecked()) return name;
    }
    return FALLBACK_DIRECTION;
}

double SettingsForm::_validate_float(const QLineEdit* widget, const std::string& name, double min_value) {
    const std::optional<double> value = read_number(widget);
    if (!value) {
        throw ValidationError(name + " must be numeric");
    }
    if (*value <= min_value) {
        throw ValidationError(name + " must be greater than " + text::shortest_double_text(min_value));
    }
    return *value;
}

int SettingsForm::_validate_non_negative_int(const QLineEdit* widget, const std::string& name) {
    const std::optional<double> value = read_number(widget);
    const std::optional<int> whole = value ? truncated_int(*value) : std::nullopt;
    if (!whole) {
        throw ValidationError(name + " must be numeric");
    }
    if (*whole < 0) {
        throw ValidationError(name + " must be >= 0");
    }
    return *whole;
}

void SettingsForm::_clear_validation_errors() {
    _fields.err_form->setText(QString());
    _fields.err_hotkey->setText(QString());
    for (QLineEdit* field : {_fields.attack_edit, _fields.eat_interval_edit, _fields.eat_duration_edit,
                             _fields.look_away_edit, _fields.hotkey_edit})
        mark(field, false);
}

void SettingsForm::_clear_hotkey_mark() { mark(_fields.hotkey_edit, false); }

ClickerConfig SettingsForm::_parse_config_from_ui(const ClickerConfig& base) {
    _clear_validation_errors();
    bool failed = false;
    ClickerConfig cfg = base;

    // Every check runs and marks its field when it fails; the label shows the last failure of the
    // fields it covers.
    auto number_check = [&](QLineEdit* field, auto&& check) {
        try {
            check();
        } catch (const ValidationError& e) {
            _fields.err_form->setText(QString::fromStdString(e.what()));
            mark(field, true);
            failed = true;
        }
    };
    number_check(_fields.attack_edit,
                 [&] { cfg.attack_interval = _validate_float(_fields.attack_edit, "Attack interval", 0.0); });
    number_check(_fields.eat_interval_edit,
                 [&] { cfg.eat_interval = _validate_float(_fields.eat_interval_edit, "Eat interval", 0.0); });
    number_check(_fields.eat_duration_edit,
                 [&] { cfg.eat_duration = _validate_float(_fields.eat_duration_edit, "Eat duration", 0.0); });
    number_check(_fields.look_away_edit, [&] {
        cfg.look_away_pixels = _validate_non_negative_int(_fields.look_away_edit, "Look move units");
    });

    try {
        cfg.hotkey = hotkeys::_validate_hotkey(_fields.hotkey_edit->text().toStdString());
    } catch (const ValidationError& e) {
        _fields.err_hotkey->setText(QString::fromStdString(e.what()));
        mark(_fields.hotkey_edit, true);
        failed = true;
    }

    if (failed) {
        throw ValidationError("Please fix highlighted fields");
    }
    cfg.look_direction = _get_direction();
    return cfg;
}

}  // namespace vorselplimm
