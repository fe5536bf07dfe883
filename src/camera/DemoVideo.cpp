/*
 * Draws a synthetic scene frame by frame and writes it as MJPG AVI. Position depends on the frame
 * index alone, and the discs make one full turn per clip, so a looped video continues without a
 * jump.
 */
#include "camera/DemoVideo.h"

#include "foundation/QmrError.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

// Frame 0 gives 20, frame 9 gives 200 and frame 10 starts again at 20, so marks tell frames apart
// within a run of ten.
int DemoFrameMark(int index)
{
    return 20 + (index % 10) * 20;
}

void WriteDemoVideo(const QString &path, int width, int height, int frames, double frameRate)
{
    // The negated comparison also rejects a NaN frame rate.
    if (width < 32 || height < 32 || width > 7680 || height > 4320 || frames < 1 || !(frameRate > 0))
        throw QmrError(QStringLiteral("演示视频参数无效"));
    cv::VideoWriter writer;
    try {
        writer.open(path.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                    frameRate, cv::Size(width, height));
    } catch (const cv::Exception &) {
    }
    // An OpenCV exception and a plain refusal to open both end here as one QmrError.
    if (!writer.isOpened())
        throw QmrError(QStringLiteral("无法写入演示视频[%1]").arg(path));
    const cv::Scalar plates[] = {{40, 90, 220}, {60, 200, 80}, {220, 140, 40}, {180, 60, 170}};
    cv::Mat frame(height, width, CV_8UC3);
    const int r = std::min(width, height) / 8;
    for (int i = 0; i < frames; ++i) {
        frame.setTo(cv::Scalar(40, 40, 40));
        cv::rectangle(frame, cv::Rect(width / 10, height / 10, width * 8 / 10, height * 8 / 10),
                      cv::Scalar(200, 205, 210), cv::FILLED);
        for (int p = 0; p < 4; ++p) {
            const double t = 2 * M_PI * (double(i) / frames + p / 4.0);
            const cv::Point centre(int(width / 2 + std::cos(t) * width / 4),
                                   int(height / 2 + std::sin(t) * height / 5));
            cv::circle(frame, centre, r, plates[p], cv::FILLED, cv::LINE_AA);
            cv::circle(frame, centre, r * 2 / 3, plates[p] * 0.7, cv::FILLED, cv::LINE_AA);
        }
        // Drawn last so that nothing covers it; the minimum size of 32 ensures the block fits.
        frame(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(DemoFrameMark(i)));
        writer.write(frame);
    }
    writer.release();
}
