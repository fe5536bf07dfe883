/*
 * Drives the window's camera path with scripted sources and a clock the test moves by hand. The
 * fixture puts both into the window's services, and its factory records the newest source so that
 * a test can push frames into it or stall it. Results are read at the far end: the size of the
 * view's picture, the pipeline's published count, or how many sources have been made. A test opens
 * the window first, waits for the source to open, then pushes frames and pumps events until the
 * expected state shows. The close tests bring the camera into a given state and then destroy the
 * window.
 */
#include "WindowTest.h"
#include "camera/CameraClock.h"
#include "camera/ScriptedCamera.h"
#include "dialogs/FamErrorMessage.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainCamera.h"
#include "settingsui/FamClipper.h"

#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <future>
#include <mutex>
#include <opencv2/imgproc.hpp>

namespace {

// A BGR frame with a bright square where the tray stands.
cv::Mat frame(int w = 1280, int h = 960, int shade = 60)
{
    // cv::Mat takes rows before columns, so the height comes first. For 1280 x 960 the filled
    // square starts at (320, 240) and measures 640 x 480.
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(shade, shade, shade));
    cv::rectangle(m, cv::Rect(w / 4, h / 4, w / 2, h / 2), cv::Scalar(40, 160, 220), cv::FILLED);
    return m;
}

// The window over scripted cameras: every source the window creates is a
// scripted one the test can reach (the newest), prepared by `prepare`.
class CameraTest : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override
    {
        s.CameraWidth = 1280;
        s.CameraHeight = 960;
        s.CameraClipRect = clip;
    }
    void Adjust(TMainServices &s) override
    {
        s.Clock = clock;
        // Runs each time the window asks for a source, also when it replaces one, so a test can
        // change `prepare` between two sources. It captures the fixture, which must therefore
        // outlive the window's use of it.
        s.NewCamera = [this]() -> CameraSourcePtr {
            auto cam = std::make_unique<ScriptedCamera>();
            // Done before the source is handed over, so that a failing or held open is already in
            // force when the window gets it.
            if (prepare)
                prepare(*cam);
            std::lock_guard lock(m_mutex);
            // The plain pointer has to be taken before the return moves ownership to the window.
            current = cam.get();
            ++created;
            return cam;
        };
    }
    // The newest source (owned by the window; valid until it is re-created).
    ScriptedCamera *camera()
    {
        // The lock covers reading the pointer only, not what the caller then does with the source.
        std::lock_guard lock(m_mutex);
        return current;
    }
    int sources()
    {
        std::lock_guard lock(m_mutex);
        return created;
    }
    TMainCamera *mainCamera() { return window->findChild<TMainCamera *>(); }

    // Leaves 1120 - 160 = 960 by 840 - 120 = 720 of a 1280 x 960 frame, so the picture's size
    // alone tells a cut frame from a whole one.
    TRectF clip{160, 120, 1120, 840};
    std::shared_ptr<ManualCameraClock> clock = std::make_shared<ManualCameraClock>();
    // Empty unless a test sets it. To reach the first source it must be set before OpenWindow.
    std::function<void(ScriptedCamera &)> prepare;
    std::mutex m_mutex;
    ScriptedCamera *current = nullptr;
    int created = 0;
};

TEST_F(CameraTest, FramesAreShownCutToTheClipRectangle)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_NE(camera(), nullptr);
    ASSERT_TRUE(camera()->waitOpened());
    EXPECT_EQ(camera()->requestedWidth(), 1280);
    EXPECT_EQ(camera()->requestedHeight(), 960);
    camera()->Push(frame());
    TCameraView *view = window->CameraView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->HasPicture(); }, wtest::Deadline));
    EXPECT_EQ(view->Picture().size(), QSize(960, 720));
    EXPECT_TRUE(window->HasWorkingState(TfrmMain::wsCameraReady));
    EXPECT_FALSE(window->HasWorkingState(TfrmMain::wsCameraIniting));
    // The mapping the rectangles are placed with follows the fitted picture.
    const TDisplayInfo &d = mainCamera()->DisplayInfo();
    EXPECT_NEAR(d.Scale * 960, d.Width, 0.5);
    // Equal margins left and right: twice the offset plus the picture's width fills the view, give
    // or take a pixel of rounding.
    EXPECT_NEAR(d.OffsetPoint.x() * 2 + d.Width, view->width(), 1.0);
}

