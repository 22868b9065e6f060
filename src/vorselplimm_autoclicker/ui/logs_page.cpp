/*
 * Builds the debug log page: a title and a Clear button in a row above a read-only text pane,
 * where a click on Clear is only passed on as clear_clicked and empties nothing here.
 */
#include "vorselplimm_autoclicker/ui/logs_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "vorselplimm_autoclicker/ui/page_panel.h"

namespace vorselplimm {

LogsPage::LogsPage(QWidget* parent) : QWidget(parent) {
    setObjectName("logsTab");
    QFrame* panel = add_page_panel(this);

    auto* panel_layout = new QVBoxLayout(panel);
    auto* header = new QHBoxLayout();
    header->addWidget(new QLabel("Runtime Debug Log", panel));
    header->addStretch();
    _clear_btn = new QPushButton("Clear", panel);
    _clear_btn->setObjectName("clearLogButton");
    connect(_clear_btn, &QPushButton::clicked, this, &LogsPage::clear_clicked);
    header->addWidget(_clear_btn);
    panel_layout->addLayout(header);

    _log_box = new QTextEdit(panel);
    _log_box->setObjectName("logBox");
    _log_box->setReadOnly(true);
    // The stretch factor of 1 gives the pane the panel's spare height, so the header row stays as
    // low as its contents.
    panel_layout->addWidget(_log_box, 1);
}

}  // namespace vorselplimm
