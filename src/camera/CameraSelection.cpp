/*
 * Turns a selection text into a source that is constructed but not yet opened, choosing the class
 * by the text's prefix and raising QmrError for what it cannot match.
 */
#include "camera/CameraSelection.h"

#include "camera/FileCamera.h"
#include "camera/OpenCvCamera.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <cstdlib>

CameraSourcePtr CreateCameraSource(const QString &selection, double stillFrameRate)
{
    const QString value = selection.trimmed();
    if (value.isEmpty())
        return std::make_unique<OpenCvCamera>(OpenCvCamera::kDefaultDevice);
    if (value.startsWith(QStringLiteral("device:"))) {
        bool ok = false;
        // The number starts after the seven characters of the prefix: "device:2" gives 2, while
        // "device:2a" and "device:256" raise the error.
        const int index = value.mid(7).toInt(&ok);
        if (!ok || index < 0 || index > 255)
            throw QmrError(QStringLiteral("摄像头设置无效[%1]").arg(value));
        return std::make_unique<OpenCvCamera>(index);
    }
    // A bare "file:" has no path and falls through to the error below.
    if (value.startsWith(QStringLiteral("file:")) && value.size() > 5)
        return std::make_unique<FileCamera>(value.mid(5), stillFrameRate);
    throw QmrError(QStringLiteral("摄像头设置无效[%1]").arg(value));
}

CameraSourcePtr CreateCameraSourceFromEnvironment()
{
    return CreateCameraSource(qEnvironmentVariable("QMR_CAMERA"), Settings::Snapshot().CameraFrameRate);
}

void PrepareCameraEnvironment()
{
    // Seconds; read by OpenCV's V4L2 backend when it first opens a device.
    ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "1", 0);
}
