#pragma once
// The Controls tab's fields as a ClickerConfig: filled from a record, read back with the checks
// that keep an unusable value out of the engine and the settings file. A check that fails puts
// its message in the label under the fields it covers and marks its field: the field's "invalid"
// property, which both theme sheets draw, is true exactly for the fields that failed the latest
// reading.
#include <string>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/config.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorselplimm {

class SettingsForm {
public:
    // The widgets the form reads and writes; they belong to the window that shows them.
    struct Fields {
        QLineEdit* attack_edit = nullptr;
        QLineEdit* eat_interval_edit = nullptr;
        QLineEdit* eat_duration_edit = nullptr;
        QLineEdit* look_away_edit = nullptr;
        QLabel* err_form = nullptr;
        // In DIRECTIONS order, each with its direction's name.
        std::vector<std::pair<std::string, QPushButton*>> direction_buttons;
        QLineEdit* hotkey_edit = nullptr;
        QLabel* err_hotkey = nullptr;
    };

    explicit SettingsForm(Fields fields);

    // The fields show `cfg`: the intervals in the settings file's notation, the direction checked.
    void fill(const ClickerConfig& cfg);

    // The record the fields stand for. What they do not show (the settle time, the theme, the
    // startup animation) comes from `base`. Every check runs, each failure marks its label, and
    // then the read fails with ValidationError("Please fix highlighted fields").
    ClickerConfig _parse_config_from_ui(const ClickerConfig& base);

    void _set_direction(const std::string& direction);
    std::string _get_direction() const;
    // Empties both labels and takes every field's mark away.
    void _clear_validation_errors();
    // The hotkey's message has gone (a capture ended): its mark goes with it.
    void _clear_hotkey_mark();

    // The field's trimmed text as a number greater than `min_value`; not-a-number and positive
    // infinity pass. Throws ValidationError naming `name`.
    static double _validate_float(const QLineEdit* widget, const std::string& name, double min_value);
    // The field's trimmed text truncated toward zero to a whole number of at least zero. Throws
    // ValidationError naming `name`.
    static int _validate_non_negative_int(const QLineEdit* widget, const std::string& name);

private:
    Fields _fields;
};

}  // namespace vorselplimm
