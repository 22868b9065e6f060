// The Controls tab's fields read as a record, on real widgets without the window around them:
// what filling shows, the number rules, which label each failure marks, and the direction grid.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "vorselplimm_autoclicker/settings.h"
#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/ui/settings_form.h"

namespace vorselplimm::testing {
namespace {

class Form : public ::testing::Test {
protected:
    Form() {
        for (const SettingField& field : SETTING_FIELDS)
            fields.edits.emplace_back(&setting_named(field.key), new QLineEdit(&page));
        fields.err_form = new QLabel(&page);
        fields.hotkey_edit = new QLineEdit(&page);
        fields.err_hotkey = new QLabel(&page);
        group.setExclusive(true);
        for (const Direction& direction : DIRECTIONS) {
            auto* button = new QPushButton(&page);
            button->setCheckable(true);
            group.addButton(button);
            fields.direction_buttons.emplace_back(std::string(direction.name), button);
        }
        form = std::make_unique<SettingsForm>(fields);
        form->fill(ClickerConfig{});
    }

    QLineEdit* edit(const Setting& setting) const {
        for (const auto& [s, e] : fields.edits)
            if (s == &setting) return e;
        return nullptr;
    }
    template <typename T>
    QLineEdit* edit(T ClickerConfig::* member) const {
        return edit(setting_of(member));
    }
    QPushButton* button(const std::string& name) const {
        for (const auto& [n, b] : fields.direction_buttons)
            if (n == name) return b;
        return nullptr;
    }

    // The form read as the window reads it: its draft checked, the check's messages shown; a
    // draft that fails throws as the window's reading does.
    ClickerConfig read(const ClickerConfig& base) {
        const CheckedSettings checked = check_settings(form->draft(base));
        form->show_messages(checked.messages);
        if (!checked.passed()) throw ValidationError("Please fix highlighted fields");
        return checked.record;
    }

    QWidget page;
    QButtonGroup group;
    SettingsForm::Fields fields;
    std::unique_ptr<SettingsForm> form;
};

TEST_F(Form, FillShowsTheFileNotationAndReadingGivesTheRecordBack) {
    ClickerConfig cfg;
    cfg.attack_interval = 0.00001;
    cfg.eat_interval = 1e16;
    cfg.eat_duration = 3.0;
    cfg.look_away_pixels = 0;
    cfg.look_direction = "down-left";
    cfg.hotkey = "ctrl+f6";
    form->fill(cfg);
    EXPECT_EQ(edit(&ClickerConfig::attack_interval)->text().toStdString(), "1e-05");
    EXPECT_EQ(edit(&ClickerConfig::eat_interval)->text().toStdString(), "1e+16");
    EXPECT_EQ(edit(&ClickerConfig::eat_duration)->text().toStdString(), "3.0");
    EXPECT_EQ(edit(&ClickerConfig::look_away_pixels)->text().toStdString(), "0");
    EXPECT_TRUE(button("down-left")->isChecked());
    EXPECT_EQ(fields.hotkey_edit->text().toStdString(), "ctrl+f6");

    // What the form has no field for comes from the record it is read against.
    ClickerConfig base;
    base.look_away_settle_time = 0.3;
    base.theme = "light";
    base.startup_animation = false;
    ClickerConfig expected = cfg;
    expected.look_away_settle_time = 0.3;
    expected.theme = "light";
    expected.startup_animation = false;
    EXPECT_EQ(read(base), expected);
}

struct NumberCase {
    const char* attack;
    const char* look;
    const char* err_form;  // empty when the form reads
    double attack_value;   // checked when it reads; NaN compares by isnan
    int look_value;
};

TEST_F(Form, NumberFieldsReadByTheSettingsFileNumberRule) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<NumberCase> cases = {
        {" 1.5 ", "450", "", 1.5, 450},
        {"\u3000"
         "2\u00a0",
         "450", "", 2.0, 450},
        {"1_000", "1_0", "", 1000.0, 10},
        {"\u0661.\u0665", "\u0664\u0665\u0660", "", 1.5, 450},  // Arabic-Indic digits
        {"inf", "450", "", inf, 450},
        {"nan", "450", "", nan, 450},
        {"-inf", "450", "Attack interval must be greater than 0.0", 0, 0},
        {"0", "450", "Attack interval must be greater than 0.0", 0, 0},
        {"-0.0", "450", "Attack interval must be greater than 0.0", 0, 0},
        {"abc", "450", "Attack interval must be numeric", 0, 0},
        {"1,5", "450", "Attack interval must be numeric", 0, 0},
        {"0.75", "450.9", "", 0.75, 450},
        {"0.75", "-0.5", "", 0.75, 0},
        {"0.75", "2147483647", "", 0.75, 2147483647},
        {"0.75", "-1", "Look move units must be >= 0", 0, 0},
        {"0.75", "", "Look move units must be numeric", 0, 0},
        {"0.75", "inf", "Look move units must be numeric", 0, 0},
        {"0.75", "nan", "Look move units must be numeric", 0, 0},
        {"0.75", "2147483648", "Look move units must be numeric", 0, 0},
        {"0.75", "-2147483649", "Look move units must be numeric", 0, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("attack '") + c.attack + "', look '" + c.look + "'");
        edit(&ClickerConfig::attack_interval)->setText(QString::fromUtf8(c.attack));
        edit(&ClickerConfig::look_away_pixels)->setText(QString::fromUtf8(c.look));
        if (*c.err_form == '\0') {
            const ClickerConfig cfg = read(ClickerConfig{});
            if (std::isnan(c.attack_value)) {
                EXPECT_TRUE(std::isnan(cfg.attack_interval));
            } else {
                EXPECT_EQ(cfg.attack_interval, c.attack_value);
            }
            EXPECT_EQ(cfg.look_away_pixels, c.look_value);
            EXPECT_TRUE(fields.err_form->text().isEmpty());
        } else {
            EXPECT_THROW(read(ClickerConfig{}), ValidationError);
            EXPECT_EQ(fields.err_form->text().toStdString(), c.err_form);
        }
    }
}

TEST_F(Form, EveryCheckRunsEachLabelShowsItsLastFailureAndAGoodReadClearsThem) {
    edit(&ClickerConfig::attack_interval)->setText("abc");
    edit(&ClickerConfig::eat_duration)->setText("0");
    fields.hotkey_edit->setText(" ");
    try {
        read(ClickerConfig{});
        ADD_FAILURE() << "the read passed";
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(), "Please fix highlighted fields");
    }
    EXPECT_EQ(fields.err_form->text().toStdString(), "Eat duration must be greater than 0.0");
    EXPECT_EQ(fields.err_hotkey->text().toStdString(), "Hotkey cannot be empty");

