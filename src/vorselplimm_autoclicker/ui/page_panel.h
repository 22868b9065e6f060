#pragma once
// The panel ("Panel", which both theme sheets draw) that fills one page of the window.
#include <QFrame>
#include <QVBoxLayout>
#include <QWidget>

namespace vorselplimm {

// Gives `page` a layout holding a new panel, edge to edge, and returns the panel.
inline QFrame* add_page_panel(QWidget* page) {
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(page);
    panel->setObjectName("Panel");
    page_layout->addWidget(panel);
    return panel;
}

}  // namespace vorselplimm
