#pragma once

#include "camera/ThreadedCamera.h"

#include <opencv2/videoio.hpp>

// A V4L2 capture device read through cv::VideoCapture on the source's thread.
class OpenCvCamera : public ThreadedCamera {
public:
    static constexpr int kDefaultDevice = 0;

    explicit OpenCvCamera(int deviceIndex);
    ~OpenCvCamera() override;

    QString Description() const override;

protected:
    bool openOnThread(int width, int height, QString &error) override;
    bool readOnThread(cv::Mat &frame) override;
    void closeOnThread() override;

private:
    int m_index;
    cv::VideoCapture m_capture; // the source's thread only
};
