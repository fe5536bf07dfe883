#pragma once

#include "camera/CameraSource.h"

#include <QString>

// The label of one capture mode in the settings dialog:
// "(16:9)  1920 x 1080 x 30.00" (aspect ratio, size, frame rate).
QString FormatCaptureSetting(const TCameraSetting &setting);

// The capture modes a V4L2 device lists (VIDIOC_ENUM_FRAMESIZES and
// VIDIOC_ENUM_FRAMEINTERVALS over its pixel formats), each once, largest
// first. Empty when the device cannot be opened or lists nothing.
TCameraSettings ListV4l2CaptureSettings(const QString &devicePath);
