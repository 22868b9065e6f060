// The window's drop shadow comes from a cached image under the shell. It must look as the
// QGraphicsDropShadowEffect it replaces draws it (26 px blur, black, offset (0, 6)): the same window
// is rendered both ways and compared pixel by pixel, in both themes, also after a resize (and at a
// scale factor of 1.5, tests/ui/CMakeLists.txt).
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app_harness.h"
#include "vorselplimm_autoclicker/ui/shell_shadow.h"

namespace vorselplimm::testing {
namespace {

// Rounding in the blur and in taking the shell's pixels out again: a level or two per channel.
constexpr int kTolerance = 3;

struct Difference {
    int pixels = 0;  // beyond the tolerance
    int largest = 0;
    QPoint first{-1, -1};
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int most = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                       std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.largest = std::max(d.largest, most);
            if (most > kTolerance) {
                if (d.pixels == 0) d.first = {x, y};
                ++d.pixels;
            }
        }
    }
    return d;
}

QImage rendered(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class ShellShadowLook : public AppHarness {};

TEST_F(ShellShadowLook, LooksAsTheEffectDrawsItInBothThemesAndAfterAResize) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        ClickerConfig cfg;
        cfg.theme = theme;
        cfg.startup_animation = false;
        store(cfg);
        start();
        QTest::qWait(300);  // the silent apply's flash is over
        for (const QSize size : {app->size(), app->size() + QSize(90, 40)}) {
            SCOPED_TRACE(::testing::PrintToString(size.width()) + "x" +
                         ::testing::PrintToString(size.height()));
            app->resize(size);
            QTest::qWait(50);
            auto* shadow = app->findChild<QWidget*>("ShellShadow");
            ASSERT_NE(shadow, nullptr);
            shadow->show();
            widget_named<QFrame>(*app, "OuterShell")->setGraphicsEffect(nullptr);
            const QImage cached = rendered(*app);

            shadow->hide();
            auto* effect = new QGraphicsDropShadowEffect;
            effect->setBlurRadius(26);
            effect->setColor(Qt::black);
            effect->setOffset(0, 6);
            widget_named<QFrame>(*app, "OuterShell")->setGraphicsEffect(effect);
            const QImage reference = rendered(*app);

            ASSERT_EQ(cached.size(), reference.size());
            // There is a shadow to compare: below the shell, where the window is otherwise clear.
            const QPoint below(cached.width() / 2, cached.height() - 3);
            EXPECT_GT(qAlpha(reference.pixel(below)), 40);
            const Difference d = compare(cached, reference);

            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest << ", first at " << d.first.x()
                                   << "," << d.first.y();
            widget_named<QFrame>(*app, "OuterShell")->setGraphicsEffect(nullptr);
            shadow->show();
        }
        app.reset();
    }
}

// The image is made again when the shell's size changes, and only then.
TEST_F(ShellShadowLook, CachedImageFollowsTheShellsSize) {
    store_defaults();
    start();
    auto* shadow = dynamic_cast<ShellShadow*>(app->findChild<QWidget*>("ShellShadow"));
    ASSERT_NE(shadow, nullptr);
    const qint64 first = shadow->image().cacheKey();
    widget_named<QLabel>(*app, "statusText")->setText("Status: ON");  // a child repaints
    QTest::qWait(50);
    EXPECT_EQ(shadow->image().cacheKey(), first);
    app->resize(app->size() + QSize(30, 30));
    QTest::qWait(50);
    EXPECT_NE(shadow->image().cacheKey(), first);
    EXPECT_EQ(shadow->geometry(),
              widget_named<QFrame>(*app, "OuterShell")->geometry().adjusted(-26, -20, 26, 32));
}

}  // namespace
}  // namespace vorselplimm::testing
