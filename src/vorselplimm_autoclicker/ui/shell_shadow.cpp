#include "vorselplimm_autoclicker/ui/shell_shadow.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace vorselplimm {

ShellShadow::ShellShadow(QWidget* caster, qreal blur_radius, const QColor& color, const QPointF& offset)
    : QWidget(caster->parentWidget()), _caster(caster), _blur_radius(blur_radius), _color(color), _offset(offset) {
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
            case QEvent::Hide:
                _follow();
                break;
            default:
                break;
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

// The shadow is rendered by a QGraphicsDropShadowEffect once, in a scene of its own, from the
// caster's background alone. That draws the caster over its shadow; the caster's pixels are then
// taken out again, which leaves what shows around and through the caster's antialiased edge.
QImage ShellShadow::_render() const {
    const qreal ratio = devicePixelRatioF();
    const QMargins reach = _reach();

    QImage caster(_caster->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    caster.setDevicePixelRatio(ratio);
    caster.fill(Qt::transparent);
    // Neither the children nor the fill a window gets behind it: the caster's own rounded
    // background and frame, as it is drawn inside the window.
    _caster->render(&caster, QPoint(), QRegion(), QWidget::RenderFlags());

    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(caster));
    auto* effect = new QGraphicsDropShadowEffect;  // owned by the item
    effect->setBlurRadius(_blur_radius);
    effect->setColor(_color);
    effect->setOffset(_offset);
    item->setGraphicsEffect(effect);

    const QSize logical = _caster->size().grownBy(reach);
    QImage out(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        const QRectF source(-reach.left(), -reach.top(), logical.width(), logical.height());
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)), source);
    }

    // Premultiplied, the rendering is C + (1 - a) S for the caster's pixel C of alpha a over the
    // shadow's S: S = (out - C) / (1 - a). Where the caster is opaque the shadow never shows and
    // is left empty.
    const int dx = static_cast<int>(std::lround(reach.left() * ratio));
    const int dy = static_cast<int>(std::lround(reach.top() * ratio));
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int cy = y - dy;
        const QRgb* cline = cy >= 0 && cy < caster.height() ? reinterpret_cast<const QRgb*>(caster.constScanLine(cy)) : nullptr;
        for (int x = 0; x < out.width(); ++x) {
            const int cx = x - dx;
            if (cline == nullptr || cx < 0 || cx >= caster.width()) continue;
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
            line[x] = qRgba(channel(qRed(o), qRed(c)), channel(qGreen(o), qGreen(c)), channel(qBlue(o), qBlue(c)), sa);
        }
    }
    return out;
}

}  // namespace vorselplimm
