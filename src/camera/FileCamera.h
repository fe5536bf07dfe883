#pragma once

#include "camera/ThreadedCamera.h"

#include <chrono>
#include <opencv2/videoio.hpp>

// Plays a video file in a loop (MJPG AVI, MP4, whatever OpenCV's FFMPEG backend
// reads) at the file's frame rate, or shows one still image at `stillFrameRate`.
// Stands in for a camera on a desk, in demos and in tests. Frames come at the
// file's size, whatever size was asked for.
class FileCamera : public ThreadedCamera {
public:
    FileCamera(QString path, double stillFrameRate);
    ~FileCamera() override;

    QString Description() const override { return QStringLiteral("file ") + m_path; }
    // The frame interval in use once opened (for tests and the demo).
    double frameRate() const { return m_frameRate.load(); }

protected:
    bool openOnThread(int width, int height, QString &error) override;
    bool readOnThread(cv::Mat &frame) override;
    void closeOnThread() override;

private:
    bool openVideo();
    bool readVideo(cv::Mat &frame);

    const QString m_path;
    const double m_stillFrameRate;
    std::atomic<double> m_frameRate{0};
    // The source's thread only:
    cv::VideoCapture m_capture;
    cv::Mat m_still;
    cv::Mat m_first; // the frame read while opening, delivered first
    std::chrono::steady_clock::duration m_interval{};
    std::chrono::steady_clock::time_point m_due;
};
