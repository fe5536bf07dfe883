/*
 * Drives a CameraPipeline through hooks and a ScriptedCamera, so that each test decides when a
 * source opens, delivers, stalls or fails. Frames carry a mark that is read back from the
 * published image or from the encoded picture, which shows which frame took which path. Time-outs
 * and the watchdog run on a manual clock, while the waits for threads use real time. A test
 * usually calls start(), feeds frames, then looks at TakeFrame, at the answer of OnAIGetImage or
 * at the count of created sources. The hooks and the test body share the fixture's fields, several
 * of them under its mutex.
 */
#include "camera/CameraPipeline.h"
#include "camera/ScriptedCamera.h"
#include "foundation/QmrError.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every pixel says which frame it belongs to (blue = mark) and where it is
// (green = x / 8, red = y / 8).
cv::Mat markedFrame(int width, int height, int mark, int channels = 3)
{
    // The position is divided by 8 so that it fits a byte: the last column of a 1920 wide frame
    // gives 1919 / 8 = 239. The mark must stay within 0 to 255 or it wraps.
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(mark), uchar(x / 8), uchar(y / 8));
    if (channels == 1) {
        // A grey frame has room for the mark only, so tests with one channel cannot check where a
        // pixel came from.
        cv::Mat grey(height, width, CV_8UC1, cv::Scalar(mark));
        return grey;
    }
    return frame;
}

// The mark in the middle of an encoded picture, to the nearest multiple of 50
// (JPEG moves colours a little).
int markOfJpeg(const QByteArray &jpeg)
{
    // The bytes are wrapped as a one-row matrix without a copy. The const_cast is there because
    // cv::Mat takes a plain pointer; imdecode only reads through it.
    const cv::Mat m = cv::imdecode(cv::Mat(1, int(jpeg.size()), CV_8UC1, const_cast<char *>(jpeg.data())),
                                   cv::IMREAD_COLOR);
    // Adding 25 before the integer division rounds to the nearest step: 97 gives 122 / 50 * 50 =
    // 100. Marks to be read back this way must be multiples of 50. Bytes that do not decode give
    // -1, which no mark can equal.
    return m.empty() ? -1 : (m.at<cv::Vec3b>(m.rows / 2, m.cols / 2)[0] + 25) / 50 * 50;
}

// A pipeline over scripted sources on a manual clock, with the log kept.
class PipelineFixture : public ::testing::Test {
protected:
    PipelineFixture()
    {
        CameraPipeline::Hooks hooks;
        hooks.createSource = [this]() -> CameraSourcePtr {
            // The hook reads failCreate and holdOpen at each creation, so a test sets them before
            // the call that makes the next source.
            std::lock_guard lock(mutex);
            ++created;
            if (!failCreate.isEmpty())
                throw QmrError(failCreate);
            auto source = std::make_unique<ScriptedCamera>();
            // The hold is set before the pipeline gets the source, so the open cannot finish
            // before the test has scripted it.
            if (holdOpen)
                source->HoldOpen(true);
            // Only a raw pointer is kept, since ownership goes to the pipeline with the return. It
            // is good until the pipeline drops that source, as on a re-creation or a shutdown.
            current = source.get();
            return source;
        };
        hooks.log = [this](const QString &line) {
            {
                std::lock_guard lock(mutex);
                logLines.push_back(line);
            }
            // The mutex is released first, so a thread woken in waitLog does not at once block on
            // it.
            changed.notify_all();
        };
        hooks.requestRepaint = [this] { ++repaints; };
        hooks.clipRectSetting = [this] {
            std::lock_guard lock(mutex);
            return clipSetting;
        };
        hooks.requestedSize = [] { return QSize(1920, 1080); };
        pipeline = std::make_unique<CameraPipeline>(hooks, clock);
    }

    // Starts the pipeline the way the window does once shown.
    void start()
    {
        // The clip mode is set before the camera starts, so the very first frame is already cut to
        // clipSetting.
        pipeline->SetClipperMode(TCameraClipperMode::ccmOn);
        pipeline->InitCamera();
        pipeline->SetWindowReady(true);
        // Waiting here lets tests push frames at once. ASSERT_TRUE returns from the function it
        // stands in, which is why start() and feed() return void.
        ASSERT_TRUE(camera()->waitOpened());
    }

    // Ask again after every re-creation: the watchdog replaces the source and an older pointer no
    // longer names the current one.
    ScriptedCamera *camera()
    {
        std::lock_guard lock(mutex);
        return current;
    }

