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

namespace {

// Fades `page` from `start` to full opacity. A newer effect on the page replaces (and deletes) the
// older one, whose animation then stops without finishing, so only the newest removes the effect.
// Each animation deletes itself once stopped, so repeated fades do not pile up objects.
QPropertyAnimation* fade_page(QWidget* page, QObject* owner, const char* name, int duration_ms, double start,
                              QEasingCurve::Type easing) {
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", owner);
    animation->setObjectName(name);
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
    connect(startup_anim_check, &QCheckBox::stateChanged, this,
            [this](int) { _animate_settings_feedback(); });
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
    _tab_fade_anim = fade_page(page, this, "tabFade", 220, 0.15, QEasingCurve::OutCubic);
}

void App::_animate_settings_feedback() {
    if (_feedback_held) {
        _held_flash = true;
        return;
    }
    _settings_flash_anim = fade_page(settings_tab, this, "settingsFlash", 180, 0.8, QEasingCurve::OutQuad);
}

void App::_play_startup_animation() {
    setWindowOpacity(0.0);
    anim = new QPropertyAnimation(this, "windowOpacity", this);
    anim->setObjectName("startupFade");
    anim->setDuration(320);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start();
}

}  // namespace vorselplimm
