#pragma once

#include "foundation/Setting.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

// The arithmetic of the clip-rectangle editor, apart from its widgets: view
// units are camera pixels times the display scale.
namespace ClipperGeometry {

// The sizes of the four veils around a selection in a frame of `frame` view units.
struct TVeils {
    qreal Top = 0, Bottom = 0, Left = 0, Right = 0;
    bool operator==(const TVeils &) const = default;
};

// The selection (view units) for a clip rectangle in camera pixels. An empty
// rectangle selects the whole picture; edges outside the picture (negative,
// reversed or beyond it) are cut to it, so the selection always lies inside.
QRectF SelectionFor(QSizeF ARealSize, const TRectF &ARealClipRect, qreal ADisplayScale);
TVeils VeilsFor(QSizeF AFrame, const QRectF &ASelection);
// The selection back in camera pixels, unrounded.
TRectF ClipFor(const QRectF &ASelection, qreal ADisplayScale);
// "%d * %d": width and height after rounding each edge to an integer.
QString SizeText(const TRectF &ARect);

// A corner grip dragged to `APoint`: the new selection, kept inside the frame
// and at least `AMinimum` units wide and high. `ACorner` is 0 top-left,
// 1 top-right, 2 bottom-right, 3 bottom-left.
QRectF DragCorner(const QRectF &ASelection, int ACorner, QPointF APoint, QSizeF AFrame, qreal AMinimum);

} // namespace ClipperGeometry