    // Pushes a frame and waits until the pipeline is done with it.
    void feed(const cv::Mat &frame)
    {
        ScriptedCamera *cam = camera();
        // The count is read before the push. Read afterwards, it could already include this frame,
        // and the wait would then be for a frame that never comes.
        const int before = cam->delivered();
        cam->Push(frame);
        ASSERT_TRUE(cam->waitDelivered(before + 1));
    }

    bool waitLog(const QString &start)
    {
        std::unique_lock lock(mutex);
        // The whole log is searched, so a line written before the call counts too and there is no
        // race with the logging thread. The 10 s are real time, not the manual clock.
        return changed.wait_for(lock, 10s, [&] {
            for (const QString &l : logLines)
                if (l.startsWith(start))
                    return true;
            return false;
        });
    }

    // Runs OnAIGetImage on a thread of its own and waits until it asks.
    std::future<std::pair<bool, QByteArray>> request(QString ext = QStringLiteral(".jpg"))
    {
        // The buffer starts as "stale" so that a test can tell an emptied result from an untouched
        // one. A future from std::async blocks in its destructor until the request has returned,
        // so each test must see to it that the request can end.
        auto result = std::async(std::launch::async, [this, ext] {
            QByteArray out("stale");
            const bool ok = pipeline->OnAIGetImage(ext, out);
            return std::make_pair(ok, out);
        });
        return result;
    }

    // Shared with the pipeline; its time moves only when a test advances it, which makes limits
    // such as 1000 ms against 1001 ms exact.
    std::shared_ptr<ManualCameraClock> clock = std::make_shared<ManualCameraClock>();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> logLines;
    // Atomic because the repaint hook counts without taking the mutex.
    std::atomic<int> repaints{0};
    int created = 0;
    QString failCreate;
    bool holdOpen = false;
    TRectF clipSetting{320, 60, 1600, 1020};
    ScriptedCamera *current = nullptr;
    // Declared last and so destroyed first: the hooks use the mutex, the log and the other fields
    // above until the pipeline is gone.
    std::unique_ptr<CameraPipeline> pipeline;
};

// Call this between request() and feed(). Without it the frame could arrive before the request is
// registered, and it would then not count as captured after it.
bool waitRequestWaiting(CameraPipeline &p)
{
    return p.WaitRequestWaiting(10s);
}

} // namespace

TEST_F(PipelineFixture, InitOpensAtTheRequestedSizeAndLogsTheTime)
{
    start();
    EXPECT_EQ(camera()->requestedWidth(), 1920);
    EXPECT_EQ(camera()->requestedHeight(), 1080);
    EXPECT_FALSE(pipeline->CameraIniting());
    EXPECT_TRUE(waitLog(QStringLiteral("摄像头初始化: ")));
    // The scripted source was given no capture modes, so the list is empty and the index is -1
    // rather than 0.
    EXPECT_TRUE(pipeline->CameraSettings().empty());
    EXPECT_EQ(pipeline->CameraSettingIndex(), -1);
}

TEST_F(PipelineFixture, ReportedCaptureModesAndTheOneAskedFor)
{
    // The open is held so that the modes are in place before it completes.
    holdOpen = true;
    pipeline->InitCamera();
    camera()->SetReportedSettings({{3840, 2160, 30}, {1920, 1080, 30}, {640, 480, 30}});
    camera()->HoldOpen(false);
    ASSERT_TRUE(camera()->waitOpened());
    EXPECT_EQ(pipeline->CameraSettings().size(), 3u);
    // The index points at the mode matching the requested 1920 x 1080, not at the first or largest
    // one.
    EXPECT_EQ(pipeline->CameraSettingIndex(), 1);
}

