#pragma once

#include "camera/CameraPipeline.h"
#include "camera/DisplayInfo.h"
#include "settingsui/FamClipper.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class TCameraView;

// The camera side of the cashier window: the pipeline (source, frames,
// hand-over to the worker, watchdog) tied to the view `IMG`, the display
// mapping the recognised rectangles are placed with, and the clip-rectangle
// editor laid over the picture. UI thread, except OnAIGetImage (the worker).
class TMainCamera : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        // Makes the source; empty: the one QMR_CAMERA names.
        std::function<CameraSourcePtr()> NewCamera;
        std::shared_ptr<const CameraClock> Clock;
        std::function<void(const QString &)> Log;
    };

    TMainCamera(TCameraView *AView, TOptions AOptions);
    ~TMainCamera() override;

    void InitCamera();
    void DisableCamera();
    // Ends a waiting worker request and frees the source; safe more than once.
    void Shutdown();
    // The clock timer's tick.
    void WatchdogTick() { m_pipeline.WatchdogTick(); }
    // Worker thread: the encoded picture of a frame newer than the request.
    bool OnAIGetImage(const QString &AExt, QByteArray &AStream)
    {
        return m_pipeline.OnAIGetImage(AExt, AStream);
    }

    void SetShowingLive(bool AOn) { m_pipeline.SetShowingLive(AOn); }
    void SetModalOpen(bool AOpen) { m_pipeline.SetModalOpen(AOpen); }
    void SetWindowReady(bool AReady) { m_pipeline.SetWindowReady(AReady); }
    void SetClipperMode(TCameraClipperMode AMode) { m_pipeline.SetClipperMode(AMode); }

    // Opens the clip-rectangle editor over the picture; nothing while one is open.
    void OpenClipper();
    TFamClipper *Clipper() const { return FCameraClipper; }

    const TDisplayInfo &DisplayInfo() const { return FDisplayInfo; }
    CameraPipeline &Pipeline() { return m_pipeline; }
    bool CameraIniting() const { return m_pipeline.CameraIniting(); }
    bool CameraReady() const { return m_pipeline.CameraReady(); }

private:
    void ShowLatestFrame();
    void UpdateDisplayInfo();
    void IMGResized();

    TCameraView *IMG;
    CameraPipeline m_pipeline;
    TDisplayInfo FDisplayInfo;
    QPointer<TFamClipper> FCameraClipper;
};
