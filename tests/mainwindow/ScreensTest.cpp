/*
 * Takes pictures of the main window in three states, AI recognition, the clipper and manual
 * picking, once per screen size. A drawn tray picture is streamed by a scripted camera, cropped to
 * the configured clip rectangle and shown in the camera view, where the test lays recognition
 * items over it. The steps build on each other: the rectangles are placed after the cropped
 * picture has arrived, and the clipper is closed before the switch to manual mode.
 */
#include "WindowTest.h"
#include "camera/ScriptedCamera.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainCamera.h"
#include "settingsui/FamClipper.h"

#include <QPainter>
#include <mutex>
#include <opencv2/imgproc.hpp>

namespace {

// A stand-in for a camera picture: a tray with two plates on a dark counter.
cv::Mat trayFrame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(0x4A, 0x44, 0x3C));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8C, 0x6E, 0x4B));
    p.drawRoundedRect(QRectF(w * 0.1, h * 0.1, w * 0.8, h * 0.8), 30, 30);
    p.setBrush(QColor(0xF4, 0xF1, 0xEA));
    p.drawEllipse(QRectF(w * 0.2, h * 0.25, w * 0.25, h * 0.4));
    p.drawEllipse(QRectF(w * 0.55, h * 0.3, w * 0.22, h * 0.36));
    p.setBrush(QColor(0xC8, 0x50, 0x28));
    p.drawEllipse(QRectF(w * 0.26, h * 0.33, w * 0.13, h * 0.22));
    p.setBrush(QColor(0xF0, 0xA0, 0x20));
    p.drawEllipse(QRectF(w * 0.6, h * 0.38, w * 0.12, h * 0.2));
    p.end();
    // This Mat borrows the QImage's pixels, so the row stride must be passed (QImage pads rows to
    // four bytes) and the Mat must not outlive img. The conversion writes into a Mat with its own
    // memory, which is what makes returning it possible.
    cv::Mat rgb(h, w, CV_8UC3, img.bits(), img.bytesPerLine());
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

TRecognitionItem item(const char *key, const char *name, QRectF r, bool corrected = false)
{
    TRecognitionItem it;
    it.Data = {QString::fromUtf8(key), QString::fromUtf8(name)};
    // A corrected item gets a default that differs from its current data; otherwise the two are
    // equal.
    it.DefaultData = corrected ? TRecognitionData{QStringLiteral("X"), QStringLiteral("X")} : it.Data;
    it.DisplayRect = {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
    return it;
}

struct ScreenCase {
    const char *name;
    QSize size;
};

// The screens to look at: recognition with a picture and rectangles, manual
// picking, and the clipper over the whole frame; at two screen sizes.
class ScreensTest : public wtest::WindowTestBase, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        s.AllowEC = true;
        s.Cash = true;
        s.Discount = true;
        s.CameraWidth = 1920;
        s.CameraHeight = 1080;
        // Left, top, right, bottom: the clip is 1600 - 320 = 1280 by 1020 - 60 = 960, the picture
        // size the test waits for.
        s.CameraClipRect = {320, 60, 1600, 1020};
    }
    void Adjust(TMainServices &s) override
    {
        s.NewCamera = [this]() -> CameraSourcePtr {
            auto cam = std::make_unique<ScriptedCamera>();
            cam->Stream(trayFrame(1920, 1080));
            return cam;
        };
    }
    QString shotName(const char *what) const
    {
        return QStringLiteral("main_%1_%2")
            .arg(QString::fromLatin1(what), QString::fromLatin1(GetParam().name));
    }
};

TEST_P(ScreensTest, RecognitionManualAndClipperScreens)
{
    const ScreenCase c = GetParam();
    ASSERT_TRUE(OpenWindow(c.size));
    ASSERT_TRUE(WaitShopLoaded());
    TCameraView *view = window->CameraView();
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return view->Picture().size() == QSize(1280, 960); }, wtest::Deadline));
    const TDisplayInfo d = window->Camera()->DisplayInfo();
    ASSERT_GT(d.Scale, 0);
    // Rectangles in camera pixels of the clip, placed as the bill issue will.
    const auto at = [&](qreal x, qreal y, qreal w, qreal h) {
        // With a scale of 0.5 and an offset of (10, 20), at(60, 130, 460, 480) gives a rectangle
        // at (40, 85) of 230 by 240.
        return QRectF(d.OffsetPoint.x() + x * d.Scale, d.OffsetPoint.y() + y * d.Scale, w * d.Scale,
                      h * d.Scale);
    };
    view->SetOverlayItems({item("A001", "宫保鸡丁", at(60, 130, 460, 480)),
                           item("A002", "鲜榨橙汁(大杯)加冰少糖", at(680, 180, 420, 420), true)});
    const QImage ai = Shot(shotName("ai"));
    EXPECT_EQ(ai.size(), c.size);

    window->Camera()->OpenClipper();
    // The clipper works on the uncropped frame, so both its visibility and the change from
    // 1280x960 to 1920x1080 are awaited; a shot taken earlier could still show the crop.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            return window->Camera()->Clipper() && window->Camera()->Clipper()->isVisible() &&
                   view->Picture().size() == QSize(1920, 1080);
        },
        wtest::Deadline));
    Shot(shotName("clipper"));
    window->Camera()->Clipper()->Close();

    window->SetUIMode(TUIMode::UIM_Manual);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    Shot(shotName("manual"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensTest,
                         ::testing::Values(ScreenCase{"1920x1080", QSize(1920, 1080)},
                                           ScreenCase{"1024x768", QSize(1024, 768)}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
