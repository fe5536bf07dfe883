// The paint of the cashier window's camera view against a bare drawImage of
// the same picture at the same scale: the view adds nothing per frame but the
// blit (and, with rectangles, one more blit of the overlay drawn beforehand).
// Drawing the overlay of one answer (its rectangles placed in the view, then
// drawn into the back bitmap) against one frame's path of the camera, both
// measured in this run: 30 rectangles must cost less than a frame, and 200
// less than a frame interval at 30 fps, so no answer stalls the picture.

#include "BenchReport.h"
#include "CameraRig.h"
#include "camera/DisplayInfo.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/RecognitionView.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr QSize kView(1024, 768);

QImage picture()
{
    QImage img(1280, 960, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return img;
}

void BM_FloorDrawImage(benchmark::State &state)
{
    const QImage pic = picture();
    QImage target(kView, QImage::Format_RGB32);
    // The rectangle the view fits the picture into.
    TCameraView view;
    view.resize(kView);
    view.SetPicture(pic);
    const QRectF fitted = view.FittedRect();
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(fitted, pic);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FloorDrawImage)->Unit(benchmark::kMicrosecond);

void BM_ViewPaint(benchmark::State &state)
{
    TCameraView view;
    view.resize(kView);
    view.SetPicture(picture());
    QImage target(kView, QImage::Format_RGB32);
    for (auto _ : state) {
        // The widget's own paint, without a window background behind it.
        view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMicrosecond);

// An answer of n boxes on a 1280 x 960 picture, in a grid over the tray, with
// names of one to nine characters (some wrap onto two lines).
TAiPredictDataArray answer(int n)
{
    const int cols = n <= 30 ? 6 : 20, rows = (n + cols - 1) / cols;
    const int w = 1280 / cols, h = 960 / rows;
    TAiPredictDataArray data;
    for (int i = 0; i < n; ++i) {
        TAiPredictData d;
        d.Rect.CenterX = (i % cols) * w + w / 2;
        d.Rect.CenterY = (i / cols) * h + h / 2;
        d.Rect.W = w - 8;
        d.Rect.H = h - 8;
        d.Food.ID = QStringLiteral("红烧狮子头配米饭套餐").left(1 + i % 9) + QString::number(i);
        d.Food.Confidence = QStringLiteral("0.9");
        data << d;
    }
    return data;
}

// What the window does with one answer on the UI thread: place the
// rectangles in the view, draw them into the back bitmap and swap.
void overlay(benchmark::State &state, int boxes)
{
    TCameraView view;
    view.resize(kView);
    view.SetPicture(picture());
    const TAiPredictDataArray data = answer(boxes);
    const TDisplayInfo info = FitDisplayInfo(QSize(1280, 960), 1, QRectF(QPointF(0, 0), QSizeF(kView)), 1);
    for (auto _ : state) {
        view.SetOverlayItems(RecognitionView::BuildItems(data, info));
        benchmark::DoNotOptimize(view.FrontOverlay().constBits());
    }
}
void BM_Overlay30(benchmark::State &state)
{
    overlay(state, 30);
}
BENCHMARK(BM_Overlay30)->Unit(benchmark::kMicrosecond);

void BM_Overlay200(benchmark::State &state)
{
    overlay(state, 200);
}
BENCHMARK(BM_Overlay200)->Unit(benchmark::kMicrosecond);

void BM_ViewPaintOverlay(benchmark::State &state)
{
    TCameraView view;
    view.resize(kView);
    view.SetPicture(picture());
    view.SetOverlayItems(RecognitionView::BuildItems(
        answer(30), FitDisplayInfo(QSize(1280, 960), 1, QRectF(QPointF(0, 0), QSizeF(kView)), 1)));
    QImage target(kView, QImage::Format_RGB32);
    for (auto _ : state) {
        view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ViewPaintOverlay)->Unit(benchmark::kMicrosecond);

void BM_FramePath(benchmark::State &state)
{
    camerarig::FramePath(state);
}
BENCHMARK(BM_FramePath)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("\n");
    benchreport::printRatio(reporter, "BM_ViewPaint", "BM_FloorDrawImage", 1.2);
    benchreport::printRatio(reporter, "BM_ViewPaintOverlay", "BM_ViewPaint", 1.2);
    benchreport::printRatio(reporter, "BM_Overlay30", "BM_FramePath", 1.0);
    const double many = reporter.time("BM_Overlay200");
    if (many > 0) {
        const double interval = std::chrono::duration<double>(camerarig::kFrameInterval).count();
        std::printf("%-24s %10.1f us vs one frame interval at 30 fps (%.1f us)  %s\n", "BM_Overlay200",
                    many * 1e6, interval * 1e6, many <= interval ? "met" : "MISSED");
    }
    return 0;
}
