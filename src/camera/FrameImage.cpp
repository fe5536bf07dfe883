#include "camera/FrameImage.h"

#include <QRegularExpression>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool IsSupportedFrame(const cv::Mat &frame)
{
    const int channels = frame.channels();
    return !frame.empty() && frame.dims == 2 && frame.depth() == CV_8U &&
           (channels == 1 || channels == 3 || channels == 4);
}

QImage RegionToImage(const cv::Mat &frame, const TRectI &region)
{
    if (!IsSupportedFrame(frame) || region.IsEmpty() || region.Left < 0 || region.Top < 0 ||
        region.Right > frame.cols || region.Bottom > frame.rows)
        return {};
    const cv::Mat roi = frame(cv::Rect(region.Left, region.Top, region.Width(), region.Height()));
    const bool grey = frame.channels() == 1;
    QImage image(region.Width(), region.Height(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    cv::Mat target(image.height(), image.width(), grey ? CV_8UC1 : CV_8UC4, image.bits(),
                   size_t(image.bytesPerLine()));
    switch (frame.channels()) {
    case 1:
        roi.copyTo(target);
        break;
    case 3:
        // Little-endian 0xffRRGGBB is B, G, R, 255 in memory: BGRA.
        cv::cvtColor(roi, target, cv::COLOR_BGR2BGRA);
        break;
    default: {
        // A camera's alpha means nothing here; RGB32 wants it opaque.
        target.setTo(cv::Scalar(0, 0, 0, 255));
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&roi, 1, &target, 1, pairs, 3);
        break;
    }
    }
    return image;
}

bool EncodeFrame(const cv::Mat &frame, const QString &ext, QByteArray &out)
{
    out.clear();
    // Only a plain extension reaches the codec lookup.
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
    if (frame.empty() || !plain.match(ext).hasMatch())
        return false;
    try {
        const std::string e = ext.toLower().toStdString();
        if (!cv::haveImageWriter("x" + e))
            return false;
        std::vector<uchar> bytes;
        const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, 90};
        if (!cv::imencode(e, frame, bytes, params) || bytes.empty())
            return false;
        out = QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        return true;
    } catch (const cv::Exception &) {
        out.clear();
        return false;
    }
}