TEST_F(PipelineFixture, EachFrameIsCutToTheClipAndPublishedOnceWithOneRepaint)
{
    start();
    feed(markedFrame(1920, 1080, 1));
    auto frame = pipeline->TakeFrame();
    ASSERT_TRUE(frame.has_value());
    // The clip 320, 60, 1600, 1020 gives 1600 - 320 = 1280 by 1020 - 60 = 960.
    EXPECT_EQ(frame->image.size(), QSize(1280, 960));
    EXPECT_TRUE(frame->geometryChanged);
    const QRgb topLeft = frame->image.pixel(0, 0);
    EXPECT_EQ(qBlue(topLeft), 1);
    // Pixel 0, 0 of the result must be pixel 320, 60 of the frame, so green is 40 and red is 60 /
    // 8 = 7. This catches a cut of the right size at the wrong place.
    EXPECT_EQ(qGreen(topLeft), 320 / 8);
    EXPECT_EQ(qRed(topLeft), 60 / 8);
    EXPECT_EQ(pipeline->CameraClipRect(), (TRectI{320, 60, 1600, 1020}));
    EXPECT_EQ(repaints.load(), 1);

    // Frames that arrive before the view took the last one replace it.
    feed(markedFrame(1920, 1080, 2));
    feed(markedFrame(1920, 1080, 3));
    // Two more frames add one repaint: frame 2 asks for it, and frame 3 finds that request still
    // open because nobody has taken a picture since.
    EXPECT_EQ(repaints.load(), 2);
    frame = pipeline->TakeFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(qBlue(frame->image.pixel(5, 5)), 3);
    EXPECT_FALSE(frame->geometryChanged);

    // The clip and the frame size stay the same here, so the flag on the next frame can come only
    // from the resize.
    pipeline->ViewResized();
    feed(markedFrame(1920, 1080, 4));
    EXPECT_TRUE(pipeline->TakeFrame()->geometryChanged);
}

TEST_F(PipelineFixture, OtherSizesOneChannelAndUnusableFramesTakeTheirPaths)
{
    start();
    // Smaller than asked: the clip is cut to what the frame has.
    feed(markedFrame(640, 480, 5));
    auto frame = pipeline->TakeFrame();
    ASSERT_TRUE(frame.has_value());
    // The clip 320, 60, 1600, 1020 meets a 640 x 480 frame in 320, 60, 640, 480, which is 320 x
    // 420.
    EXPECT_EQ(frame->image.size(), QSize(320, 420));
    EXPECT_EQ(qGreen(frame->image.pixel(0, 0)), 320 / 8);

    // Wholly outside the clip: the whole frame.
    feed(markedFrame(300, 50, 6));
    // The frame ends at 300 and 50, before the clip begins at 320 and 60, so nothing is left to
    // cut out.
    frame = pipeline->TakeFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->image.size(), QSize(300, 50));

    feed(markedFrame(1920, 1080, 90, 1));
    frame = pipeline->TakeFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(frame->image.pixel(0, 0)), 90);

    // Sixteen-bit and two-channel frames are dropped without a picture. They still count as
    // delivered, or feed() would time out, and the slot is empty because the grey frame was taken
    // above.
    feed(cv::Mat(1080, 1920, CV_16UC3, cv::Scalar::all(9)));
    feed(cv::Mat(8, 8, CV_8UC2, cv::Scalar::all(9)));
    EXPECT_FALSE(pipeline->TakeFrame().has_value());
}

TEST_F(PipelineFixture, OpeningTheClipperTakesFramesWholeAndClosingItRereadsTheSetting)
{
    start();
    feed(markedFrame(1920, 1080, 1));
    EXPECT_EQ(pipeline->TakeFrame()->image.size(), QSize(1280, 960));
    pipeline->SetClipperMode(TCameraClipperMode::ccmOff);
    feed(markedFrame(1920, 1080, 2));
    auto frame = pipeline->TakeFrame();
    EXPECT_EQ(frame->image.size(), QSize(1920, 1080));
    EXPECT_TRUE(frame->geometryChanged);
    {
        std::lock_guard lock(mutex);
        clipSetting = {100.5f, 0.5f, 200.5f, 101.5f}; // halves to even: 100, 0, 200, 102
    }
    pipeline->SetClipperMode(TCameraClipperMode::ccmOn);
    feed(markedFrame(1920, 1080, 3));
    // The rounded edges 100, 0, 200, 102 give 100 x 102. Rounding halves upward would give 101 to
    // 201 and 1 to 102, a height of 101.
    EXPECT_EQ(pipeline->TakeFrame()->image.size(), QSize(100, 102));
    // Turning the clipper on is a passing state: once the setting has been read again and frames
    // are cut, the mode reads ccmNone.
    EXPECT_EQ(pipeline->ClipperMode(), TCameraClipperMode::ccmNone);
}

