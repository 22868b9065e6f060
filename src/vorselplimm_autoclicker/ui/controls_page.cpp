/*
 * Builds the Controls page in one pass of the constructor, top to bottom in the order the rows
 * appear. The setting rows and the direction grid come from the SETTING_FIELDS and DIRECTIONS
 * tables, and the pointers to their widgets are gathered on the way and handed over to a
 * SettingsForm. Clicks on the three push buttons leave as the page's own signals, so nothing is
 * applied or started here. The page fills in no setting values itself; its owner reaches the form
 * and the widgets through the accessors.
 */
#include "vorselplimm_autoclicker/ui/controls_page.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <string>
#include <string_view>
#include <utility>

#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/ui/page_panel.h"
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
        // The shift to upper case is ASCII arithmetic, so each word of a name must begin with a
        // lower-case letter: 'd' becomes 'D', but a capital or a digit would turn into another
        // character.
        result += QChar::fromLatin1(upper ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
    }
    return result;
}

// What a direction's button does, as its tool tip says it.
QString direction_tool_tip(const Direction& direction) {
    // The centre has to leave first: with both offsets zero the list below would stay empty and
    // the sentence would name no way to turn.
    if (direction.x == 0 && direction.y == 0) return QStringLiteral("Eat without turning the view");
    QStringList ways;
    // Negative y is up and negative x is left, so x = -1, y = 1 reads "down and left".
    if (direction.y != 0) ways << (direction.y < 0 ? QStringLiteral("up") : QStringLiteral("down"));
    if (direction.x != 0) ways << (direction.x < 0 ? QStringLiteral("left") : QStringLiteral("right"));
    const QString how_far = ways.size() == 2 ? QStringLiteral("by the Look Move Units on each axis")
                                             : QStringLiteral("by the Look Move Units");
    return QStringLiteral("Turn the view ") + ways.join(QStringLiteral(" and ")) + QStringLiteral(" ") +
           how_far + QStringLiteral(" before eating, then back");
}

}  // namespace

ControlsPage::ControlsPage(QWidget* parent) : QWidget(parent) {
    setObjectName("controlsTab");
    QFrame* panel = add_page_panel(this);
    auto* layout = new QVBoxLayout(panel);

    // A row for each setting with a line edit.
    auto* form = new QFormLayout();
    SettingsForm::Fields fields;
    for (const SettingField& field : SETTING_FIELDS) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(qs(field.object_name));
        if (!field.tool_tip.empty()) edit->setToolTip(qs(field.tool_tip));
        form->addRow(qs(field.label), edit);
        // The address of the setting is stored, so setting_named must return a reference to an
        // object that outlives the form.
        fields.edits.emplace_back(&setting_named(field.key), edit);
    }
    layout->addLayout(form);

    _err_form = new QLabel(QString(), panel);
    _err_form->setObjectName("formError");
    layout->addWidget(_err_form);

    layout->addWidget(new QLabel("Look Direction", panel));
    auto* grid = new QGridLayout();
    _direction_group = new QButtonGroup(this);
    _direction_group->setExclusive(true);
    // In DIRECTIONS order; the form reads and checks them.
    for (const Direction& direction : DIRECTIONS) {
        auto* button = new QPushButton(qs(direction.glyph), panel);
        button->setObjectName(direction_object_name(direction.name));
        button->setCheckable(true);
        button->setToolTip(direction_tool_tip(direction));
        _direction_group->addButton(button);
        // Offsets from -1 to 1 become cells 0 to 2, row before column: x = -1, y = 1 lands in row
        // 2, column 0.
        grid->addWidget(button, direction.y + 1, direction.x + 1);
        fields.direction_buttons.emplace_back(std::string(direction.name), button);
    }
    layout->addLayout(grid);

    layout->addWidget(new QLabel("Hotkey (supports combos)", panel));
    auto* hotkey_row = new QHBoxLayout();
    _hotkey_edit = new QLineEdit(panel);
    _hotkey_edit->setObjectName("hotkeyEdit");
    _hotkey_edit->setReadOnly(true);
    _hotkey_capture_btn = new QPushButton("Press a key now", panel);
    _hotkey_capture_btn->setObjectName("hotkeyCaptureButton");
    hotkey_row->addWidget(_hotkey_edit, 1);
    hotkey_row->addWidget(_hotkey_capture_btn);
    layout->addLayout(hotkey_row);

    _err_hotkey = new QLabel(QString(), panel);
    _err_hotkey->setObjectName("hotkeyError");
    layout->addWidget(_err_hotkey);

    fields.err_form = _err_form;
    fields.hotkey_edit = _hotkey_edit;
    fields.err_hotkey = _err_hotkey;
    // Every pointer must be in fields by now, because the move hands them to the form and leaves
    // fields spent.
    _form = std::make_unique<SettingsForm>(std::move(fields));

    layout->addWidget(new QLabel("Fallback hotkey: F8", panel));

    _apply_btn = new QPushButton("Apply Settings", panel);
    _apply_btn->setObjectName("applyButton");
    layout->addWidget(_apply_btn);

    // Created without text, since the caption depends on the hotkey and the engine's state, which
    // the page's owner knows.
    _toggle_btn = new QPushButton(panel);
    _toggle_btn->setObjectName("toggleButton");
    layout->addWidget(_toggle_btn);
    layout->addStretch();

    // Signal to signal: the checked flag of clicked is dropped, as the page's signals take no
    // arguments.
    connect(_hotkey_capture_btn, &QPushButton::clicked, this, &ControlsPage::capture_clicked);
    connect(_apply_btn, &QPushButton::clicked, this, &ControlsPage::apply_clicked);
    connect(_toggle_btn, &QPushButton::clicked, this, &ControlsPage::toggle_clicked);
}

// The form, a member, is destroyed before the QWidget base deletes the child widgets it points to.
ControlsPage::~ControlsPage() = default;

}  // namespace vorselplimm
