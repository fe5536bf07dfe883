// The camera's frame path and the worker's image hand-over, each against the
// least work that can do the same job, measured in this run:
//   frame path (clip cut, one copy into the shown image, hand-over to the UI
//   thread) vs a bare clip copy + conversion into a ready image;
//   worker request -> encoded picture vs a bare JPEG encode (quality 90) of
//   the clip, allowing one frame interval for the next frame to come;
//   30 frames per second through a source thread: no backlog.
#include "BenchReport.h"
#include "CameraRig.h"
#include "camera/CameraPipeline.h"
#include "camera/FrameImage.h"
#include "camera/ScriptedCamera.h"

#include <QImage>
#include <QPainter>
#include <atomic>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;

using namespace camerarig;

void BM_FramePath(benchmark::State &state)
{
    FramePath(state);
}
BENCHMARK(BM_FramePath)->Unit(benchmark::kMicrosecond);

// Floor: the clip copied and converted into an image that already exists.
void BM_FloorClipConvert(benchmark::State &state)
{
    const cv::Mat &frame = sharedFrame();
    QImage image(1280, 960, QImage::Format_RGB32);
    cv::Mat target(960, 1280, CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    for (auto _ : state) {
        cv::cvtColor(frame(cv::Rect(320, 60, 1280, 960)), target, cv::COLOR_BGR2BGRA);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorClipConvert)->Unit(benchmark::kMicrosecond);

// The worker asks while a camera delivers at 30 fps; its answer waits for the
// next frame, then that clip is encoded.
void BM_WorkerRequest(benchmark::State &state)
{
    Rig rig;
    const cv::Mat &frame = sharedFrame();
    std::atomic<bool> running{true};
    std::thread camera([&] {
        auto due = std::chrono::steady_clock::now();
        while (running) {
            rig.pipeline->OnCAGetImage(frame);
            rig.pipeline->TakeFrame();
            due += kFrameInterval;
            std::this_thread::sleep_until(due);
        }
    });
    while (!rig.pipeline->CameraReady())
        std::this_thread::yield();
    QByteArray jpeg;
    int64_t failures = 0;
    for (auto _ : state) {
        if (!rig.pipeline->OnAIGetImage(QStringLiteral(".jpg"), jpeg))
            ++failures;
    }
    running = false;
    camera.join();
    state.counters["failures"] = double(failures);
    state.counters["bytes"] = double(jpeg.size());
}
BENCHMARK(BM_WorkerRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void BM_FloorJpeg(benchmark::State &state)
{
    const cv::Mat clip = sharedFrame()(cv::Rect(320, 60, 1280, 960));
    std::vector<uchar> bytes;
    const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, 90};
    for (auto _ : state) {
        cv::imencode(".jpg", clip, bytes, params);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_FloorJpeg)->Unit(benchmark::kMillisecond);

// 30 fps through a source thread for three seconds, with a UI side that
// takes the newest picture and draws it scaled into a view. The source's queue
// never holds more than the one frame just pushed: the pipeline keeps up.
void BM_ThirtyFps(benchmark::State &state)
{
    const cv::Mat &frame = sharedFrame();
    for (auto _ : state) {
        Rig rig;
        std::atomic<bool> running{true};
        std::atomic<int64_t> painted{0};
        std::thread ui([&] {
            QImage view(1024, 768, QImage::Format_RGB32);
            while (running) {
                if (auto shown = rig.pipeline->TakeFrame()) {
                    QPainter painter(&view);
                    painter.drawImage(QRectF(0, 0, 1024, 768), shown->image);
                    ++painted;
                } else {
                    std::this_thread::sleep_for(2ms);
                }
            }
        });
        constexpr int kFrames = 90;
        int backlog = 0;
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            rig.camera->Push(frame);
            due += kFrameInterval;
            std::this_thread::sleep_until(due);
            // Everything pushed before this frame's interval ended has been handled.
            backlog = std::max(backlog, i + 1 - rig.camera->delivered());
        }
        rig.camera->waitDrained();
        running = false;
        ui.join();
        state.counters["frames"] = kFrames;
        state.counters["backlog_max"] = backlog;
        state.counters["painted"] = double(painted.load());
        state.counters["replaced"] = double(rig.pipeline->slot().replaced());
    }
}
BENCHMARK(BM_ThirtyFps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("\n");
    benchreport::printRatio(reporter, "BM_FramePath", "BM_FloorClipConvert", 1.5);
    const double request = reporter.time("BM_WorkerRequest"), jpeg = reporter.time("BM_FloorJpeg");
    if (request > 0 && jpeg > 0) {
        const double interval = std::chrono::duration<double>(kFrameInterval).count();
        const double bound = 1.2 * jpeg + interval;
        std::printf(
            "%-24s %10.1f ms vs 1.2 x BM_FloorJpeg (%.1f ms) + one frame interval (%.1f ms) = %.1f ms  %s\n",
            "BM_WorkerRequest", request * 1e3, jpeg * 1e3, interval * 1e3, bound * 1e3,
            request <= bound ? "met" : "MISSED");
    }
    const double backlog = reporter.time("BM_ThirtyFps.backlog_max");
    if (reporter.time("BM_ThirtyFps.frames") > 0)
        std::printf("%-24s backlog_max %.0f frame(s) at 30 fps  target <= 1  %s\n", "BM_ThirtyFps", backlog,
                    backlog <= 1 ? "met" : "MISSED");
    return 0;
}
