#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

// One capture mode a device offers: the settings dialog lists them.
struct TCameraSetting {
    int32_t Width = 0;
    int32_t Height = 0;
    double FrameRate = 0;
    bool operator==(const TCameraSetting &) const = default;
};
using TCameraSettings = std::vector<TCameraSetting>;

// A source of camera frames. It is opened once with the frame size wanted,
// runs its own thread and, while enabled, hands every frame to one callback
// on that thread: an 8-bit image of 1 (grey), 3 (BGR) or 4 (BGRA) channels,
// possibly of another size than asked for. Destroying the source stops its
// thread; no callback runs once the destructor has returned.
class CameraSource {
public:
    using FrameHandler = std::function<void(const cv::Mat &frame)>;
    using ErrorHandler = std::function<void(const QString &message)>;

    virtual ~CameraSource() = default;
    CameraSource() = default;
    CameraSource(const CameraSource &) = delete;
    CameraSource &operator=(const CameraSource &) = delete;

    // Both are set before Open and called on the source's thread. The frame
    // handler must not wait for the UI thread: stopping the source waits for
    // the handler to return. Their guard is ownership, not a QPointer (which
    // cannot be checked from the source's thread): whoever sets them owns the
    // source and destroys it before it goes itself, and no call runs after
    // the destructor has returned.
    void SetOnFrame(FrameHandler handler) { m_onFrame = std::move(handler); }
    // Called once when the device or file cannot be opened; the source then
    // delivers nothing.
    void SetOnError(ErrorHandler handler) { m_onError = std::move(handler); }

    // Starts the source's thread, which opens the device asking for
    // width x height. Returns at once; raises QmrError when called twice.
    virtual void Open(int width, int height) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    // The capture modes the device lists once it is open; empty when it lists
    // none or is not a device.
    virtual TCameraSettings CaptureSettings() const { return {}; }
    // For logs: "device 0", "file /path".
    virtual QString Description() const = 0;

protected:
    FrameHandler m_onFrame;
    ErrorHandler m_onError;
};

using CameraSourcePtr = std::unique_ptr<CameraSource>;
