// The Controls tab: the number fields, the look direction grid, the hotkey row, applying the
// settings and turning the engine on and off.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <limits>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/errors.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/text.h"
#include "vorselplimm_autoclicker/ui/app.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {

constexpr const char* ERROR_LABEL_STYLE = "color:#ff9ca1;";
constexpr const char* TOGGLE_OFF_STYLE = "background:#2B6E3E; color:#F3FFF4;";
constexpr const char* TOGGLE_ON_STYLE = "background:#7A2B2B; color:#F3FFF4;";

QString qs(std::string_view utf8) { return qstring_from_utf8(utf8); }

std::optional<double> read_number(QLineEdit* widget) {
    return text::parse_number_text(text::trim(widget->text().toStdString()));
}

}  // namespace

void App::_build_controls_tab() {
    auto* page_layout = new QVBoxLayout(controls_tab);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(controls_tab);
    panel->setObjectName("Panel");
    page_layout->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);

    auto* form = new QFormLayout();
    attack_edit = new QLineEdit(qs(text::shortest_double_text(config.attack_interval)), panel);
    eat_interval_edit = new QLineEdit(qs(text::shortest_double_text(config.eat_interval)), panel);
    eat_duration_edit = new QLineEdit(qs(text::shortest_double_text(config.eat_duration)), panel);
    look_away_edit = new QLineEdit(QString::number(config.look_away_pixels), panel);
    form->addRow("Attack Interval (sec)", attack_edit);
    form->addRow("Eat Every (sec)", eat_interval_edit);
    form->addRow("Eat Duration (sec)", eat_duration_edit);
    form->addRow("Look Move Units (px)", look_away_edit);
    layout->addLayout(form);

    err_form = new QLabel(QString(), panel);
    err_form->setStyleSheet(ERROR_LABEL_STYLE);
    layout->addWidget(err_form);

    layout->addWidget(new QLabel("Look Direction", panel));
    auto* grid = new QGridLayout();
    direction_group = new QButtonGroup(this);
    direction_group->setExclusive(true);
    direction_buttons.clear();
    for (const Direction& direction : DIRECTIONS) {
        auto* button = new QPushButton(qs(direction.glyph), panel);
        button->setCheckable(true);
        direction_group->addButton(button);
        grid->addWidget(button, direction.y + 1, direction.x + 1);
        direction_buttons.emplace_back(std::string(direction.name), button);
    }
    layout->addLayout(grid);
    _set_direction(config.look_direction);

    layout->addWidget(new QLabel("Hotkey (supports combos)", panel));
    auto* hotkey_row = new QHBoxLayout();
    hotkey_edit = new QLineEdit(qs(config.hotkey), panel);
    hotkey_edit->setObjectName("hotkeyEdit");
    hotkey_edit->setReadOnly(true);
    hotkey_capture_btn = new QPushButton("Press a key now", panel);
    hotkey_capture_btn->setObjectName("hotkeyCaptureButton");
    hotkey_row->addWidget(hotkey_edit, 1);
    hotkey_row->addWidget(hotkey_capture_btn);
    layout->addLayout(hotkey_row);

    err_hotkey = new QLabel(QString(), panel);
    err_hotkey->setObjectName("hotkeyError");
    err_hotkey->setStyleSheet(ERROR_LABEL_STYLE);
    layout->addWidget(err_hotkey);

    layout->addWidget(new QLabel("Fallback hotkey: F8", panel));

    apply_btn = new QPushButton("Apply Settings", panel);
    layout->addWidget(apply_btn);

    _button_hotkey_text = hotkey_edit->text();
    toggle_btn = new QPushButton(_toggle_button_text(false), panel);
    toggle_btn->setStyleSheet(TOGGLE_OFF_STYLE);
    layout->addWidget(toggle_btn);
    layout->addStretch();

    connect(hotkey_capture_btn, &QPushButton::clicked, hotkey_handler,
            &HotkeyHandler::_toggle_hotkey_capture);
    // A click reports field problems in the boxes as well as in the labels, as a toggle does: the
    // user who pressed the button is looking at the window and expects an answer.
    connect(apply_btn, &QPushButton::clicked, this, [this]() { apply_settings(); });
    connect(toggle_btn, &QPushButton::clicked, this, [this]() { toggle(); });
}

void App::_set_direction(const std::string& direction) {
    for (const auto& [name, button] : direction_buttons) {
        if (name == direction) {
            button->setChecked(true);
            return;
        }
    }
    for (const auto& [name, button] : direction_buttons) {
        if (name == "right") {
            button->setChecked(true);
            return;
        }
    }
}

std::string App::_get_direction() const {
    for (const auto& [name, button] : direction_buttons) {
        if (button->isChecked()) return name;
    }
    return "right";
}

double App::_validate_float(QLineEdit* widget, const std::string& name, double min_value) {
    const std::optional<double> value = read_number(widget);
    if (!value) {
        throw ValidationError(name + " must be numeric");
    }
    if (*value <= min_value) {
        throw ValidationError(name + " must be greater than " + text::shortest_double_text(min_value));
    }
    return *value;
}

