#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>

// Where the picture stands inside the view: a point (x, y) of the shown image
// is drawn at (OffsetPoint.x + x * Scale, OffsetPoint.y + y * Scale).
struct TDisplayInfo {
    QPointF OffsetPoint;
    float Width = 0;
    float Height = 0;
    double Scale = 1;
    bool operator==(const TDisplayInfo &) const = default;

    QRectF rect() const { return QRectF(OffsetPoint, QSizeF(Width, Height)); }
};

// Fits an image of `imageSize` pixels (shown at `imageScale` pixels per view
// unit) into `view`, keeping its aspect ratio and centred, with the edges
// snapped to device pixels of `deviceScale`. An empty image or view gives zero
// offset and size and Scale 1.
TDisplayInfo FitDisplayInfo(QSize imageSize, double imageScale, const QRectF &view, double deviceScale);
