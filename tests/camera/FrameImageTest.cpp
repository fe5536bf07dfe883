/*
 * Checks the two ways a frame leaves the camera code: as a QImage of one region for the view, and
 * as encoded bytes in a named format. The frames hold their own coordinates as colours, so a
 * shifted cut or swapped channels show up in the values. Unsupported input gives a null image or
 * false with an empty buffer, not an exception.
 */
#include "camera/FrameImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {
// A frame where every pixel tells where it is: B = x, G = y, R = 7.
cv::Mat coordinates(int width, int height)
{
    // Coordinates fit a byte only up to 255, so larger frames would repeat their values.
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), 7);
    return frame;
}
} // namespace

TEST(FrameImage, CopiesExactlyTheRegionIntoAnOpaqueRgbImage)
{
    const cv::Mat frame = coordinates(200, 100);
    const QImage image = RegionToImage(frame, {10, 20, 60, 90});
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(50, 70));
    // The first, the last and an inner pixel: a wrong row stride would show in the later rows even
    // when the first pixel is right.
    for (QPoint p : {QPoint(0, 0), QPoint(49, 69), QPoint(13, 40)}) {
        const QRgb px = image.pixel(p);
        EXPECT_EQ(qBlue(px), 10 + p.x());
        EXPECT_EQ(qGreen(px), 20 + p.y());
        EXPECT_EQ(qRed(px), 7);
        EXPECT_EQ(qAlpha(px), 255);
    }
}

TEST(FrameImage, GreyAndFourChannelFramesAndRefusedKinds)
{
    cv::Mat grey(4, 6, CV_8UC1);
    // The largest value is 23 * 9 = 207, so no pixel wraps and each value names its index.
    for (int i = 0; i < grey.rows * grey.cols; ++i)
        grey.data[i] = uchar(i * 9);
    const QImage g = RegionToImage(grey, {1, 1, 6, 4});
    ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.size(), QSize(5, 3));
    // The region starts at column 1 of row 1 in a 6 wide frame, which is index 1 * 6 + 1 = 7.
    EXPECT_EQ(qGray(g.pixel(0, 0)), 7 * 9);

    const cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 0)); // camera alpha 0
    const QImage c = RegionToImage(bgra, {0, 0, 2, 2});
    ASSERT_FALSE(c.isNull());
    // Blue 1, green 2, red 3 come out in the right channels, and the camera's alpha of 0 is
    // replaced by 255, or the picture would be invisible.
    EXPECT_EQ(c.pixel(1, 1), qRgba(3, 2, 1, 255));

    EXPECT_TRUE(RegionToImage(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1)), {0, 0, 4, 4}).isNull());
    EXPECT_TRUE(RegionToImage(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(1)), {0, 0, 4, 4}).isNull());
    EXPECT_TRUE(RegionToImage(cv::Mat(), {0, 0, 4, 4}).isNull());
    // A region reaching outside is refused rather than read.
    EXPECT_TRUE(RegionToImage(coordinates(8, 8), {4, 4, 9, 8}).isNull());
    // One pixel too far on either side is enough for a refusal; the region is not cut to fit here.
    EXPECT_TRUE(RegionToImage(coordinates(8, 8), {-1, 0, 4, 4}).isNull());
}

TEST(FrameImage, EncodesWithTheCodecOfTheExtension)
{
    const cv::Mat frame = coordinates(64, 48);
    struct Case {
        const char *ext;
        bool ok;
        const char *magic;
    };
    // The dot is required and case does not matter. A name with a path in front of the extension
    // is refused as well.
    const Case cases[] = {
        {".jpg", true, "\xFF\xD8\xFF"},
        {".JPG", true, "\xFF\xD8\xFF"},
        {".png", true, "\x89PNG"},
        {".bmp", true, "BM"},
        {".xyz", false, ""},
        {"jpg", false, ""},
        {"../x.jpg", false, ""},
        {".", false, ""},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that a failure which leaves old bytes behind is noticed.
        QByteArray out("stale");
        EXPECT_EQ(EncodeFrame(frame, QString::fromLatin1(c.ext), out), c.ok) << c.ext;
        if (!c.ok) {
            EXPECT_TRUE(out.isEmpty()) << c.ext;
            continue;
        }
        EXPECT_TRUE(out.startsWith(c.magic)) << c.ext;
        // Decoding the result proves a complete picture, where the leading bytes alone would not.
        const cv::Mat back = cv::imdecode(cv::Mat(1, int(out.size()), CV_8UC1, out.data()), cv::IMREAD_COLOR);
        EXPECT_EQ(back.cols, 64) << c.ext;
        EXPECT_EQ(back.rows, 48) << c.ext;
    }
    QByteArray out;
    EXPECT_FALSE(EncodeFrame(cv::Mat(), QStringLiteral(".jpg"), out));
}
