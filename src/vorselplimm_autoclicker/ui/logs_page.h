#pragma once
// The Debug Log page, a plain widget holding its panel ("Panel"): the widgets it shows are its own; what they
// do is the window's (App), which the page tells by its signals and which sets what it shows.
#include <QWidget>

class QPushButton;
class QTextEdit;

namespace vorselplimm {

// The Debug Log page: the log pane and its Clear button.
class LogsPage : public QWidget {
    Q_OBJECT
public:
    explicit LogsPage(QWidget* parent = nullptr);

    QTextEdit* log_box() const { return _log_box; }
    QPushButton* clear_button() const { return _clear_btn; }

signals:
    void clear_clicked();

private:
    QTextEdit* _log_box = nullptr;
    QPushButton* _clear_btn = nullptr;
};

}  // namespace vorselplimm
