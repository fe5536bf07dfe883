#include "mainwindow/MainCamera.h"

#include "dialogs/FamErrorMessage.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "foundation/UiThread.h"
#include "mainwindow/CameraView.h"
#include "settingsui/FamClipper.h"

namespace {

CameraPipeline::Hooks hooksFor(const TMainCamera::TOptions &o, std::function<void()> repaint)
{
    CameraPipeline::Hooks h;
    h.createSource = o.NewCamera;
    h.log = o.Log;
    h.requestRepaint = std::move(repaint);
    return h;
}

} // namespace

TMainCamera::TMainCamera(TCameraView *AView, TOptions AOptions)
    : QObject(AView), IMG(AView), m_pipeline(hooksFor(AOptions,
                                                      // The camera thread only posts: it never waits for
                                                      // the UI thread, which shows the newest picture
                                                      // when it gets round to it.
                                                      [self = QPointer<TMainCamera>(this)] {
                                                          UiThread::post([self] {
                                                              if (self)
                                                                  self->ShowLatestFrame();
                                                          });
                                                      }),
                                             AOptions.Clock ? AOptions.Clock : SteadyCameraClock::shared())
{
    IMG->SetOnResized(this, [this] { IMGResized(); });
}

TMainCamera::~TMainCamera()
{
    Shutdown();
}

void TMainCamera::InitCamera()
{
    m_pipeline.InitCamera();
}

void TMainCamera::DisableCamera()
{
    m_pipeline.DisableCamera();
}

void TMainCamera::Shutdown()
{
    m_pipeline.Shutdown();
}

void TMainCamera::ShowLatestFrame()
{
    std::optional<LatestFrameSlot::Frame> frame = m_pipeline.TakeFrame();
    if (!frame)
        return;
    IMG->SetPicture(frame->image);
    if (frame->geometryChanged)
        UpdateDisplayInfo();
}

void TMainCamera::UpdateDisplayInfo()
{
    const QImage &picture = IMG->Picture();
    FDisplayInfo = FitDisplayInfo(picture.size(), picture.devicePixelRatio(), QRectF(IMG->rect()),
                                  IMG->devicePixelRatioF());
    if (FCameraClipper && !picture.isNull()) {
        FCameraClipper->setGeometry(FDisplayInfo.rect().toRect());
        FCameraClipper->Init(QSizeF(picture.size()), Settings::Current().CameraClipRect,
                             float(FDisplayInfo.Scale));
        FCameraClipper->setVisible(true);
        FCameraClipper->raise();
    }
}

void TMainCamera::IMGResized()
{
    // The next frame computes the mapping again; until then the view keeps
    // the picture fitted by itself.
    m_pipeline.ViewResized();
}

void TMainCamera::OpenClipper()
{
    if (FCameraClipper)
        return;
    FCameraClipper = new TFamClipper(IMG);
    FCameraClipper->setVisible(false);
    FCameraClipper->SetOnClipping(this, [](TFamClipper *, const TRectF &ARect) {
        Settings::Update([&](TSetting &s) { s.CameraClipRect = ARect; }, false);
    });
    FCameraClipper->SetOnClipped(this, [this](TFamClipper *) {
        // Written at once, so the rectangle survives a crash while editing.
        GuardedCall(IMG, [] { Settings::Update([](TSetting &) {}, true); });
    });
    FCameraClipper->SetOnClose(this, [this](TFamClipper *) {
        FCameraClipper = nullptr;
        // The next frame reads the stored rectangle.
        m_pipeline.SetClipperMode(TCameraClipperMode::ccmOn);
    });
    // Frames come whole while the editor is open; the next one places it.
    // Rectangles found in the cut picture would stand in the wrong place now.
    IMG->ClearOverlay();
    m_pipeline.SetClipperMode(TCameraClipperMode::ccmOff);
}
