#include "vorselplimm_autoclicker/ui/shell_shadow.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorselplimm {

ShellShadow::ShellShadow(QWidget* caster, qreal blur_radius, const QColor& color, const QPointF& offset)
    : QWidget(caster->parentWidget()),
      _caster(caster),
      _blur_radius(blur_radius),
      _color(color),
      _offset(offset) {
    setObjectName("ShellShadow");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    _caster->installEventFilter(this);
    _follow();
}

QMargins ShellShadow::_reach() const {
    // What the effect itself would cover around the caster: the caster, united with its shadow
    // moved by the offset and grown by the blur radius.
    QGraphicsDropShadowEffect effect;
    effect.setBlurRadius(_blur_radius);
    effect.setOffset(_offset);
    const QRectF caster(QPointF(0, 0), QSizeF(_caster->size()));
    const QRect reach = effect.boundingRectFor(caster).toAlignedRect();
    return {-reach.left(), -reach.top(), reach.right() - caster.toRect().right(),
            reach.bottom() - caster.toRect().bottom()};
}

void ShellShadow::_follow() {
    setGeometry(_caster->geometry().marginsAdded(_reach()));
    stackUnder(_caster);
    setVisible(_caster->isVisibleTo(parentWidget()));
}

bool ShellShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _caster) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
                _stale = true;
                update();
                [[fallthrough]];
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide: _follow(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

const QImage& ShellShadow::image() {
    const qreal ratio = devicePixelRatioF();
    if (_stale || _cache.devicePixelRatio() != ratio || _cache.deviceIndependentSize().toSize() != size()) {
        _cache = _render();
        _stale = false;
    }
    return _cache;
}

void ShellShadow::paintEvent(QPaintEvent* /*event*/) {
    // Clipped to what needs repainting: a child's repaint copies that part of the image only.
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image());
}

namespace {

// Takes the caster's pixels out of a rendering of the caster over its shadow. Premultiplied, the
// rendering is C + (1 - a) S for the caster's pixel C of alpha a over the shadow's S, so
// S = (out - C) / (1 - a). Where the caster is opaque the shadow never shows and is left empty.
// `caster` lies at (dx, dy) in `out`.
void take_out_caster(QImage& out, const QImage& caster, int dx, int dy) {
    for (int cy = 0; cy < caster.height(); ++cy) {
        const int y = cy + dy;
        if (y < 0 || y >= out.height()) continue;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* cline = reinterpret_cast<const QRgb*>(caster.constScanLine(cy));
        for (int cx = 0; cx < caster.width(); ++cx) {
            const int x = cx + dx;
            if (x < 0 || x >= out.width()) continue;
            const QRgb c = cline[cx];
            const int a = qAlpha(c);
            if (a == 0) continue;
            if (a == 255) {
                line[x] = 0;
                continue;
            }
            const QRgb o = line[x];
            const auto take = [&](int both, int mine) {
                return std::clamp((std::max(both - mine, 0) * 255 + (255 - a) / 2) / (255 - a), 0, 255);
            };
            const int sa = take(qAlpha(o), a);
            const auto channel = [&](int both, int mine) { return std::min(take(both, mine), sa); };
            line[x] = qRgba(channel(qRed(o), qRed(c)), channel(qGreen(o), qGreen(c)),
                            channel(qBlue(o), qBlue(c)), sa);
        }
    }
}

}  // namespace

// The caster (its background and frame alone, without the fill a window gets behind it and
// without children) drawn into `target` at `at`, the part `part` of it only.
void ShellShadow::_draw_caster(QImage& target, const QPoint& at, const QRect& part) const {
    _caster->render(&target, at, QRegion(part), QWidget::RenderFlags());
}

// The shadow of `caster` as a QGraphicsDropShadowEffect draws it, rendered once in a scene of
// its own, with the caster taken out again: what is left is what shows around the caster and
// through its antialiased edge. `caster` has the widget's device pixel ratio.
QImage ShellShadow::_shadow_of(const QImage& caster) const {
    const qreal ratio = caster.devicePixelRatio();
    const QMargins reach = _reach();
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(caster));
    auto* effect = new QGraphicsDropShadowEffect;  // owned by the item
    effect->setBlurRadius(_blur_radius);
    effect->setColor(_color);
    effect->setOffset(_offset);
    item->setGraphicsEffect(effect);

    const QSizeF caster_size = caster.deviceIndependentSize();
    const QSizeF logical(caster_size.width() + reach.left() + reach.right(),
                         caster_size.height() + reach.top() + reach.bottom());
    QImage out((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        const QRectF source(-reach.left(), -reach.top(), logical.width(), logical.height());
        scene.render(&painter, QRectF(QPointF(0, 0), logical), source);
    }
    take_out_caster(out, caster, static_cast<int>(std::lround(reach.left() * ratio)),
                    static_cast<int>(std::lround(reach.top() * ratio)));
    return out;
}

// Blurring the whole caster takes some ten megabytes while it runs. Along its straight edges the
// shadow is the same everywhere, so at a device pixel ratio of 1 the effect runs on a small
// caster made of the real one's four corners, and the middle rows and columns of that shadow
// are repeated to the full length. The corners are cut where the full caster's pixels keep the
// parity they have (the blur works on pixel pairs), and far enough from the corner arcs that
// their blur no longer reaches the middle.
QImage ShellShadow::_render() const {
    const qreal ratio = devicePixelRatioF();
    const QSize size = _caster->size();
    constexpr int kCorner = 128;  // px of each corner kept; the blur of the arcs dies out well within
    if (ratio != 1.0 || size.width() < 2 * kCorner + 8 || size.height() < 2 * kCorner + 8) {
        QImage caster(size * ratio, QImage::Format_ARGB32_Premultiplied);
        caster.setDevicePixelRatio(ratio);
        caster.fill(Qt::transparent);
        _draw_caster(caster, QPoint(), QRect(QPoint(), size));
        return _shadow_of(caster);
    }

    const int w = size.width(), h = size.height();
    const int sw = 2 * kCorner + (w & 1), sh = 2 * kCorner + (h & 1);  // w - sw and h - sh even
    const int cut_x = w - sw, cut_y = h - sh;                          // columns, rows left out
    QImage small(sw, sh, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            const QRect part(right ? kCorner + cut_x : 0, bottom ? kCorner + cut_y : 0,
                             right ? sw - kCorner : kCorner, bottom ? sh - kCorner : kCorner);
            _draw_caster(small, QPoint(right ? kCorner : 0, bottom ? kCorner : 0), part);
        }
    }
    const QImage corners = _shadow_of(small);

    const QMargins reach = _reach();
    QImage out(w + reach.left() + reach.right(), h + reach.top() + reach.bottom(),
               QImage::Format_ARGB32_Premultiplied);
    const int split_x = reach.left() + kCorner,
              split_y = reach.top() + kCorner;  // first repeated column, row
    for (int y = 0; y < out.height(); ++y) {
        const int from_y = y < split_y ? y : (y < split_y + cut_y ? split_y : y - cut_y);
        const auto* src = reinterpret_cast<const QRgb*>(corners.constScanLine(from_y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        std::copy(src, src + split_x, dst);
        std::fill(dst + split_x, dst + split_x + cut_x, src[split_x]);
        std::copy(src + split_x, src + corners.width(), dst + split_x + cut_x);
    }
    return out;
}
}  // namespace vorselplimm
