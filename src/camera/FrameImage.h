#pragma once

#include "camera/ClipRect.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <opencv2/core/mat.hpp>

// True for the frames the pipeline handles: 8 bits per channel, 1 (grey),
// 3 (BGR) or 4 (BGRA) channels, not empty.
bool IsSupportedFrame(const cv::Mat &frame);

// The one copy of a frame's region that the view shows: colour frames become
// Format_RGB32 (what the raster painter blits without converting), grey frames
// Format_Grayscale8. `region` must lie inside the frame (IntersectClipRect).
// A null image for a frame IsSupportedFrame refuses.
QImage RegionToImage(const cv::Mat &frame, const TRectI &region);

// Encodes a frame (or clip) with the codec the extension names (".jpg",
// ".png", ".bmp"); JPEG at quality 90. False, with `out` empty, for an
// extension no codec takes or a frame that cannot be encoded.
bool EncodeFrame(const cv::Mat &frame, const QString &ext, QByteArray &out);
