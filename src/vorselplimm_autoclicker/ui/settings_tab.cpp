// The Settings tab, the two application-wide themes and the window's animations.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vorselplimm_autoclicker/ui/app.h"
#include "vorselplimm_autoclicker/ui/qt_text.h"

namespace vorselplimm {

// The engine's state, drawn by the Start / Stop button and the status row: the window's engineOn
// property and the row's own properties, each set where the window shows a change. The same
// colours in both themes.
#define ENGINE_STATE_RULES                                             \
    "QMainWindow[engineOn=\"false\"] QPushButton#toggleButton {\n"     \
    "    background: #2B6E3E; color: #F3FFF4;\n"                       \
    "}\n"                                                              \
    "QMainWindow[engineOn=\"true\"] QPushButton#toggleButton {\n"      \
    "    background: #7A2B2B; color: #F3FFF4;\n"                       \
    "}\n"                                                              \
    "QLabel#statusDot {\n"                                             \
    "    font-size: 16px; color: #F8D26A;\n"                           \
    "}\n"                                                              \
    "QLabel#statusDot[on=\"true\"] {\n"                                \
    "    color: #89F28B;\n"                                            \
    "}\n"                                                              \
    "QLabel#statusMode {\n"                                            \
    "    background: #1D2333; padding: 2px 8px; border-radius: 4px;\n" \
    "}\n"                                                              \
    "QLabel#statusMode[mode=\"idle\"] {\n"                             \
    "    color: #B4BCD8;\n"                                            \
    "}\n"                                                              \
    "QLabel#statusMode[mode=\"active\"] {\n"                           \
    "    background: #23402A; color: #A7FFAD;\n"                       \
    "}\n"                                                              \
    "QLabel#statusMode[mode=\"heldBack\"] {\n"                         \
    "    background: #40361D; color: #F8D26A;\n"                       \
    "}\n"

// The maker's label in the title bar and the note beside the status while the window in front is
// out of reach: the same look in both themes.
#define FIXED_LOOK_RULES                                                               \
    "QLabel#devLabel {\n"                                                              \
    "    color: #9EF59E; background: #16201D; padding: 2px 8px; border-radius: 4px;\n" \
    "}\n"                                                                              \
    "QLabel#statusNote {\n"                                                            \
    "    color: #F8D26A; padding-left: 8px;\n"                                         \
    "}\n"

// The shape of the parts that the platform's style would draw half under the themed rules (the
// theme list's drop-down button over the field's edge, the scroll bar's arrows and grey groove);
// their colours follow in each sheet. The same in both themes.
#define PART_SHAPE_RULES                                                                             \
    "QComboBox::drop-down {\n"                                                                       \
    "    subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; " \
    "background: transparent;\n"                                                                     \
    "}\n"                                                                                            \
    "QScrollBar:vertical, QScrollBar:horizontal {\n"                                                 \
    "    background: transparent; border: none; margin: 2px; width: 12px; height: 12px;\n"           \
    "}\n"                                                                                            \
    "QScrollBar::add-line, QScrollBar::sub-line {\n"                                                 \
    "    width: 0px; height: 0px; border: none; background: none;\n"                                 \
    "}\n"                                                                                            \
    "QScrollBar::add-page, QScrollBar::sub-page {\n"                                                 \
    "    background: none;\n"                                                                        \
    "}\n"

// Both sheets have the same selectors in the same order: where rules of equal specificity meet,
// the later wins, so a checked direction button keeps its colours under the mouse.
const char* const App::DARK_STYLE =
    "QMainWindow, QWidget {\n"
    "    background: transparent; color: #EAF0FF; font-family: \"Segoe UI\", \"Inter\", sans-serif;\n"
    "}\n"
    "QFrame#TitleBar {\n"
    "    background: #0B0D12; border-bottom: 1px solid #273046;\n"
    "}\n"
    "QFrame#OuterShell {\n"
    "    background: #101116; border: 1px solid #2C3348; border-radius: 16px;\n"
    "}\n"
    "QFrame#Panel {\n"
    "    background: #171A24; border: 1px solid #2C3348; border-radius: 10px;\n"
    "}\n"
    "QPushButton {\n"
    "    background: #2A334A; color: #EAF0FF; border: none; padding: 8px 12px; border-radius: 8px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: #3A4768;\n"
    "}\n"
    "QPushButton:checked {\n"
    "    background: #2B6E3E; color: #F3FFF4; border: 1px solid #74D98E;\n"
    "}\n"
    "QLineEdit, QTextEdit, QComboBox {\n"
    "    background: #1F2433; color: #EAF0FF; border: 1px solid #313C56; border-radius: 7px; padding: 6px;\n"
    "}\n"
    "QTabWidget::pane {\n"
    "    border: 1px solid #2C3348; border-radius: 10px; background: #171A24; top: -1px;\n"
    "}\n"
    "QTabBar::tab {\n"
    "    background: #1D2333; color: #AEB8D9; padding: 8px 14px; border-top-left-radius: 6px; "
    "border-top-right-radius: 6px; margin-right: 4px;\n"
    "}\n"
    "QTabBar::tab:selected {\n"
    "    background: #2B6E3E; color: #F3FFF4;\n"
    "}\n"
    // Windows of their own (message boxes, the tray menu, the theme list's popup) have nothing
    // behind them: the transparent background of the first rule would draw them on black. They
    // take the panel's background, after the first rule so that they win over it.
    "QDialog, QMenu, QComboBox QFrame {\n"
    "    background: #171A24; color: #EAF0FF;\n"
    "}\n"
    "QMenu {\n"
    "    border: 1px solid #2C3348; padding: 4px;\n"
    "}\n"
    "QMenu::item {\n"
    "    background: transparent; padding: 6px 20px; border-radius: 6px;\n"
    "}\n"
    "QMenu::item:selected, QComboBox QAbstractItemView::item:selected {\n"
    "    background: #2A334A; color: #EAF0FF;\n"
    "}\n"
    "QComboBox QAbstractItemView {\n"
    "    background: #171A24; color: #EAF0FF; border: 1px solid #313C56; outline: none;\n"
    "}\n" PART_SHAPE_RULES
    // Drawn here, in the theme's colours: the theme list's arrow, a check box with its box, the
    // scroll bar's handle and the size grip.
    "QComboBox::down-arrow {\n"
    "    image: url(:/theme/arrow-down-dark.png); width: 10px; height: 6px;\n"
    "}\n"
    "QCheckBox::indicator {\n"
    "    width: 14px; height: 14px; background: #1F2433; border: 1px solid #6B7A9E; border-radius: 4px;\n"
    "}\n"
    "QCheckBox::indicator:checked {\n"
    "    background: #2B6E3E; border: 1px solid #74D98E; image: url(:/theme/check-dark.png);\n"
    "}\n"
    "QScrollBar::handle {\n"
    "    background: #6B7A9E; border-radius: 4px; min-height: 28px; min-width: 28px;\n"
    "}\n"
    "QScrollBar::handle:hover {\n"
    "    background: #8794B8;\n"
    "}\n"
    "QSizeGrip {\n"
    "    width: 14px; height: 14px; border-right: 2px solid #6B7A9E; border-bottom: 2px solid #6B7A9E; "
    "border-bottom-right-radius: 5px;\n"
    "}\n"
    // The Controls tab's messages, and the fields that failed the latest reading of the form.
    "QLabel#formError, QLabel#hotkeyError {\n"
    "    color: #FF9CA1;\n"
    "}\n"
    "QLineEdit[invalid=\"true\"] {\n"
    "    border: 2px solid #FF9CA1; padding: 5px;\n"
    "}\n"
    "QToolTip {\n"
    "    background: #171A24; color: #EAF0FF; border: 1px solid #2C3348; padding: 4px;\n"
    "}\n" ENGINE_STATE_RULES FIXED_LOOK_RULES;

const char* const App::LIGHT_STYLE =
    "QMainWindow, QWidget {\n"
    "    background: transparent; color: #1A2236; font-family: \"Segoe UI\", \"Inter\", sans-serif;\n"
    "}\n"
    "QFrame#TitleBar {\n"
    "    background: #E8EDF6; border-bottom: 1px solid #C7D2E8;\n"
    "}\n"
    "QFrame#OuterShell {\n"
    "    background: #F0F3F8; border: 1px solid #CED7EA; border-radius: 16px;\n"
    "}\n"
    "QFrame#Panel {\n"
    "    background: #FFFFFF; border: 1px solid #CED7EA; border-radius: 10px;\n"
    "}\n"
    "QPushButton {\n"
    "    background: #D6E0F2; color: #1A2236; border: none; padding: 8px 12px; border-radius: 8px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: #C3D0E8;\n"
    "}\n"
    "QPushButton:checked {\n"
    "    background: #4B86D8; color: #FFFFFF; border: 1px solid #2E68B8;\n"
    "}\n"
    "QLineEdit, QTextEdit, QComboBox {\n"
    "    background: #EEF3FC; color: #1A2236; border: 1px solid #CED7EA; border-radius: 7px; padding: 6px;\n"
    "}\n"
    "QTabWidget::pane {\n"
    "    border: 1px solid #CED7EA; border-radius: 10px; background: #FFFFFF; top: -1px;\n"
    "}\n"
    "QTabBar::tab {\n"
    "    background: #E5ECF8; color: #3C4A68; padding: 8px 14px; border-top-left-radius: 6px; "
    "border-top-right-radius: 6px; margin-right: 4px;\n"
    "}\n"
    "QTabBar::tab:selected {\n"
    "    background: #4B86D8; color: #FFFFFF;\n"
    "}\n"
    "QDialog, QMenu, QComboBox QFrame {\n"
    "    background: #FFFFFF; color: #1A2236;\n"
    "}\n"
    "QMenu {\n"
    "    border: 1px solid #CED7EA; padding: 4px;\n"
    "}\n"
    "QMenu::item {\n"
    "    background: transparent; padding: 6px 20px; border-radius: 6px;\n"
    "}\n"
    "QMenu::item:selected, QComboBox QAbstractItemView::item:selected {\n"
    "    background: #D6E0F2; color: #1A2236;\n"
    "}\n"
    "QComboBox QAbstractItemView {\n"
    "    background: #FFFFFF; color: #1A2236; border: 1px solid #CED7EA; outline: none;\n"
    "}\n" PART_SHAPE_RULES
    "QComboBox::down-arrow {\n"
    "    image: url(:/theme/arrow-down-light.png); width: 10px; height: 6px;\n"
    "}\n"
    "QCheckBox::indicator {\n"
    "    width: 14px; height: 14px; background: #EEF3FC; border: 1px solid #6E7A92; border-radius: 4px;\n"
    "}\n"
    "QCheckBox::indicator:checked {\n"
    "    background: #4B86D8; border: 1px solid #2E68B8; image: url(:/theme/check-light.png);\n"
    "}\n"
    "QScrollBar::handle {\n"
    "    background: #6E7A92; border-radius: 4px; min-height: 28px; min-width: 28px;\n"
    "}\n"
    "QScrollBar::handle:hover {\n"
    "    background: #56627A;\n"
    "}\n"
    "QSizeGrip {\n"
    "    width: 14px; height: 14px; border-right: 2px solid #6E7A92; border-bottom: 2px solid #6E7A92; "
    "border-bottom-right-radius: 5px;\n"
    "}\n"
    // Red that reads on the white panel (5.6:1); the dark theme's pink would be 2.0:1 here.
    "QLabel#formError, QLabel#hotkeyError {\n"
    "    color: #C62828;\n"
    "}\n"
    "QLineEdit[invalid=\"true\"] {\n"
    "    border: 2px solid #C62828; padding: 5px;\n"
    "}\n"
    "QToolTip {\n"
    "    background: #FFFFFF; color: #1A2236; border: 1px solid #CED7EA; padding: 4px;\n"
    "}\n" ENGINE_STATE_RULES FIXED_LOOK_RULES;

#undef ENGINE_STATE_RULES
#undef FIXED_LOOK_RULES
#undef PART_SHAPE_RULES

namespace {

// Fades `page` from `start` to full opacity. A newer effect on the page replaces (and deletes) the
// older one, whose animation then stops without finishing, so only the newest removes the effect.
// Each animation deletes itself once stopped, so repeated fades do not pile up objects.
QPropertyAnimation* fade_page(QWidget* page, QObject* owner, int duration_ms, double start,
                              QEasingCurve::Type easing) {
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", owner);
    animation->setDuration(duration_ms);
    animation->setStartValue(start);
    animation->setEndValue(1.0);
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QPropertyAnimation::finished, page,
                     [page]() { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace

void App::_build_settings_tab() {
    auto* page_layout = new QVBoxLayout(settings_tab);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(settings_tab);
    panel->setObjectName("Panel");
    page_layout->addWidget(panel);

    auto* form = new QFormLayout(panel);
    theme_combo = new QComboBox(panel);
    theme_combo->setObjectName("themeCombo");
    for (const std::string_view theme : THEMES) theme_combo->addItem(qstring_from_utf8(theme));
    startup_anim_check = new QCheckBox("Enable startup animation", panel);
    startup_anim_check->setObjectName("startupAnimationCheck");
    _tray_note = new QLabel(panel);
    _tray_note->setObjectName("trayNote");
    _update_tray_note();
    form->addRow("Theme", theme_combo);
    form->addRow(new QLabel(QString(), panel), startup_anim_check);
    form->addRow(new QLabel(QString(), panel), _tray_note);

    theme_combo->setCurrentText(qstring_from_utf8(known_theme(theme_name.toStdString())));
    startup_anim_check->setChecked(startup_animation);

    // Connected after the initial state is set, so that building applies no theme and plays no
    // flash. The theme changes first, then the flash starts.
    connect(theme_combo, &QComboBox::currentTextChanged, this, &App::_apply_theme);
    connect(theme_combo, &QComboBox::currentTextChanged, this,
            [this](const QString&) { _animate_settings_feedback(); });
    // Qt 6.7 renamed the signal (the old name is deprecated there); the state is dropped either way.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    connect(startup_anim_check, &QCheckBox::checkStateChanged, this,
            [this](Qt::CheckState) { _animate_settings_feedback(); });
#else
    connect(startup_anim_check, &QCheckBox::stateChanged, this,
            [this](int) { _animate_settings_feedback(); });
#endif
    connect(tabs, &QTabWidget::currentChanged, this, [this](int) { _update_tray_note(); });
}

void App::_apply_theme(const QString& name) {
    theme_name = qstring_from_utf8(known_theme(name.toStdString()));
    qt_app->setStyleSheet(theme_name == QStringLiteral("light") ? LIGHT_STYLE : DARK_STYLE);
    // The sheet decides the fonts and paddings, and with them how much room the pages need.
    _fit_minimum_size();
}

void App::_update_tray_note() {
    // "-" hides to the tray only where a notification area can bring the window back; elsewhere
    // it minimises (see _minimize_to_tray). A tray host may come or go while the program runs.
    const QString first_line = QSystemTrayIcon::isSystemTrayAvailable()
                                   ? QStringLiteral("Minimize sends app to tray.")
                                   : QStringLiteral("Minimize sends app to the taskbar.");
    const QString text = first_line + QStringLiteral("\nClose stops clicker immediately.");
    if (_tray_note->text() != text) {
        const bool first = _tray_note->text().isEmpty();
        _tray_note->setText(text);
        if (!first) {
            _fit_minimum_size();
        }
    }
}

void App::_animate_current_tab(int /*index*/) {
    QWidget* page = tabs->currentWidget();
    if (!page) {
        return;
    }
    _tab_fade_anim = fade_page(page, this, 220, 0.15, QEasingCurve::OutCubic);
}

void App::_animate_settings_feedback() {
    if (_feedback_held) {
        _held_flash = true;
        return;
    }
    _settings_flash_anim = fade_page(settings_tab, this, 180, 0.8, QEasingCurve::OutQuad);
}

void App::_play_startup_animation() {
    setWindowOpacity(0.0);
    anim = new QPropertyAnimation(this, "windowOpacity", this);
    anim->setDuration(320);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start();
}

}  // namespace vorselplimm
