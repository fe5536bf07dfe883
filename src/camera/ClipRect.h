#pragma once

#include "foundation/Setting.h"

#include <cstdint>

// An integer rectangle in camera pixels, edges as Left/Top (inside) and
// Right/Bottom (just outside); empty when it has no area.
struct TRectI {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRectI &) const = default;
};

// The stored clip rectangle with each edge rounded to the nearest integer,
// halves to the even neighbour. Edges beyond any frame (or not numbers) are
// pinned first so the rounding can never overflow.
TRectI RoundClipRect(const TRectF &rect);

// The part of a frame that is copied: the clip rectangle cut to the frame.
// An empty rectangle, a reversed one and one wholly outside the frame mean the
// whole frame, so nothing outside the frame's pixels is ever read.
TRectI IntersectClipRect(const TRectI &clip, int32_t frameWidth, int32_t frameHeight);
