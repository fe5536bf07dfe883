#pragma once

#include "camera/CameraSource.h"

// The source the environment variable QMR_CAMERA names:
//   unset or empty  the default V4L2 capture device (/dev/video0)
//   device:N        V4L2 device N
//   file:PATH       a video file played in a loop, or a still image
// `stillFrameRate` paces a still image (the FrameRate setting). Raises
// QmrError for any other value.
CameraSourcePtr CreateCameraSource(const QString &selection, double stillFrameRate);
// CreateCameraSource with QMR_CAMERA and the FrameRate setting.
CameraSourcePtr CreateCameraSourceFromEnvironment();

// Bounds how long a V4L2 read may block on a camera that stopped delivering
// (OpenCV's default is 10 s), so stopping a stalled camera is quick. Call once
// in main() before any thread starts: it sets an environment variable unless
// the operator set it already.
void PrepareCameraEnvironment();
