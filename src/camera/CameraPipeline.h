#pragma once

#include "camera/CameraClock.h"
#include "camera/CameraSource.h"
#include "camera/ClipRect.h"
#include "camera/ImageHandOver.h"
#include "camera/LatestFrameSlot.h"

#include <QByteArray>
#include <QSize>
#include <atomic>
#include <functional>
#include <mutex>

enum class TCameraClipperMode { ccmOff, ccmOn, ccmChanged, ccmNone };

// The window's camera without widgets: creates and re-creates the source,
// turns every frame into the picture the view shows (one copy of the clip
// region, published to a latest-frame slot), answers the recognition worker's
// image requests and runs the "no frame for 3 s" watchdog.
//
// Threads: the UI thread calls everything except OnCAGetImage (the source's
// thread) and OnAIGetImage (the worker thread). The camera thread never waits
// for the UI thread. The owner stops the worker before destroying the
// pipeline; destroying it frees the source, which ends its thread.
class CameraPipeline {
public:
    struct Hooks {
        // Makes a new source; may raise QmrError. Unset: the source
        // QMR_CAMERA names (CreateCameraSourceFromEnvironment).
        std::function<CameraSourcePtr()> createSource;
        // Log lines ("摄像头初始化: …", "摄像头初始化异常: …"). Called on the UI
        // thread, and on a source's thread when it fails to open.
        std::function<void(const QString &)> log;
        // Asks the view to repaint; called on the camera thread, must only post.
        std::function<void()> requestRepaint;
        // The clip rectangle setting, read when the clip mode is ccmOn.
        // Unset: CameraClipRect of the settings.
        std::function<TRectF()> clipRectSetting;
        // The frame size asked of the source. Unset: CameraWidth x CameraHeight.
        std::function<QSize()> requestedSize;
    };

    explicit CameraPipeline(Hooks hooks,
                            std::shared_ptr<const CameraClock> clock = SteadyCameraClock::shared());
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline &) = delete;
    CameraPipeline &operator=(const CameraPipeline &) = delete;

    // (Re)creates the source: frees the old one, empties the capture settings,
    // creates, opens and enables the new one. Errors are logged, never raised.
    void InitCamera();
    // Disables the source (the window's close); frames stop arriving.
    void DisableCamera();
    // Frees the source and ends a waiting worker request; requests give false
    // from now on. Safe in every state and more than once.
    void Shutdown();

    // What the window tells the pipeline (atomics, read by the other threads):
    // the mode shows the live picture (UIM_AI); a dialog is open over the
    // window; the window finished its first showing (wsInit removed).
    void SetShowingLive(bool on) { m_showingLive = on; }
    void SetModalOpen(bool open) { m_modalOpen = open; }
    void SetWindowReady(bool ready) { m_windowReady = ready; }

    // Clip state: ccmOn re-reads the setting at the next frame, ccmOff takes
    // the next frames whole (the clipper is open).
    void SetClipperMode(TCameraClipperMode mode);
    TCameraClipperMode ClipperMode() const;
    // The view changed size: the next frame is marked as changing the geometry.
    void ViewResized();
    // The clip rectangle in force (for the clipper and tests).
    TRectI CameraClipRect() const;

    // UI thread: the newest picture, if one is waiting. Its `geometryChanged`
    // says the display mapping (FitDisplayInfo) must be computed again.
    std::optional<LatestFrameSlot::Frame> TakeFrame() { return m_slot.Take(); }
    LatestFrameSlot &slot() { return m_slot; }

    // The clock timer's tick (every 500 ms): re-creates a source that delivered
    // a frame once and then none for more than 3 s.
    void WatchdogTick();

    // The source's frame handler (camera thread).
    void OnCAGetImage(const cv::Mat &frame);

    // The worker's image provider: `ext` like ".jpg". Empties `out`; true with
    // the encoded picture of a frame that entered the pipeline after the call,
    // false when none comes within 1001 ms or the picture may not be taken now.
    bool OnAIGetImage(const QString &ext, QByteArray &out);

    // Capture modes of the current source (empty when it lists none) and the
    // index of the one in use (-1: none of them).
    TCameraSettings CameraSettings() const;
    int CameraSettingIndex() const;

    // A worker request is waiting for a frame (tests and benchmarks wait for it).
    bool WaitRequestWaiting(std::chrono::milliseconds timeout)
    {
        return m_handOver.waitRequestWaiting(timeout);
    }

    bool CameraIniting() const { return m_initing; }
    bool CameraReady() const { return m_cameraReady; }
    bool HasSource() const { return bool(m_source); }
    // Times the watchdog re-created the source.
    int Recreations() const { return m_recreations; }

    static constexpr std::chrono::milliseconds kRequestTimeout{1001};
    static constexpr std::chrono::milliseconds kWatchdogLimit{3000};

private:
    void log(const QString &text) const;
    TRectI nextClipRect(bool &changed);

    Hooks m_hooks;
    std::shared_ptr<const CameraClock> m_clock;
    LatestFrameSlot m_slot;
    ImageHandOver m_handOver;
    CameraSourcePtr m_source; // UI thread only

    mutable std::mutex m_clipMutex;
    TCameraClipperMode m_clipMode = TCameraClipperMode::ccmNone;
    TRectI m_clipRect;

    std::atomic<bool> m_showingLive{true};
    std::atomic<bool> m_modalOpen{false};
    std::atomic<bool> m_windowReady{false};
    std::atomic<bool> m_initing{true};
    std::atomic<bool> m_cameraReady{false};
    std::atomic<bool> m_geometryDue{false};
    std::atomic<bool> m_shutDown{false};
    std::atomic<bool> m_frameFailureLogged{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<CameraClock::duration> m_lastActive{CameraClock::duration::zero()}; // zero: stopped
    int m_recreations = 0;
    QSize m_openedSize;
};