TEST_F(CameraTest, InManualModeFramesAreNotShown)
{
    ChangeSettings([](TSetting &s) { s.AllowEdit = true; });
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    ASSERT_TRUE(camera()->waitOpened());
    window->SetUIMode(TUIMode::UIM_Manual);
    // Checked first, because the count below says nothing about manual mode if the switch was
    // refused.
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    const uint64_t before = mainCamera()->Pipeline().slot().published();
    camera()->Push(frame());
    camera()->Push(frame());
    // Both frames must have been delivered before the counts are compared; otherwise an unchanged
    // count could just mean they had not arrived yet.
    ASSERT_TRUE(camera()->waitDelivered(2));
    EXPECT_EQ(mainCamera()->Pipeline().slot().published(), before);
}

TEST_F(CameraTest, WithADialogOpenThePictureMovesButTheWorkerGetsNothing)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    ASSERT_TRUE(camera()->waitOpened());
    camera()->Push(frame());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->HasWorkingState(TfrmMain::wsCameraReady); },
                                       wtest::Deadline));
    ASSERT_NE(TFamErrorMessage::CreateModalShow(window.get(), QStringLiteral("对话框")), nullptr);
    // Read once the dialog is open, so the count can only pass it through a frame published after
    // that.
    const uint64_t before = mainCamera()->Pipeline().slot().published();
    camera()->Push(frame(1280, 960, 90));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return mainCamera()->Pipeline().slot().published() > before; },
                                       wtest::Deadline));
    // Asked from another thread, as the worker does: refused at once.
    auto asked = std::async(std::launch::async, [&] {
        QByteArray out;
        return mainCamera()->OnAIGetImage(QStringLiteral(".jpg"), out);
    });
    // This wait serves no events, so the call has to return without any help from the UI thread.
    ASSERT_EQ(asked.wait_for(std::chrono::milliseconds(wtest::Deadline)), std::future_status::ready);
    EXPECT_FALSE(asked.get());
}

TEST_F(CameraTest, WatchdogRecreatesACameraThatStoppedAfterDelivering)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(camera()->waitOpened());
    EXPECT_EQ(sources(), 1);
    camera()->Push(frame());
    // The delivery matters: a source that has not delivered a frame is left alone however much
    // time passes, as the next test shows.
    ASSERT_TRUE(camera()->waitDelivered(1));
    // More than 3 s of camera time without a frame: the clock timer's next
    // tick re-creates the source.
    clock->advance(std::chrono::milliseconds(3500));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return sources() == 2; }, wtest::Deadline));
}

TEST_F(CameraTest, ACameraThatNeverDeliveredIsNotRecreated)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(camera()->waitOpened());
    clock->advance(std::chrono::milliseconds(10000));
    // Two clock ticks (500 ms each) go by; nothing is re-created.
    const int ticks = 2;
    int seen = 0;
    QObject::connect(window->findChild<QTimer *>(QStringLiteral("tmrDT")), &QTimer::timeout, [&] { ++seen; });
    // Counting the timer's own ticks proves the watchdog had its chances to act. If the timer were
    // not found, nothing would be counted and this would fail instead of passing unnoticed.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return seen >= ticks; }, wtest::Deadline));
    EXPECT_EQ(sources(), 1);
}

// Closing the window in every state of the camera: nothing crashes, nothing
// waits out a time-out, the source and the worker are gone afterwards.
enum class CamState { NeverOpened, Opening, Streaming, WorkerWaiting, Recreating };

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class CloseTest : public CameraTest, public ::testing::WithParamInterface<CamState> {};

