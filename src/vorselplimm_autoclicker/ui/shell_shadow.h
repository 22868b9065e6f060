#pragma once
// A drop shadow under one widget, drawn from an image that is made again only when the widget's
// size or style changes. A QGraphicsDropShadowEffect on the widget itself blurs the widget and
// all its children again whenever any of them repaints; this one costs a copy of the cached
// pixels under what repaints.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace vorselplimm {

class ShellShadow : public QWidget {
public:
    // Sits under `caster` (a child of the same parent), follows its geometry and visibility, and
    // draws the shadow QGraphicsDropShadowEffect would draw for it with these parameters. The
    // shadow is cast by the caster's own background and frame, which is where it is opaque; its
    // children stay inside them.
    ShellShadow(QWidget* caster, qreal blur_radius, const QColor& color, const QPointF& offset);

    // The cached shadow, made now if it is out of date; for tests.
    const QImage& image();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The margins by which the shadow reaches past the caster on each side.
    QMargins _reach() const;
    void _follow();
    QImage _render() const;
    QImage _shadow_of(const QImage& caster) const;
    void _draw_caster(QImage& target, const QPoint& at, const QRect& part) const;

    QWidget* _caster;
    qreal _blur_radius;
    QColor _color;
    QPointF _offset;
    QImage _cache;
    bool _stale = true;
};

}  // namespace vorselplimm