int App::_validate_non_negative_int(QLineEdit* widget, const std::string& name) {
    const std::optional<double> value = read_number(widget);
    if (!value || !std::isfinite(*value)) {
        throw ValidationError(name + " must be numeric");
    }
    const double whole = std::trunc(*value);
    // Both bounds are exact doubles; a whole number outside them does not fit the field.
    constexpr double lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int>::max());
    if (whole < lowest || whole > highest) {
        throw ValidationError(name + " must be numeric");
    }
    const int result = static_cast<int>(whole);
    if (result < 0) {
        throw ValidationError(name + " must be >= 0");
    }
    return result;
}

void App::_clear_validation_errors() {
    err_form->setText(QString());
    err_hotkey->setText(QString());
}

ClickerConfig App::_parse_config_from_ui() {
    _clear_validation_errors();
    bool failed = false;
    ClickerConfig cfg;

    auto number_check = [&](auto&& check) {
        try {
            check();
        } catch (const ValidationError& e) {
            err_form->setText(QString::fromStdString(e.what()));
            failed = true;
        }
    };
    number_check([&] { cfg.attack_interval = _validate_float(attack_edit, "Attack interval", 0.0); });
    number_check([&] { cfg.eat_interval = _validate_float(eat_interval_edit, "Eat interval", 0.0); });
    number_check([&] { cfg.eat_duration = _validate_float(eat_duration_edit, "Eat duration", 0.0); });
    number_check(
        [&] { cfg.look_away_pixels = _validate_non_negative_int(look_away_edit, "Look move units"); });

    try {
        cfg.hotkey = hotkeys::_validate_hotkey(hotkey_edit->text().toStdString());
    } catch (const ValidationError& e) {
        err_hotkey->setText(QString::fromStdString(e.what()));
        failed = true;
    }

    if (failed) {
        throw ValidationError("Please fix highlighted fields");
    }

    // No control for it: the stored value passes through every apply unchanged.
    cfg.look_away_settle_time = config.look_away_settle_time;
    cfg.look_direction = _get_direction();
    cfg.theme = theme_name.toStdString();
    cfg.startup_animation = startup_anim_check->isChecked();
    return cfg;
}

bool App::apply_settings(bool show_error, bool write_log) {
    try {
        config = _parse_config_from_ui();
        clicker->update_config(config);
        config_manager.save(config);
        _button_hotkey_text = hotkey_edit->text();
        toggle_btn->setText(_toggle_button_text(clicker->running()));
        _animate_settings_feedback();
        if (write_log) {
            _queue_log("Settings applied");
        }
        return true;
    } catch (const ValidationError& e) {
        if (show_error) {
            QMessageBox::warning(this, "Invalid Input", QString::fromStdString(e.what()));
        }
        return false;
    } catch (const std::exception& e) {
        log_exception("Failed to apply settings");
        if (show_error) {
            QMessageBox::critical(this, "Apply Settings Failed", QString::fromStdString(e.what()));
        }
        return false;
    } catch (...) {
        log_exception("Failed to apply settings");
        if (show_error) {
            QMessageBox::critical(this, "Apply Settings Failed", "Unknown error");
        }
        return false;
    }
}

QString App::_toggle_button_text(bool running) const {
    return _toggle_button_text(hotkey_edit->text(), running);
}

QString App::_toggle_button_text(const QString& hotkey, bool running) {
    QString result = QStringLiteral("Start / Stop  [") + hotkey + QStringLiteral(" or F8]");
    if (running) {
        result += QStringLiteral("  (ON)");
    }
    return result;
}

void App::_show_engine_state(bool is_on) {
    toggle_btn->setText(_toggle_button_text(_button_hotkey_text, is_on));
    toggle_btn->setStyleSheet(is_on ? TOGGLE_ON_STYLE : TOGGLE_OFF_STYLE);
    _apply_status_ui(is_on);
}

void App::toggle() {
    // Appending to the Debug Log pane and starting the settings flash cost more than half a
    // millisecond; they come right after the engine has started (or stopped), in their order.
    struct Held {
        App& app;
        explicit Held(App& a) : app(a) { app._hold_feedback(); }
        ~Held() { app._release_feedback(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    };
    bool is_on = false;
    {
        const Held held(*this);
        if (!apply_settings(true, false)) {
            return;
        }
        is_on = clicker->toggle();
    }
    _show_engine_state(is_on);
}

void App::_on_worker_ended() {
    // The worker ended on an error: show the engine off, as a toggle that stops it would. A
    // toggle may already have started a new worker by the time this arrives, so ask the engine.
    // The button keeps naming the hotkey of the last apply: a combo captured since then is in
    // the field but neither applied nor saved.
    _show_engine_state(clicker->running());
}

}  // namespace vorselplimm
