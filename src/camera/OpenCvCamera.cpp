#include "camera/OpenCvCamera.h"

#include "camera/CaptureSettings.h"
#include "foundation/QmrError.h"

OpenCvCamera::OpenCvCamera(int deviceIndex) : m_index(deviceIndex) {}

OpenCvCamera::~OpenCvCamera()
{
    stopThread();
}

QString OpenCvCamera::Description() const
{
    return QStringLiteral("device %1").arg(m_index);
}

bool OpenCvCamera::openOnThread(int width, int height, QString &error)
{
    const QString path = QStringLiteral("/dev/video%1").arg(m_index);
    try {
        if (!m_capture.open(m_index, cv::CAP_V4L2)) {
            error = QStringLiteral("无法打开摄像头[%1]").arg(path);
            return false;
        }
        // MJPG first: most USB cameras give their large sizes at full rate only compressed.
        m_capture.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        if (width > 0 && height > 0) {
            m_capture.set(cv::CAP_PROP_FRAME_WIDTH, width);
            m_capture.set(cv::CAP_PROP_FRAME_HEIGHT, height);
        }
    } catch (const cv::Exception &e) {
        error = QStringLiteral("无法打开摄像头[%1: %2]").arg(path, QString::fromStdString(e.what()));
        return false;
    }
    setCaptureSettings(ListV4l2CaptureSettings(path));
    return true;
}

bool OpenCvCamera::readOnThread(cv::Mat &frame)
{
    if (m_capture.read(frame))
        return true;
    // Unplugged or stalled: the read gave up; try again shortly without spinning.
    pause(std::chrono::milliseconds(100));
    return false;
}

void OpenCvCamera::closeOnThread()
{
    try {
        m_capture.release();
    } catch (...) {
        qWarning("camera %s: not released: %s", qUtf8Printable(Description()),
                 qUtf8Printable(currentErrorText()));
    }
}
