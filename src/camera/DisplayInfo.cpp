/*
 * Computes where a picture is drawn in the view by fitting, centring and then snapping its edges.
 */
#include "camera/DisplayInfo.h"

#include <algorithm>
#include <cmath>

namespace {
double snap(double v, double deviceScale)
{
    return std::round(v * deviceScale) / deviceScale;
}
} // namespace

TDisplayInfo FitDisplayInfo(QSize imageSize, double imageScale, const QRectF &view, double deviceScale)
{
    if (imageSize.isEmpty() || view.isEmpty() || !(imageScale > 0))
        return {};
    if (!(deviceScale > 0))
        deviceScale = 1;
    const double w = imageSize.width() / imageScale, h = imageSize.height() / imageScale;
    // The tighter side decides: 1920 x 1080 in an 800 x 600 view gives a height of 450, from 75 to
    // 525.
    const double ratio = std::min(view.width() / w, view.height() / h);
    const double fw = w * ratio, fh = h * ratio;
    const double left = snap(view.left() + (view.width() - fw) / 2, deviceScale);
    const double top = snap(view.top() + (view.height() - fh) / 2, deviceScale);
    const double right = snap(view.left() + (view.width() + fw) / 2, deviceScale);
    const double bottom = snap(view.top() + (view.height() + fh) / 2, deviceScale);
    TDisplayInfo info;
    info.OffsetPoint = QPointF(left, top);
    info.Width = float(right - left);
    info.Height = float(bottom - top);
    // Taken from the snapped width, so drawn points agree with the snapped left and right edges.
    info.Scale = (right - left) / imageSize.width();
    return info;
}
