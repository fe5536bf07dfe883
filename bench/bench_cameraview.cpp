// The paint of the cashier window's camera view against a bare drawImage of
// the same picture at the same scale: the view adds nothing per frame but the
// blit (and, with rectangles, one more blit of the overlay drawn beforehand).

#include "BenchReport.h"
#include "mainwindow/CameraView.h"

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
    return 0;
}