TEST_F(PipelineFixture, ARequestGetsOnlyAFrameCapturedAfterItAndEachFrameOnce)
{
    start();
    feed(markedFrame(1920, 1080, 50)); // before any request; makes the camera ready
    ASSERT_TRUE(pipeline->CameraReady());

    auto first = request();
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    feed(markedFrame(1920, 1080, 100));
    auto [ok1, jpeg1] = first.get();
    ASSERT_TRUE(ok1);
    EXPECT_EQ(markOfJpeg(jpeg1), 100);

    // No frame after the second request: the time-out gives false, never frame 100 again.
    auto second = request();
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    clock->advance(1000ms);
    // A wait of 0 ms only polls the future. At exactly 1000 ms the request must still be waiting;
    // the next millisecond ends it.
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout) << "gave up before 1001 ms";
    clock->advance(1ms);
    auto [ok2, out2] = second.get();
    EXPECT_FALSE(ok2);
    EXPECT_TRUE(out2.isEmpty());

    auto third = request(QStringLiteral(".png"));
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    feed(markedFrame(1920, 1080, 150));
    auto [ok3, png] = third.get();
    ASSERT_TRUE(ok3);
    // The picture must really be a PNG by its leading bytes, since imdecode goes by content and
    // would also accept a JPEG.
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(markOfJpeg(png), 150);
}

TEST_F(PipelineFixture, RequestsGiveFalseWhenThePictureMayNotBeTaken)
{
    QByteArray out("stale");
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out)) << "camera never initialised";
    EXPECT_TRUE(out.isEmpty());
    start();
    // This runs on the test's own thread, so it has to be refused at once. A request that waited
    // here would hang, because nobody else advances the clock or feeds a frame.
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out)) << "no frame handled yet";
    feed(markedFrame(64, 64, 1));
    ASSERT_TRUE(pipeline->CameraReady());

    // Each condition is restored before the next is broken, so every refusal below has exactly one
    // cause.
    pipeline->SetWindowReady(false);
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));
    pipeline->SetWindowReady(true);
    pipeline->SetShowingLive(false);
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));
    pipeline->SetShowingLive(true);
    pipeline->SetModalOpen(true);
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));
    pipeline->SetModalOpen(false);

    // An extension no codec takes: the frame is used up, the answer is false.
    auto bad = request(QStringLiteral(".nope"));
    // The extension is not refused up front: the request waits like a valid one and fails when the
    // frame is encoded, so a frame has to be fed to end it.
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    feed(markedFrame(64, 64, 2));
    EXPECT_FALSE(bad.get().first);
}

TEST_F(PipelineFixture, WithADialogOpenThePictureMovesButNoRequestIsAnswered)
{
    start();
    feed(markedFrame(64, 64, 50));
    auto pending = request();
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    // The dialog opens after the request was accepted. Frame 100 is published to the view but
    // passed over for the request, which stays pending until frame 150 arrives with the dialog
    // closed.
    pipeline->SetModalOpen(true);
    feed(markedFrame(64, 64, 100));
    EXPECT_EQ(qBlue(pipeline->TakeFrame()->image.pixel(0, 0)), 100);
    pipeline->SetModalOpen(false);
    feed(markedFrame(64, 64, 150));
    auto [ok, jpeg] = pending.get();
    ASSERT_TRUE(ok);
    EXPECT_EQ(markOfJpeg(jpeg), 150);
}

TEST_F(PipelineFixture, OutsideTheLiveModeFramesAreNotShownButKeepTheWatchdogQuiet)
{
    start();
    pipeline->SetShowingLive(false);
    feed(markedFrame(64, 64, 1));
    EXPECT_FALSE(pipeline->TakeFrame().has_value());
    // A frame that arrives outside the live mode does not make the camera ready.
    EXPECT_FALSE(pipeline->CameraReady());
    // Twenty steps of 500 ms make 10 s, far beyond the 3 s limit, yet no gap between two frames
    // exceeds 500 ms.
    for (int i = 0; i < 20; ++i) {
        clock->advance(500ms);
        feed(markedFrame(64, 64, 1));
        pipeline->WatchdogTick();
    }
    EXPECT_EQ(pipeline->Recreations(), 0);
}