    form->fill(ClickerConfig{});
    EXPECT_EQ(read(ClickerConfig{}), ClickerConfig{});
    EXPECT_TRUE(fields.err_form->text().isEmpty());
    EXPECT_TRUE(fields.err_hotkey->text().isEmpty());
}

// The "invalid" property, which both theme sheets draw, is on exactly the fields that failed the
// latest reading: each reading sets the marks anew, and clearing takes them all away.
TEST_F(Form, EachReadingMarksExactlyTheFieldsThatFailedIt) {
    const std::vector<QLineEdit*> all = {
        edit(&ClickerConfig::attack_interval), edit(&ClickerConfig::eat_interval),
        edit(&ClickerConfig::eat_duration), edit(&ClickerConfig::look_away_pixels), fields.hotkey_edit};
    const auto marks = [&] {
        std::vector<bool> out;
        for (const QLineEdit* field : all) out.push_back(field->property("invalid").toBool());
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::pair<QLineEdit*, const char*>> texts;  // on the defaults
        std::vector<bool> marked;
    } readings[] = {
        {"interval and hotkey",
         {{edit(&ClickerConfig::attack_interval), "abc"}, {fields.hotkey_edit, "meta+x"}},
         {1, 0, 0, 0, 1}},
        {"then only the distance", {{edit(&ClickerConfig::look_away_pixels), "-1"}}, {0, 0, 0, 1, 0}},
        {"then two sharing the label",
         {{edit(&ClickerConfig::eat_interval), "0"}, {edit(&ClickerConfig::eat_duration), "x"}},
         {0, 1, 1, 0, 0}},
        {"then none", {}, {0, 0, 0, 0, 0}},
    };
    for (const auto& r : readings) {
        SCOPED_TRACE(r.what);
        form->fill(ClickerConfig{});
        for (const auto& [field, text] : r.texts) field->setText(text);
        try {
            read(ClickerConfig{});
        } catch (const ValidationError&) {
        }
        EXPECT_EQ(marks(), r.marked);
    }

    edit(&ClickerConfig::attack_interval)->setText("abc");
    fields.hotkey_edit->setText("");
    EXPECT_THROW(read(ClickerConfig{}), ValidationError);
    form->clear_hotkey_mark();
    EXPECT_EQ(marks(), (std::vector<bool>{1, 0, 0, 0, 0}));
    form->_clear_validation_errors();
    EXPECT_EQ(marks(), std::vector<bool>(5, false));
}

TEST_F(Form, DirectionIsTheCheckedButtonAndAnUnknownNameChecksRight) {
    button("up-left")->click();
    EXPECT_EQ(form->_get_direction(), "up-left");
    for (const char* other : {"Up", " up", "sideways", ""}) {
        button("up")->setChecked(true);
        form->_set_direction(other);
        EXPECT_EQ(form->_get_direction(), "right") << other;
    }
    // No button checked (a grid that was never filled) reads as right too.
    group.setExclusive(false);
    button("right")->setChecked(false);
    EXPECT_EQ(form->_get_direction(), "right");
}

}  // namespace
}  // namespace vorselplimm::testing
