#pragma once
// The Controls tab's fields and the settings they show: filled from a record, read back as a
// draft (the line edits' texts, the checked direction, the hotkey text), and showing what the
// draft's check said. A failed check puts its message in the label under the fields it covers and
// marks its field: the field's "invalid" property, which both theme sheets draw, is true exactly
// for the fields that failed the latest check shown.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorselplimm {

// A setting the Controls page edits in a line edit of its own, in the page's order.
struct SettingField {
    std::string_view key;          // its row in SETTINGS
    std::string_view label;        // the form row's label
    std::string_view object_name;  // the widget's object name, by which the tests find it
    std::string_view tool_tip = {};
};

inline constexpr auto SETTING_FIELDS = std::to_array<SettingField>({
    {"attack_interval", "Attack Interval (sec)", "attackEdit"},
    {"eat_interval", "Eat Every (sec)", "eatIntervalEdit"},
    {"eat_duration", "Eat Duration (sec)", "eatDurationEdit"},
    {"look_away_pixels", "Look Move Units (px)", "lookAwayEdit",
     "How far the view turns before eating, in pixels of mouse movement. A diagonal "
     "direction turns this far on each axis; \u2022 does not turn."},
});

class SettingsForm {
public:
    // The widgets the form reads and writes; they belong to the window that shows them.
    struct Fields {
        // A line edit for each of SETTING_FIELDS, in its order.
        std::vector<std::pair<const Setting*, QLineEdit*>> edits;
        // The label under the line edits: the message of the last of them that failed.
        QLabel* err_form = nullptr;
        // In DIRECTIONS order, each with its direction's name.
        std::vector<std::pair<std::string, QPushButton*>> direction_buttons;
        QLineEdit* hotkey_edit = nullptr;
        QLabel* err_hotkey = nullptr;
    };

    explicit SettingsForm(Fields fields);

    // The fields show `cfg`: the numbers in the settings file's notation, the direction checked.
    void fill(const ClickerConfig& cfg);

    // What the fields stand for, over `base` for what they do not show (the settle time, the
    // theme, the startup animation).
    SettingsDraft draft(const ClickerConfig& base) const;

    // Shows a check's messages, each in its field's label with its field marked; every other
    // label is empty and every other mark gone.
    void show_messages(const std::vector<SettingMessage>& messages);

    void _set_direction(const std::string& direction);
    std::string _get_direction() const;
    // Empties both labels and takes every field's mark away.
    void _clear_validation_errors();
    // The hotkey's message has gone (a capture ended): its mark goes with it.
    void clear_hotkey_mark();

private:
    Fields _fields;
};

}  // namespace vorselplimm
