#include "camera/ClipRect.h"

#include <algorithm>
#include <cmath>

namespace {
int32_t roundEdge(float edge)
{
    // Far beyond any sensor, yet well inside int32 after rounding.
    constexpr double kLimit = 1 << 30;
    if (std::isnan(edge))
        return 0;
    const double pinned = std::clamp(double(edge), -kLimit, kLimit);
    return int32_t(std::nearbyint(pinned)); // the default rounding mode: halves to even
}
} // namespace

TRectI RoundClipRect(const TRectF &rect)
{
    return {roundEdge(rect.Left), roundEdge(rect.Top), roundEdge(rect.Right), roundEdge(rect.Bottom)};
}

TRectI IntersectClipRect(const TRectI &clip, int32_t frameWidth, int32_t frameHeight)
{
    const TRectI whole{0, 0, std::max(frameWidth, 0), std::max(frameHeight, 0)};
    if (clip.IsEmpty())
        return whole;
    const TRectI cut{std::max(clip.Left, 0), std::max(clip.Top, 0), std::min(clip.Right, whole.Right),
                     std::min(clip.Bottom, whole.Bottom)};
    return cut.IsEmpty() ? whole : cut;
}
