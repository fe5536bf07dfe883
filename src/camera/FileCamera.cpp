/*
 * Plays a video file in a loop, or repeats a still image, at a steady rate. openOnThread tries the
 * file as an image first and as a video second, and sets the frame interval; readOnThread then
 * waits for each due time before giving a frame.
 */
#include "camera/FileCamera.h"

#include "foundation/QmrError.h"

#include <QFileInfo>
#include <cmath>
#include <opencv2/imgcodecs.hpp>

namespace {
constexpr double kFallbackRate = 30;

// NaN, infinity and rates outside 1 to 240 give the fallback, so the interval 1 / rate stays
// finite and positive.
double saneRate(double rate, double fallback)
{
    return std::isfinite(rate) && rate >= 1 && rate <= 240 ? rate : fallback;
}
} // namespace

FileCamera::FileCamera(QString path, double stillFrameRate)
    : m_path(std::move(path)), m_stillFrameRate(saneRate(stillFrameRate, kFallbackRate))
{
}

FileCamera::~FileCamera()
{
    // The thread has to end here, while the members its functions use still exist.
    stopThread();
}

bool FileCamera::openVideo()
{
    const std::string path = m_path.toStdString();
    m_capture.release();
    try {
        // FFMPEG reads both; OpenCV's own MJPEG reader covers MJPG AVI where FFMPEG is missing.
        // Not CAP_ANY: it would hand odd names to the image-sequence or GStreamer readers.
        if (m_capture.open(path, cv::CAP_FFMPEG) || m_capture.open(path, cv::CAP_OPENCV_MJPEG))
            return true;
    } catch (const cv::Exception &) {
    }
    m_capture.release();
    return false;
}

bool FileCamera::openOnThread(int, int, QString &error)
{
    const QFileInfo info(m_path);
    if (!info.isFile() || !info.isReadable()) {
        error = QStringLiteral("视频文件不存在[%1]").arg(m_path);
        return false;
    }
    double rate = 0;
    try {
        const std::string path = m_path.toStdString();
        if (cv::haveImageReader(path)) {
            m_still = cv::imread(path, cv::IMREAD_COLOR);
            rate = m_stillFrameRate;
        }
    } catch (const cv::Exception &) {
        m_still.release();
    }
    if (m_still.empty()) {
        // Reading one frame proves that the file decodes. It is kept in m_first so playback does
        // not lose it.
        if (!openVideo() || !readVideo(m_first) || m_first.empty()) {
            m_capture.release();
            error = QStringLiteral("不是视频文件[%1]").arg(m_path);
            return false;
        }
        rate = saneRate(m_capture.get(cv::CAP_PROP_FPS), m_stillFrameRate);
    }
    m_frameRate = rate;
    // A rate of 25 gives an interval of 40 ms.
    m_interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1 / rate));
    m_due = std::chrono::steady_clock::now();
    return true;
}

bool FileCamera::readVideo(cv::Mat &frame)
{
    try {
        return m_capture.read(frame) && !frame.empty();
    } catch (const cv::Exception &) {
        return false;
    }
}

bool FileCamera::readOnThread(cv::Mat &frame)
{
    const auto now = std::chrono::steady_clock::now();
    // Rounded up so the wait does not end before the frame is due: 1.2 ms left becomes 2 ms.
    if (m_due > now && !pause(std::chrono::ceil<std::chrono::milliseconds>(m_due - now)))
        return false;
    // A slow handler does not make frames pile up: fall back to "now" instead of catching up.
    m_due = std::max(m_due + m_interval, std::chrono::steady_clock::now());
    if (!m_still.empty()) {
        // Shares its pixels with m_still, so a receiver must not write into the frame.
        frame = m_still;
        return true;
    }
    if (!m_first.empty()) {
        frame = std::move(m_first);
        m_first.release();
        return true;
    }
    if (readVideo(frame))
        return true;
    // End of the file: back to its start (reopened when the backend cannot seek).
    try {
        m_capture.set(cv::CAP_PROP_POS_FRAMES, 0);
    } catch (const cv::Exception &) {
    }
    // Tries the rewound capture first, then a freshly opened one.
    if (readVideo(frame) || (openVideo() && readVideo(frame)))
        return true;
    // Nothing could be read even after reopening; the wait keeps repeated calls from spinning.
    pause(std::chrono::milliseconds(500));
    return false;
}

void FileCamera::closeOnThread()
{
    try {
        m_capture.release();
    } catch (...) {
        qWarning("camera %s: not released: %s", qUtf8Printable(Description()),
                 qUtf8Printable(currentErrorText()));
    }
}
