/*
 * Checks the plain arithmetic around the camera picture with tables of cases and no camera. A clip
 * setting is first rounded to whole pixels and then cut to the frame, and the result is fitted
 * into the view with bars on the sides that are too long. Edges are left, top, right, bottom, with
 * right and bottom exclusive. The last tests cover the text for a capture mode and the listing of
 * modes for paths that are no capture device.
 */
#include "camera/CaptureSettings.h"
#include "camera/ClipRect.h"
#include "camera/DisplayInfo.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(ClipRect, EdgesRoundToTheNearestWithHalvesToEven)
{
    struct Case {
        TRectF in;
        TRectI out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both 1.5 and 2.5 become 2, since a half goes to the even neighbour. NaN becomes 0, and huge
    // or infinite edges stop at 2 to the power of 30 either way, because converting them directly
    // to an integer would be undefined.
    const Case cases[] = {
        {{0.5f, 1.5f, 2.5f, 3.5f}, {0, 2, 2, 4}},
        {{-0.5f, -1.5f, 10.4f, 10.6f}, {0, -2, 10, 11}},
        {{1e30f, -1e30f, inf, -inf}, {1 << 30, -(1 << 30), 1 << 30, -(1 << 30)}},
        {{nan, 5.f, nan, 7.f}, {0, 5, 0, 7}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundClipRect(c.in), c.out) << c.in.Left << "," << c.in.Top << "," << c.in.Right;
}

TEST(ClipRect, IntersectionNeverReachesOutsideTheFrame)
{
    constexpr int32_t W = 640, H = 480;
    const TRectI whole{0, 0, W, H};
    constexpr int32_t big = 1 << 30;
    struct Case {
        const char *what;
        TRectI clip;
        TRectI out;
    };
    // Whenever clip and frame share no pixel, the whole frame is the answer, so callers never get
    // an empty region. A clip starting at 640 in a 640 wide frame shares none, as the last column
    // is 639.
    const Case cases[] = {
        {"empty means whole", {0, 0, 0, 0}, whole},
        {"inside stays", {10, 20, 110, 220}, {10, 20, 110, 220}},
        {"negative edges cut", {-50, -60, 100, 100}, {0, 0, 100, 100}},
        {"right and bottom cut", {600, 400, 700, 500}, {600, 400, W, H}},
        {"larger than the frame", {-10, -10, W + 10, H + 10}, whole},
        {"huge edges", {-big, -big, big, big}, whole},
        {"wholly right of the frame", {700, 0, 800, 100}, whole},
        {"wholly above the frame", {-200, -200, -100, -100}, whole},
        {"touching the right edge only", {W, 0, W + 50, H}, whole},
        {"reversed", {200, 200, 100, 100}, whole},
        {"no width", {10, 10, 10, 100}, whole},
        {"one pixel", {639, 479, 640, 480}, {639, 479, 640, 480}},
    };
    for (const Case &c : cases) {
        const TRectI r = IntersectClipRect(c.clip, W, H);
        EXPECT_EQ(r, c.out) << c.what;
        // These bounds are checked apart from the expected value, so a mistaken row in the table
        // cannot hide a region outside the frame.
        EXPECT_GE(r.Left, 0) << c.what;
        EXPECT_GE(r.Top, 0) << c.what;
        EXPECT_LE(r.Right, W) << c.what;
        EXPECT_LE(r.Bottom, H) << c.what;
        EXPECT_FALSE(r.IsEmpty()) << c.what;
    }
}

TEST(DisplayInfo, FitsCentredKeepingTheAspectRatio)
{
    struct Case {
        const char *what;
        QSize image;
        double imageScale;
        QRectF view;
        double deviceScale;
        TDisplayInfo out;
    };
    // The smaller of the two ratios wins. For 1280 x 960 in 1000 x 600 they are 0.78 and 0.625, so
    // the picture is 800 x 600 and the spare 200 is split into bars of 100. In the snapped case
    // the spare height of 1 would give an offset of 0.5, which moves to 1. Without an image or a
    // view everything stays at the defaults.
    const Case cases[] = {
        {"same aspect", {1280, 960}, 1, {0, 0, 800, 600}, 1, {{0, 0}, 800, 600, 0.625}},
        {"wider view: bars left and right",
         {1280, 960},
         1,
         {0, 0, 1000, 600},
         1,
         {{100, 0}, 800, 600, 0.625}},
        {"taller view: bars above and below",
         {1920, 1080},
         1,
         {0, 0, 960, 1000},
         1,
         {{0, 230}, 960, 540, 0.5}},
        {"smaller image grows", {320, 240}, 1, {0, 0, 640, 480}, 1, {{0, 0}, 640, 480, 2}},
        {"view offset", {100, 100}, 1, {10, 20, 50, 50}, 1, {{10, 20}, 50, 50, 0.5}},
        {"snapped to device pixels", {3, 3}, 1, {0, 0, 10, 11}, 1, {{0, 1}, 10, 10, 10.0 / 3}},
        {"no image", {0, 0}, 1, {0, 0, 800, 600}, 1, {}},
        {"no view", {640, 480}, 1, {0, 0, 0, 0}, 1, {}},
    };
    for (const Case &c : cases) {
        const TDisplayInfo d = FitDisplayInfo(c.image, c.imageScale, c.view, c.deviceScale);
        EXPECT_DOUBLE_EQ(d.OffsetPoint.x(), c.out.OffsetPoint.x()) << c.what;
        EXPECT_DOUBLE_EQ(d.OffsetPoint.y(), c.out.OffsetPoint.y()) << c.what;
        EXPECT_FLOAT_EQ(d.Width, c.out.Width) << c.what;
        EXPECT_FLOAT_EQ(d.Height, c.out.Height) << c.what;
        EXPECT_DOUBLE_EQ(d.Scale, c.out.Scale) << c.what;
    }
}

TEST(DisplayInfo, EdgesLieOnDevicePixelsAtFractionalScales)
{
    const double dpr = 1.5;
    // The view measures 1501.5 x 901.5 device pixels, so its own edges fall between pixels and the
    // fit has to snap. Snapping shifts the edges slightly, hence the tolerance on the aspect ratio
    // below.
    const TDisplayInfo d = FitDisplayInfo({1280, 960}, 1, {0, 0, 1001, 601}, dpr);
    for (double v :
         {d.OffsetPoint.x(), d.OffsetPoint.y(), d.OffsetPoint.x() + d.Width, d.OffsetPoint.y() + d.Height})
        EXPECT_NEAR(v * dpr, std::round(v * dpr), 1e-3) << v;
    EXPECT_NEAR(d.Width / d.Height, 1280.0 / 960.0, 0.01);
}

TEST(CaptureSettings, LabelShowsAspectSizeAndRate)
{
    struct Case {
        TCameraSetting setting;
        const char *label;
    };
    // The ratio is reduced by the common divisor: 1280 and 1024 share 256, giving 5:4. A size of 0
    // x 0 has no divisor to reduce by and must still give a label.
    const Case cases[] = {
        {{1920, 1080, 30}, "(16:9)  1920 x 1080 x 30.00"},
        {{640, 480, 29.97}, "(4:3)  640 x 480 x 29.97"},
        {{1280, 1024, 7.5}, "(5:4)  1280 x 1024 x 7.50"},
        {{0, 0, 0}, "(0:0)  0 x 0 x 0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatCaptureSetting(c.setting), QString::fromUtf8(c.label));
}

TEST(CaptureSettings, ADeviceThatIsNotThereListsNothing)
{
    EXPECT_TRUE(ListV4l2CaptureSettings(QStringLiteral("/dev/video-none-such")).empty());
    // This path exists and can be opened but is no video device, so a successful open alone must
    // not be taken for a camera.
    EXPECT_TRUE(ListV4l2CaptureSettings(QStringLiteral("/dev/null")).empty());
}
