// The camera's frame path as the camera benchmark measures it, shared with
// the benchmarks that compare their own work against one frame's path.
#pragma once

#include "camera/CameraPipeline.h"
#include "camera/ScriptedCamera.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace camerarig {

inline constexpr int kFrameW = 1920, kFrameH = 1080;
inline const TRectF kClip{320, 60, 1600, 1020}; // 1280 x 960
inline constexpr auto kFrameInterval = std::chrono::microseconds(33333);

inline cv::Mat cameraFrame()
{
    cv::Mat frame(kFrameH, kFrameW, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3); // camera-like, not pure noise for the codec
    return frame;
}

inline const cv::Mat &sharedFrame()
{
    static const cv::Mat frame = cameraFrame();
    return frame;
}

// A pipeline ready to take frames (source created but fed by the benchmark itself).
struct Rig {
    std::atomic<int> repaints{0};
    ScriptedCamera *camera = nullptr;
    std::unique_ptr<CameraPipeline> pipeline;

    Rig()
    {
        CameraPipeline::Hooks hooks;
        hooks.createSource = [this] {
            auto source = std::make_unique<ScriptedCamera>();
            camera = source.get();
            return source;
        };
        hooks.requestRepaint = [this] { ++repaints; };
        hooks.clipRectSetting = [] { return kClip; };
        hooks.requestedSize = [] { return QSize(kFrameW, kFrameH); };
        pipeline = std::make_unique<CameraPipeline>(hooks);
        pipeline->SetClipperMode(TCameraClipperMode::ccmOn);
        pipeline->InitCamera();
        pipeline->SetWindowReady(true);
        camera->waitOpened();
    }
};

inline void FramePath(benchmark::State &state)
{
    Rig rig;
    const cv::Mat &frame = sharedFrame();
    for (auto _ : state) {
        rig.pipeline->OnCAGetImage(frame);
        auto shown = rig.pipeline->TakeFrame(); // the UI thread's side of the hand-over
        benchmark::DoNotOptimize(shown);
    }
}

} // namespace camerarig
