#pragma once
// The Controls page, a plain widget holding its panel ("Panel"): the widgets it shows are its own; what they
// do is the window's (App), which the page tells by its signals and which sets what it shows.
#include <QWidget>

#include <memory>

#include "vorselplimm_autoclicker/ui/settings_form.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vorselplimm {

// The Controls page: a line edit for each of SETTING_FIELDS, the look direction grid, the hotkey
// row, Apply Settings and Start / Stop.
class ControlsPage : public QWidget {
    Q_OBJECT
public:
    explicit ControlsPage(QWidget* parent = nullptr);
    ~ControlsPage() override;

    // Fills and reads the settings' fields (not the hotkey capture, which is the listener's).
    SettingsForm& form() const { return *_form; }

    QLabel* form_error() const { return _err_form; }
    QButtonGroup* direction_group() const { return _direction_group; }
    QLineEdit* hotkey_edit() const { return _hotkey_edit; }
    QPushButton* hotkey_capture_button() const { return _hotkey_capture_btn; }
    QLabel* hotkey_error() const { return _err_hotkey; }
    QPushButton* apply_button() const { return _apply_btn; }
    QPushButton* toggle_button() const { return _toggle_btn; }

signals:
    void apply_clicked();
    void toggle_clicked();
    void capture_clicked();

private:
    QLabel* _err_form = nullptr;
    QButtonGroup* _direction_group = nullptr;
    QLineEdit* _hotkey_edit = nullptr;
    QPushButton* _hotkey_capture_btn = nullptr;
    QLabel* _err_hotkey = nullptr;
    QPushButton* _apply_btn = nullptr;
    QPushButton* _toggle_btn = nullptr;
    std::unique_ptr<SettingsForm> _form;
};

}  // namespace vorselplimm
