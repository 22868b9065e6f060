#pragma once
// The Settings page, a plain widget holding its panel ("Panel"): the widgets it shows are its own; what they
// do is the window's (App), which the page tells by its signals and which sets what it shows.
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vorselplimm {

// The Settings page: the theme list, the startup animation's check box and the tray note. It
// shows `theme` and `startup_animation` when built; only later changes are signalled.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(const QString& theme, bool startup_animation, QWidget* parent = nullptr);

    QComboBox* theme_combo() const { return _theme_combo; }
    QCheckBox* startup_animation_check() const { return _startup_anim_check; }
    QLabel* tray_note() const { return _tray_note; }

signals:
    void theme_chosen(const QString& name);
    void startup_animation_changed();

private:
    QComboBox* _theme_combo = nullptr;
    QCheckBox* _startup_anim_check = nullptr;
    QLabel* _tray_note = nullptr;
};

}  // namespace vorselplimm
