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
#include <QStringList>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/ui/app.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

namespace {

QString qs(std::string_view utf8) { return qstring_from_utf8(utf8); }

// "direction" and the name in camel case: "down-left" is directionDownLeft.
QString direction_object_name(std::string_view name) {
    QString result = QStringLiteral("direction");
    bool upper = true;
    for (const char c : name) {
        if (c == '-') {
            upper = true;
            continue;
        }
        result += QChar::fromLatin1(upper ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
    }
    return result;
}

// What a direction's button does, as its tool tip says it.
QString direction_tool_tip(const Direction& direction) {
    if (direction.x == 0 && direction.y == 0) return QStringLiteral("Eat without turning the view");
    QStringList ways;
    if (direction.y != 0) ways << (direction.y < 0 ? QStringLiteral("up") : QStringLiteral("down"));
    if (direction.x != 0) ways << (direction.x < 0 ? QStringLiteral("left") : QStringLiteral("right"));
    const QString how_far = ways.size() == 2 ? QStringLiteral("by the Look Move Units on each axis")
                                             : QStringLiteral("by the Look Move Units");
    return QStringLiteral("Turn the view ") + ways.join(QStringLiteral(" and ")) + QStringLiteral(" ") +
           how_far + QStringLiteral(" before eating, then back");
}

}  // namespace

void App::_build_controls_tab() {
    auto* page_layout = new QVBoxLayout(controls_tab);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(controls_tab);
    panel->setObjectName("Panel");
    page_layout->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);

    // A row for each setting with a line edit.
    auto* form = new QFormLayout();
    SettingsForm::Fields fields;
    for (const SettingField& field : SETTING_FIELDS) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(qs(field.object_name));
        if (!field.tool_tip.empty()) edit->setToolTip(qs(field.tool_tip));
        form->addRow(qs(field.label), edit);
        fields.edits.emplace_back(&setting_named(field.key), edit);
    }
    layout->addLayout(form);

    err_form = new QLabel(QString(), panel);
    err_form->setObjectName("formError");
    layout->addWidget(err_form);

    layout->addWidget(new QLabel("Look Direction", panel));
    auto* grid = new QGridLayout();
    direction_group = new QButtonGroup(this);
    direction_group->setExclusive(true);
    // In DIRECTIONS order; the form reads and checks them.
    for (const Direction& direction : DIRECTIONS) {
        auto* button = new QPushButton(qs(direction.glyph), panel);
        button->setObjectName(direction_object_name(direction.name));
        button->setCheckable(true);
        button->setToolTip(direction_tool_tip(direction));
        direction_group->addButton(button);
        grid->addWidget(button, direction.y + 1, direction.x + 1);
        fields.direction_buttons.emplace_back(std::string(direction.name), button);
    }
    layout->addLayout(grid);

    layout->addWidget(new QLabel("Hotkey (supports combos)", panel));
    auto* hotkey_row = new QHBoxLayout();
    hotkey_edit = new QLineEdit(panel);
    hotkey_edit->setObjectName("hotkeyEdit");
    hotkey_edit->setReadOnly(true);
    hotkey_capture_btn = new QPushButton("Press a key now", panel);
    hotkey_capture_btn->setObjectName("hotkeyCaptureButton");
    hotkey_row->addWidget(hotkey_edit, 1);
    hotkey_row->addWidget(hotkey_capture_btn);
    layout->addLayout(hotkey_row);

    err_hotkey = new QLabel(QString(), panel);
    err_hotkey->setObjectName("hotkeyError");
    layout->addWidget(err_hotkey);

    fields.err_form = err_form;
    fields.hotkey_edit = hotkey_edit;
    fields.err_hotkey = err_hotkey;
    _settings_form = std::make_unique<SettingsForm>(std::move(fields));
    _settings_form->fill(config());

    layout->addWidget(new QLabel("Fallback hotkey: F8", panel));

    apply_btn = new QPushButton("Apply Settings", panel);
    apply_btn->setObjectName("applyButton");
    layout->addWidget(apply_btn);

    _button_hotkey_text = hotkey_edit->text();
    toggle_btn = new QPushButton(_toggle_button_text(false), panel);
    toggle_btn->setObjectName("toggleButton");
    layout->addWidget(toggle_btn);
    layout->addStretch();

    connect(hotkey_capture_btn, &QPushButton::clicked, _hotkey_handler,
            &HotkeyHandler::_toggle_hotkey_capture);
    // A click reports field problems in the boxes as well as in the labels, as a toggle does: the
    // user who pressed the button is looking at the window and expects an answer.
    connect(apply_btn, &QPushButton::clicked, this, [this]() { apply_settings(); });
    connect(toggle_btn, &QPushButton::clicked, this, [this]() { toggle(); });
}

SettingsDraft App::_parse_config_from_ui() const {
    SettingsDraft draft = _settings_form->draft(config());
    // The Settings tab's two values.
    draft.values.theme = theme_name.toStdString();
    draft.values.startup_animation = startup_anim_check->isChecked();
    return draft;
}

bool App::apply_settings(bool show_error, bool write_log) {
    // The labels of an earlier check go, also when the store fails.
    _settings_form->_clear_validation_errors();
    return _show_apply_outcome(_controller->apply_settings(_parse_config_from_ui()), show_error, write_log);
}

bool App::_show_apply_outcome(const ApplyOutcome& outcome, bool show_error, bool write_log) {
    _settings_form->show_messages(outcome.checked.messages);
    if (!outcome.checked.passed()) {
        if (show_error) {
            QMessageBox::warning(this, "Invalid Input", "Please fix highlighted fields");
        }
        return false;
    }
    if (outcome.failure) {
        if (show_error) {
            QMessageBox::critical(this, "Apply Settings Failed", QString::fromStdString(*outcome.failure));
        }
        return false;
    }
    _show_applied(write_log);
    return true;
}

void App::_apply_stored_settings() {
    try {
        const CheckedSettings checked = _controller->apply_stored();
        _settings_form->show_messages(checked.messages);
        if (checked.passed()) {
            _show_applied(false);
        }
    } catch (...) {
        log_exception("Failed to apply settings");
    }
}

void App::_show_applied(bool write_log) {
    _button_hotkey_text = hotkey_edit->text();
    toggle_btn->setText(_toggle_button_text(_controller->running()));
    _animate_settings_feedback();
    if (write_log) {
        _queue_log("Settings applied");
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
    if (_engine_on != is_on) {
        _engine_on = is_on;
        _restyle(toggle_btn);
        emit engine_on_changed(is_on);
    }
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
    std::optional<bool> is_on;
    {
        const Held held(*this);
        _settings_form->_clear_validation_errors();
        const ToggleOutcome outcome = _controller->toggle(_parse_config_from_ui());
        _show_apply_outcome(outcome.settings, true, false);
        is_on = outcome.running;
    }
    if (is_on) _show_engine_state(*is_on);
}

void App::_on_worker_ended() {
    // The worker ended on an error: show the engine off, as a toggle that stops it would. A
    // toggle may already have started a new worker by the time this arrives, so ask the engine.
    // The button keeps naming the hotkey of the last apply: a combo captured since then is in
    // the field but neither applied nor saved.
    _show_engine_state(_controller->running());
}

}  // namespace vorselplimm
