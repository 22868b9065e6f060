/*
 * Builds the settings page as a form of three rows: the theme list, the startup animation box and
 * a note that starts out empty. The widgets get their initial values before their signals are
 * connected, so only later changes reach the page's own signals. Nothing is stored here.
 */
#include "vorselplimm_autoclicker/ui/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <string_view>

#include "vorselplimm_autoclicker/settings.h"
#include "vorselplimm_autoclicker/ui/page_panel.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

SettingsPage::SettingsPage(const QString& theme, bool startup_animation, QWidget* parent) : QWidget(parent) {
    setObjectName("settingsTab");
    QFrame* panel = add_page_panel(this);

    auto* form = new QFormLayout(panel);
    _theme_combo = new QComboBox(panel);
    _theme_combo->setObjectName("themeCombo");
    for (const std::string_view name : THEMES) _theme_combo->addItem(qstring_from_utf8(name));
    _startup_anim_check = new QCheckBox("Enable startup animation", panel);
    _startup_anim_check->setObjectName("startupAnimationCheck");
    _tray_note = new QLabel(panel);
    _tray_note->setObjectName("trayNote");
    form->addRow("Theme", _theme_combo);
    // The empty label fills the label column, which lines the box up with the theme list above it.
    form->addRow(new QLabel(QString(), panel), _startup_anim_check);
    form->addRow(new QLabel(QString(), panel), _tray_note);

    // A list that isn't editable ignores a text it doesn't hold and would stay on its first entry,
    // hence the pass through known_theme before the selection.
    _theme_combo->setCurrentText(qstring_from_utf8(known_theme(theme.toStdString())));
    _startup_anim_check->setChecked(startup_animation);

    // Connected after the initial state is set, so that building signals nothing.
    connect(_theme_combo, &QComboBox::currentTextChanged, this, &SettingsPage::theme_chosen);
    // toggled, not stateChanged (deprecated from Qt 6.7): the box has no third state.
    connect(_startup_anim_check, &QCheckBox::toggled, this,
            [this](bool) { emit startup_animation_changed(); });
}

}  // namespace vorselplimm
