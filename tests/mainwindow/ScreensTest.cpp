#include "WindowTestBase.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/frmMain.h"

#include <QPainter>

namespace {

// A stand-in for a camera picture: a tray with two plates on a dark counter.
QImage trayPicture(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x4A, 0x44, 0x3C));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x8C, 0x6E, 0x4B));
    p.drawRoundedRect(
        QRectF(size.width() * 0.1, size.height() * 0.1, size.width() * 0.8, size.height() * 0.8), 30, 30);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.25, size.width() * 0.25, size.height() * 0.4));
    p.drawEllipse(
        QRectF(size.width() * 0.55, size.height() * 0.3, size.width() * 0.22, size.height() * 0.36));
    return img;
}

TRecognitionItem item(const char *key, const char *name, QRectF r, bool corrected = false)
{
    TRecognitionItem it;
    it.Data = {QString::fromUtf8(key), QString::fromUtf8(name)};
    it.DefaultData = corrected ? TRecognitionData{QStringLiteral("X"), QStringLiteral("X")} : it.Data;
    it.DisplayRect = {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
    return it;
}

struct ScreenCase {
    const char *name;
    QSize size;
};

class ScreensTest : public wtest::WindowTestBase, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        s.AllowEC = true;
        s.Cash = true;
        s.Discount = true;
    }
};

TEST_P(ScreensTest, RecognitionAndManualScreens)
{
    const ScreenCase c = GetParam();
    ASSERT_TRUE(OpenWindow(c.size));
    ASSERT_TRUE(WaitShopLoaded());
    TCameraView *view = window->CameraView();
    view->SetPicture(trayPicture(QSize(1280, 960)));
    const QRectF fit = view->FittedRect();
    ASSERT_FALSE(fit.isEmpty());
    const auto at = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(fit.left() + x * fit.width(), fit.top() + y * fit.height(), w * fit.width(),
                      h * fit.height());
    };
    view->SetOverlayItems({item("A001", "宫保鸡丁", at(0.19, 0.24, 0.27, 0.42)),
                           item("A002", "鲜榨橙汁(大杯)加冰少糖", at(0.54, 0.29, 0.24, 0.38), true)});
    const QImage ai = Shot(QStringLiteral("main_ai_%1").arg(QString::fromLatin1(c.name)));
    EXPECT_EQ(ai.size(), c.size);

    window->SetUIMode(TfrmMain::TUIMode::UIM_Manual);
    ASSERT_EQ(window->UIMode(), TfrmMain::TUIMode::UIM_Manual);
    Shot(QStringLiteral("main_manual_%1").arg(QString::fromLatin1(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensTest,
                         ::testing::Values(ScreenCase{"1920x1080", QSize(1920, 1080)},
                                           ScreenCase{"1024x768", QSize(1024, 768)}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
