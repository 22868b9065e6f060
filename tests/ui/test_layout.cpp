// The window's size against what its layout needs: no field, button or label is ever given less
// room than it needs, at the initial size or at the minimum. Run once as is and once with
// QT_SCALE_FACTOR=1.5 (tests/ui/CMakeLists.txt).
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSizeGrip>
#include <QTabBar>
#include <QTabWidget>

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using Layout = AppHarness;

// The room a widget needs in one direction: its size hint where its policy does not let it shrink,
// else its minimum size hint; an explicit minimum size counts too.
int needed(int hint, int minimum_hint, int explicit_minimum, QSizePolicy::Policy policy) {
    const int need = (policy & QSizePolicy::ShrinkFlag) ? minimum_hint : hint;
    return std::max(need, explicit_minimum);
}

// The visible widgets of the current page and the frame that got less than they need.
std::vector<std::string> squashed(const App& app) {
    std::vector<std::string> out;
    for (QWidget* w : app.findChildren<QWidget*>()) {
        const bool relevant = qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
                              qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) ||
                              qobject_cast<QCheckBox*>(w) || qobject_cast<QTabBar*>(w) ||
                              qobject_cast<QSizeGrip*>(w);
        if (!relevant || !w->isVisibleTo(&app) || w->isWindow()) continue;
        const QSizePolicy policy = w->sizePolicy();
        const int need_w = needed(w->sizeHint().width(), w->minimumSizeHint().width(), w->minimumWidth(),
                                  policy.horizontalPolicy());
        const int need_h = needed(w->sizeHint().height(), w->minimumSizeHint().height(), w->minimumHeight(),
                                  policy.verticalPolicy());
        if (w->width() < need_w || w->height() < need_h) {
            const QString what =
                QStringLiteral("%1 \"%2\" is %3 x %4, needs %5 x %6")
                    .arg(QString::fromLatin1(w->metaObject()->className()), w->property("text").toString())
                    .arg(w->width())
                    .arg(w->height())
                    .arg(need_w)
                    .arg(need_h);
            out.push_back(what.toStdString());
        }
    }
    return out;
}

TEST_F(Layout, EveryWidgetGetsTheRoomItNeedsAtTheInitialAndTheMinimumSize) {
    for (const char* theme : {"dark", "light"}) {
        ClickerConfig cfg;
        cfg.theme = theme;
        cfg.startup_animation = false;
        store(cfg);
        start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        const QSize initial = app->size();
        EXPECT_GE(app->minimumWidth(), 640);
        EXPECT_GE(app->minimumHeight(), 540);
        EXPECT_EQ(initial, QSize(760, 620).expandedTo(app->minimumSize()));

        for (const QSize size : {initial, app->minimumSize(), QSize(0, 0)}) {
            // 0 x 0: as small as the window lets anyone make it.
            app->resize(size);
            ASSERT_TRUE(wait_for([&] { return app->size() == size.expandedTo(app->minimumSize()); }));
            for (int tab = 0; tab < widget_named<QTabWidget>(*app, "tabs")->count(); ++tab) {
                SCOPED_TRACE(std::string(theme) + ", " + std::to_string(app->width()) + " x " +
                             std::to_string(app->height()) + ", tab " + std::to_string(tab) + ", scale " +
                             std::to_string(app->devicePixelRatio()));
                widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(tab);
                QTest::qWait(10);
                EXPECT_EQ(squashed(*app), std::vector<std::string>{});
            }
        }
        widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(0);
        app.reset();
    }
}

}  // namespace
}  // namespace vorselplimm::testing
