/*
 * Converts a clip rectangle between picture coordinates and the scaled display, and works out the
 * selection's surroundings, size text and corner drags. SelectionFor multiplies by the display
 * scale and ClipFor divides by it, so both need the same scale.
 */
#include "settingsui/ClipperGeometry.h"

#include <algorithm>
#include <cmath>

namespace ClipperGeometry {

namespace {
qreal clampTo(qreal v, qreal lo, qreal hi)
{
    // std::clamp would pass NaN through; here NaN and both infinities become the lower bound.
    if (!std::isfinite(v))
        return lo;
    return std::clamp(v, lo, hi);
}
} // namespace

QRectF SelectionFor(QSizeF ARealSize, const TRectF &ARealClipRect, qreal ADisplayScale)
{
    const qreal w = ARealSize.width() * ADisplayScale;
    const qreal h = ARealSize.height() * ADisplayScale;
    const QRectF whole(0, 0, w, h);
    const TRectF &r = ARealClipRect;
    // Written as negated comparisons so that a NaN edge also selects the whole picture.
    if (!(r.Right > r.Left) || !(r.Bottom > r.Top))
        return whole;
    const QRectF sel(
        QPointF(clampTo(r.Left * ADisplayScale, 0, w), clampTo(r.Top * ADisplayScale, 0, h)),
        QPointF(clampTo(r.Right * ADisplayScale, 0, w), clampTo(r.Bottom * ADisplayScale, 0, h)));
    // Wholly outside the picture: the pipeline takes the whole frame then.
    return sel.width() > 0 && sel.height() > 0 ? sel : whole;
}

// A 400 x 300 frame with a selection from (50, 30) to (250, 230) gives veils of 50, 30, 150 and
// 70.
TVeils VeilsFor(QSizeF AFrame, const QRectF &ASelection)
{
    TVeils v;
    v.Left = std::max<qreal>(0, ASelection.left());
    v.Top = std::max<qreal>(0, ASelection.top());
    v.Right = std::max<qreal>(0, AFrame.width() - ASelection.right());
    v.Bottom = std::max<qreal>(0, AFrame.height() - ASelection.bottom());
    return v;
}

TRectF ClipFor(const QRectF &ASelection, qreal ADisplayScale)
{
    if (ADisplayScale <= 0)
        return {};
    return TRectF{float(ASelection.left() / ADisplayScale), float(ASelection.top() / ADisplayScale),
                  float(ASelection.right() / ADisplayScale), float(ASelection.bottom() / ADisplayScale)};
}

QString SizeText(const TRectF &ARect)
{
    // Edges are rounded before subtracting: 10.4 to 20.6 reads as 21 - 10 = 11, though the exact
    // width is 10.2.
    const auto r = [](float v) { return std::isfinite(v) ? qint64(std::llround(v)) : 0; };
    return QStringLiteral("%1 * %2").arg(r(ARect.Right) - r(ARect.Left)).arg(r(ARect.Bottom) - r(ARect.Top));
}

QRectF DragCorner(const QRectF &ASelection, int ACorner, QPointF APoint, QSizeF AFrame, qreal AMinimum)
{
    qreal l = ASelection.left(), t = ASelection.top(), r = ASelection.right(), b = ASelection.bottom();
    const qreal x = clampTo(APoint.x(), 0, AFrame.width());
    const qreal y = clampTo(APoint.y(), 0, AFrame.height());
    // Corners count clockwise from the top left: 0 and 3 move the left edge, 0 and 1 the top.
    const bool left = ACorner == 0 || ACorner == 3;
    const bool top = ACorner == 0 || ACorner == 1;
    if (left)
        l = std::min(x, r - AMinimum);
    else
        r = std::max(x, l + AMinimum);
    if (top)
        t = std::min(y, b - AMinimum);
    else
        b = std::max(y, t + AMinimum);
    // A frame smaller than the minimum still gives a selection inside it.
    l = std::max<qreal>(0, l);
    t = std::max<qreal>(0, t);
    r = std::min<qreal>(AFrame.width(), r);
    b = std::min<qreal>(AFrame.height(), b);
    return QRectF(QPointF(l, t), QPointF(r, b));
}

} // namespace ClipperGeometry