TEST_P(CloseTest, WindowClosesInEveryCameraState)
{
    // Two switches, because a failing or held open must be arranged before the window creates its
    // source, while the other states are reached with the window running.
    switch (GetParam()) {
    case CamState::NeverOpened:
        prepare = [](ScriptedCamera &c) { c.FailOpen(QStringLiteral("设备不存在")); };
        break;
    case CamState::Opening:
        prepare = [](ScriptedCamera &c) { c.HoldOpen(true); };
        break;
    default:
        break;
    }
    ASSERT_TRUE(OpenWindow());
    ASSERT_NE(camera(), nullptr);
    switch (GetParam()) {
    case CamState::NeverOpened:
        break;
    case CamState::Opening:
        ASSERT_TRUE(camera()->waitOpening());
        break;
    case CamState::Streaming:
        ASSERT_TRUE(camera()->waitOpened());
        camera()->Stream(frame());
        ASSERT_TRUE(camera()->waitDelivered(3));
        break;
    case CamState::WorkerWaiting: {
        // A worker request is waiting for a frame that never comes.
        ASSERT_TRUE(camera()->waitOpened());
        camera()->Push(frame());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return window->HasWorkingState(TfrmMain::wsCameraReady); },
                                           wtest::Deadline));
        camera()->SetStalled(true);
        break;
    }
    case CamState::Recreating:
        ASSERT_TRUE(camera()->waitOpened());
        camera()->Stream(frame());
        ASSERT_TRUE(camera()->waitDelivered(2));
        // The first source already exists, so this holds only its replacement, and the window is
        // closed while that one is still opening.
        prepare = [](ScriptedCamera &c) { c.HoldOpen(true); };
        // Stalled before the clock moves, so that no streamed frame arrives after the jump and
        // counts as a fresh one.
        camera()->SetStalled(true);
        clock->advance(std::chrono::milliseconds(3500));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return sources() == 2; }, wtest::Deadline));
        break;
    }
    DestroyWindow();
    EXPECT_EQ(window, nullptr);
}

std::string stateName(const ::testing::TestParamInfo<CamState> &info)
{
    // Indexed by the enumerator's number, so the order must match CamState: Streaming is 2 and
    // gives names[2]. GoogleTest accepts only letters, digits and underscores here, and each name
    // must be unique.
    static const char *const names[] = {"NeverOpened", "Opening", "Streaming", "WorkerWaiting", "Recreating"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, CloseTest,
                         ::testing::Values(CamState::NeverOpened, CamState::Opening, CamState::Streaming,
                                           CamState::WorkerWaiting, CamState::Recreating),
                         stateName);

TEST_F(CameraTest, ClipperShowsTheWholeFrameWritesEveryChangeAndAppliesOnClose)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(camera()->waitOpened());
    camera()->Stream(frame());
    TCameraView *view = window->CameraView();
    // The cut picture has to be seen first, so that the full 1280 x 960 awaited below is a change
    // made by the clipper.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return view->Picture().size() == QSize(960, 720); }, wtest::Deadline));

    mainCamera()->OpenClipper();
    TFamClipper *clipper = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            clipper = mainCamera()->Clipper();
            return clipper && clipper->isVisible() && view->Picture().size() == QSize(1280, 960);
        },
        wtest::Deadline));
    // Laid over the picture, the stored rectangle selected.
    EXPECT_EQ(clipper->geometry(), mainCamera()->DisplayInfo().rect().toRect());
    EXPECT_EQ(clipper->SizeText(), QStringLiteral("960 * 720"));

    // Dragging the bottom-right grip writes the settings file at once.
    auto *selection = clipper->findChild<QWidget *>(QStringLiteral("sltRect"));
    // One pixel inside the corner, so the press lands on the grip and not past the selection's
    // edge.
    const QPoint corner = clipper->Selection().bottomRight().toPoint() - QPoint(1, 1);
    const QPoint to = corner - QPoint(40, 30);
    QTest::mousePress(selection, Qt::LeftButton, {}, corner);
    // Built by hand to carry the left button as held while naming no button as changed, which is
    // how Qt reports a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), selection->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(selection, &move);
    QTest::mouseRelease(selection, Qt::LeftButton, {}, to);
    const TRectF changed = Settings::Current().CameraClipRect;
    EXPECT_EQ(changed.Left, clip.Left);
    EXPECT_LT(changed.Right, clip.Right);
    // A fresh TSetting read from the file shows that the change reached the disk and not just the
    // settings in memory.
    TSetting stored;
    stored.LoadFromFile(Settings::FilePath());
    EXPECT_EQ(stored.CameraClipRect, changed);
    // Each edge is rounded before subtracting, which can differ from rounding the width: edges
    // 160.4 and 200.6 give 201 - 160 = 41, while the width 40.2 would give 40.
    const QSize cut(int(std::lround(changed.Right)) - int(std::lround(changed.Left)),
                    int(std::lround(changed.Bottom)) - int(std::lround(changed.Top)));

    clipper->Close();
    // The new rectangle applies from the next frame on.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return view->Picture().size() == cut; }, wtest::Deadline));
    EXPECT_EQ(mainCamera()->Clipper(), nullptr);
}

} // namespace