TEST_F(PipelineFixture, TheWatchdogRecreatesOnlyASourceThatDeliveredAndThenStopped)
{
    start();
    // A source that never delivered is never re-created.
    clock->advance(10s);
    pipeline->WatchdogTick();
    EXPECT_EQ(created, 1);

    feed(markedFrame(64, 64, 1));
    // The limit is strict: a silence of 3000 ms is tolerated and 3001 ms is not.
    clock->advance(3000ms);
    pipeline->WatchdogTick();
    EXPECT_EQ(created, 1) << "3000 ms is not yet more than 3 s";
    clock->advance(1ms);
    pipeline->WatchdogTick();
    EXPECT_EQ(created, 2);
    EXPECT_EQ(pipeline->Recreations(), 1);
    ASSERT_TRUE(camera()->waitOpened());

    // Disarmed until the new source delivers.
    clock->advance(10s);
    // The silence is long enough, but the new source has delivered nothing yet. Without this rule
    // a slow opening would cause one re-creation after another.
    pipeline->WatchdogTick();
    EXPECT_EQ(created, 2);
    feed(markedFrame(64, 64, 2));
    EXPECT_EQ(qBlue(pipeline->TakeFrame()->image.pixel(0, 0)), 2);
    clock->advance(3001ms);
    pipeline->WatchdogTick();
    EXPECT_EQ(created, 3);
}

TEST_F(PipelineFixture, ASourceThatCannotBeCreatedOrOpenedIsLoggedAndGivesNoPictures)
{
    failCreate = QStringLiteral("没有这个设备");
    // The exception from createSource does not leave InitCamera; it ends up in the log and the
    // pipeline stays without a source.
    pipeline->InitCamera();
    EXPECT_TRUE(waitLog(QStringLiteral("摄像头初始化异常: 没有这个设备")));
    EXPECT_FALSE(pipeline->HasSource());
    EXPECT_FALSE(pipeline->CameraIniting());
    QByteArray out;
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));

    failCreate.clear();
    holdOpen = true;
    pipeline->InitCamera();
    // The failure is scripted while the open is held, then released. The same pipeline is used
    // again, so a failed creation does not prevent a later InitCamera.
    camera()->FailOpen(QStringLiteral("打不开"));
    camera()->HoldOpen(false);
    EXPECT_TRUE(waitLog(QStringLiteral("摄像头初始化异常: 打不开")));
    // Unlike a failed creation, a failed open leaves the source object in place.
    EXPECT_TRUE(pipeline->HasSource());
}

// Closing in each state: the source and a waiting worker request end, nothing hangs.
TEST_F(PipelineFixture, ShutdownNeverOpened)
{
    pipeline->Shutdown();
    // A second call must have no effect and must return.
    pipeline->Shutdown();
    QByteArray out;
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));
    pipeline->InitCamera(); // ignored once shut down
    EXPECT_EQ(created, 0);
}

TEST_F(PipelineFixture, ShutdownWhileOpening)
{
    holdOpen = true;
    pipeline->InitCamera();
    ASSERT_TRUE(camera()->waitOpening());
    // Destroying the pipeline has to end an open that is still blocked; nothing releases the hold
    // here, so the test passes by returning.
    pipeline.reset();
}

TEST_F(PipelineFixture, ShutdownWhileStreamingWithAWorkerWaiting)
{
    start();
    ScriptedCamera *cam = camera();
    cam->SetStalled(true);
    cam->Stream(markedFrame(64, 64, 2));
    // No frame has been handled yet, so this request is refused at once and get() needs no help
    // from the clock.
    auto pending = request();
    // The request cannot be answered while the camera is stalled (and not ready)...
    ASSERT_FALSE(pending.get().first);
    cam->SetStalled(false);
    const int before = cam->delivered();
    // The count is taken after the stall ends and three more deliveries are awaited, so the stream
    // is surely running and the camera ready.
    ASSERT_TRUE(cam->waitDelivered(before + 3));
    ASSERT_TRUE(pipeline->CameraReady());
    cam->SetStalled(true);
    auto waiting = request();
    ASSERT_TRUE(waitRequestWaiting(*pipeline));
    cam->SetStalled(false); // frames flow again while the window closes
    pipeline->Shutdown();
    // Shutdown races with the flowing frames, so either answer is right and only the return is
    // checked.
    waiting.get(); // a frame or false, but it returns
    QByteArray out;
    EXPECT_FALSE(pipeline->OnAIGetImage(QStringLiteral(".jpg"), out));
    EXPECT_FALSE(pipeline->HasSource());
}

TEST_F(PipelineFixture, ShutdownWhileTheWatchdogRecreates)
{
    start();
    feed(markedFrame(64, 64, 1));
    // Set after start(), so the first source opened normally and just the replacement blocks.
    holdOpen = true;
    clock->advance(3001ms);
    pipeline->WatchdogTick();
    ASSERT_EQ(created, 2);
    ASSERT_TRUE(camera()->waitOpening());
    pipeline.reset();
}
