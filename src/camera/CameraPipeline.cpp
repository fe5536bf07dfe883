/*
 * Joins a camera source to the view and the recognition worker. InitCamera installs OnCAGetImage
 * as the frame handler; there a frame is stamped, counted, clipped, copied into a QImage for the
 * view's slot and then offered to a worker waiting in OnAIGetImage. The threads meet in atomics
 * and in the clip state under m_clipMutex, which is released before the image work starts.
 * WatchdogTick compares the stamp with the clock and calls InitCamera again when it is too old.
 * Shutdown is final: afterwards InitCamera returns at once.
 */
#include "camera/CameraPipeline.h"

#include "camera/CameraSelection.h"
#include "camera/FrameImage.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QElapsedTimer>

CameraPipeline::CameraPipeline(Hooks hooks, std::shared_ptr<const CameraClock> clock)
    : m_hooks(std::move(hooks)), m_clock(std::move(clock)), m_handOver(m_clock)
{
    // Unset hooks get their defaults here, so later code calls these three without checking them.
    if (!m_hooks.createSource)
        m_hooks.createSource = [] { return CreateCameraSourceFromEnvironment(); };
    if (!m_hooks.clipRectSetting)
        m_hooks.clipRectSetting = [] { return Settings::Snapshot().CameraClipRect; };
    if (!m_hooks.requestedSize)
        m_hooks.requestedSize = [] {
            // One snapshot supplies both numbers, so a settings change cannot mix an old width
            // with a new height.
            const TSetting s = Settings::Snapshot();
            return QSize(s.CameraWidth, s.CameraHeight);
        };
    m_slot.setRepaintRequest(m_hooks.requestRepaint);
}

CameraPipeline::~CameraPipeline()
{
    Shutdown();
}

void CameraPipeline::log(const QString &text) const
{
    if (m_hooks.log) {
        // This runs inside catch blocks and during destruction, where an exception from the hook
        // would escape or end the program.
        try {
            m_hooks.log(text);
        } catch (...) {
        }
    }
}

void CameraPipeline::InitCamera()
{
    if (m_shutDown)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        if (m_source) {
            // Joins the old source's thread; its handler never waits on us.
            try {
                // Moving the pointer out first leaves m_source null, so a failure further down
                // ends with no source instead of the old one.
                CameraSourcePtr old = std::move(m_source);
                old.reset();
            } catch (...) {
                log(QStringLiteral("摄像头释放异常: ") + currentErrorText());
            }
        }
        // Disarmed before the new source can deliver, so its first frame arms it again.
        m_lastActive = CameraClock::duration::zero();
        CameraSourcePtr source = m_hooks.createSource();
        if (!source)
            throw QmrError(QStringLiteral("没有摄像头"));
        source->SetOnFrame([this](const cv::Mat &frame) { OnCAGetImage(frame); });
        source->SetOnError(
            [this](const QString &message) { log(QStringLiteral("摄像头初始化异常: ") + message); });
        const QSize size = m_hooks.requestedSize();
        m_openedSize = size;
        source->Open(size.width(), size.height());
        source->SetEnabled(true);
        // Stored after opening succeeded; if a step above throws, the local pointer destroys the
        // half-prepared source.
        m_source = std::move(source);
        log(QStringLiteral("摄像头初始化: %1").arg(elapsed.elapsed()));
    } catch (const std::exception &e) {
        log(QStringLiteral("摄像头初始化异常: ") + errorText(e));
    } catch (...) {
        log(QStringLiteral("摄像头初始化异常: ") + QStringLiteral("未知错误"));
    }
    // Cleared after a failure too. Until the first call gets here, frames are stamped and counted
    // but not shown, and OnAIGetImage gives false.
    m_initing = false;
}

void CameraPipeline::DisableCamera()
{
    if (m_source) {
        try {
            m_source->SetEnabled(false);
        } catch (...) {
            log(QStringLiteral("摄像头停用异常: ") + currentErrorText());
        }
    }
}

void CameraPipeline::Shutdown()
{
    // The order matters: the flag turns away new frames and requests, Cancel ends a request
    // already waiting, and destroying the source ends its callbacks. The slot is cleared last,
    // when no callback can publish into it again.
    m_shutDown = true;
    m_handOver.Cancel();
    if (m_source) {
        try {
            CameraSourcePtr old = std::move(m_source);
            old->SetEnabled(false);
            old.reset();
        } catch (...) {
            log(QStringLiteral("摄像头释放异常: ") + currentErrorText());
        }
    }
    m_slot.Clear();
}

void CameraPipeline::SetClipperMode(TCameraClipperMode mode)
{
    std::lock_guard lock(m_clipMutex);
    m_clipMode = mode;
}

TCameraClipperMode CameraPipeline::ClipperMode() const
{
    std::lock_guard lock(m_clipMutex);
    return m_clipMode;
}

void CameraPipeline::ViewResized()
{
    m_geometryDue = true;
}

TRectI CameraPipeline::CameraClipRect() const
{
    std::lock_guard lock(m_clipMutex);
    return m_clipRect;
}

TRectI CameraPipeline::nextClipRect(bool &changed)
{
    std::lock_guard lock(m_clipMutex);
    changed = false;
    if (m_clipMode == TCameraClipperMode::ccmOff) {
        m_clipRect = {};
        changed = true;
    } else if (m_clipMode == TCameraClipperMode::ccmOn) {
        // The hook runs with m_clipMutex held, so it must not call SetClipperMode, ClipperMode or
        // CameraClipRect, which lock the same non-recursive mutex.
        m_clipRect = RoundClipRect(m_hooks.clipRectSetting());
        changed = true;
    }
    // A mode is used up by one frame. Resetting it under the lock that read it means a mode set
    // meanwhile is not overwritten; it waits for the next frame.
    if (changed)
        m_clipMode = TCameraClipperMode::ccmNone;
    return m_clipRect;
}

void CameraPipeline::OnCAGetImage(const cv::Mat &frame)
{
    // Stamped before any check, so frames that are hidden or unsupported still show the watchdog a
    // living source.
    m_lastActive = m_clock->now();
    const uint64_t number = ++m_frames;
    Health::RecordCameraFrame();
    if (!m_showingLive || m_initing || m_shutDown)
        return;
    try {
        if (!IsSupportedFrame(frame))
            return; // not a picture we can show: dropped like any failed frame
        bool changed = false;
        const TRectI clip = nextClipRect(changed);
        // The exchange stands first because || would skip it when the clip had already changed,
        // and the flag would then mark a second frame.
        changed = m_geometryDue.exchange(false) || changed;
        // A clip of 100,50 to 300,250 in a 640 x 480 frame gives a 200 x 200 region; an empty clip
        // gives the whole frame.
        const TRectI region = IntersectClipRect(clip, frame.cols, frame.rows);
        QImage image = RegionToImage(frame, region);
        if (image.isNull())
            return;
        // Ready before the picture can be seen: whoever sees it may ask.
        m_cameraReady = true;
        m_slot.Publish(std::move(image), changed);
        if (m_modalOpen)
            return; // shown, but not for recognition while a dialog is open
        // This is a view into the frame's own pixels, not a copy. The region was cut to the frame,
        // so the rectangle is valid.
        m_handOver.Offer(number, frame(cv::Rect(region.Left, region.Top, region.Width(), region.Height())));
    } catch (...) {
        // One bad frame is dropped; the next one tries again. On the camera's
        // thread, and for every frame when it repeats: logged the first time only.
        if (!m_frameFailureLogged.exchange(true))
            qWarning("camera: a frame was dropped: %s (later ones are not logged)",
                     qUtf8Printable(currentErrorText()));
    }
    m_cameraReady = true;
}

bool CameraPipeline::OnAIGetImage(const QString &ext, QByteArray &out)
{
    out.clear();
    if (!m_showingLive || !m_cameraReady || !m_windowReady || m_initing || m_modalOpen || m_shutDown)
        return false;
    // The count marks which frames are too old: with 41 counted, the next one is offered as 42.
    std::optional<cv::Mat> clip = m_handOver.Request(m_frames.load(), kRequestTimeout);
    if (!clip)
        return false;
    // Encoding happens on the caller's thread, so it does not hold up the camera thread.
    return EncodeFrame(*clip, ext, out);
}

void CameraPipeline::WatchdogTick()
{
    const auto last = m_lastActive.load();
    if (last == CameraClock::duration::zero() || m_shutDown)
        return;
    // Exactly 3000 ms still passes. InitCamera sets the stamp back to zero, so a new source that
    // has not delivered yet is not re-created at each tick.
    if (m_clock->now() - last <= kWatchdogLimit)
        return;
    try {
        ++m_recreations;
        Health::RecordCameraRecreation();
        InitCamera();
    } catch (...) {
        log(QStringLiteral("摄像头初始化异常: ") + currentErrorText());
    }
}

TCameraSettings CameraPipeline::CameraSettings() const
{
    return m_source ? m_source->CaptureSettings() : TCameraSettings{};
}

int CameraPipeline::CameraSettingIndex() const
{
    const TCameraSettings settings = CameraSettings();
    // Compares the size that was requested, not the size delivered, and ignores the frame rate: of
    // several modes with one size, the first is reported.
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].Width == m_openedSize.width() && settings[i].Height == m_openedSize.height())
            return int(i);
    return -1;
}
