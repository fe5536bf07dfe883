/*
 * Takes a ScriptedCamera through opening, enabling, pushing, stalling, losing, failing and
 * destruction, and checks what its frame and error handlers receive. Frames arrive on the camera's
 * thread while the checks run on the test's own, so the recorder shares its vectors under a mutex.
 * A test sets the handlers before Open, pushes frames, blocks on a wait call and only then
 * compares. Each pushed image has one solid value, so a single pixel tells which frame came
 * through and in what order.
 */
#include "camera/ScriptedCamera.h"
#include "TestSupport.h"
#include "WarningLog.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

cv::Mat solid(int width, int height, int channels, int value)
{
    // cv::Mat takes rows before columns, hence height first: solid(320, 200, 1, 7) has cols 320
    // and rows 200.
    return cv::Mat(height, width, CV_8UC(channels), cv::Scalar::all(value));
}

// Records what the frame handler saw and on which thread.
struct Recorder {
    std::mutex mutex;
    std::vector<cv::Mat> frames;
    std::vector<std::thread::id> threads;
    std::vector<QString> errors;
    // Signalled for errors only. A new frame wakes nobody here, so tests wait for frames through
    // the camera's waitDelivered or waitDrained.
    std::condition_variable changed;

    bool waitError()
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so an error reported before this call still
        // counts. With no error the wait gives up after ten seconds and returns false, which fails
        // the test instead of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return !errors.empty(); });
    }

    void attach(CameraSource &source)
    {
        source.SetOnFrame([this](const cv::Mat &frame) {
            std::lock_guard lock(mutex);
            // Copying a cv::Mat shares its pixels; the clone keeps the recorded frame independent
            // of whatever happens to the buffer after the handler returns.
            frames.push_back(frame.clone());
            threads.push_back(std::this_thread::get_id());
        });
        source.SetOnError([this](const QString &message) {
            {
                // The inner scope frees the mutex before notify_all, so the woken waiter can take
                // it at once.
                std::lock_guard lock(mutex);
                errors.push_back(message);
            }
            changed.notify_all();
        });
    }
};

} // namespace

TEST(ScriptedCamera, DeliversPushedFramesInOrderOnItsOwnThreadOnlyWhileEnabled)
{
    ScriptedCamera camera;
    Recorder rec;
    rec.attach(camera);
    camera.Open(640, 480);
    ASSERT_TRUE(camera.waitOpened());
    EXPECT_EQ(camera.requestedWidth(), 640);
    EXPECT_EQ(camera.requestedHeight(), 480);

    camera.Push(solid(4, 3, 3, 1)); // waits: not enabled yet
    camera.SetEnabled(true);
    camera.Push(solid(4, 3, 3, 2));
    ASSERT_TRUE(camera.waitDelivered(2));
    std::lock_guard lock(rec.mutex);
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].at<cv::Vec3b>(0, 0)[0], 1);
    EXPECT_EQ(rec.frames[1].at<cv::Vec3b>(0, 0)[0], 2);
    EXPECT_NE(rec.threads[0], std::this_thread::get_id());
    // Equal ids here, and a first id that differs from the test's, show one delivery thread even
    // for the frame that was queued before enabling.
    EXPECT_EQ(rec.threads[0], rec.threads[1]);
}

TEST(ScriptedCamera, StallHoldsFramesBackAndLossDropsThem)
{
    ScriptedCamera camera;
    Recorder rec;
    rec.attach(camera);
    camera.Open(8, 8);
    camera.SetEnabled(true);
    // Stalled before the first push, so no frame can slip out ahead of the delivered() == 0 check
    // below.
    camera.SetStalled(true);
    camera.Push(solid(8, 8, 3, 10));
    camera.Push(solid(8, 8, 3, 11));
    // Loss is decided at the push: 12 is gone at once, while 10 and 11, already queued, stay. That
    // is why lost() can be read without waiting.
    camera.SetLossy(true);
    camera.Push(solid(8, 8, 3, 12));
    camera.SetLossy(false);
    EXPECT_EQ(camera.delivered(), 0);
    EXPECT_EQ(camera.lost(), 1);

    camera.SetStalled(false);
    ASSERT_TRUE(camera.waitDrained());
    std::lock_guard lock(rec.mutex);
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].at<cv::Vec3b>(0, 0)[0], 10);
    EXPECT_EQ(rec.frames[1].at<cv::Vec3b>(0, 0)[0], 11);
}

TEST(ScriptedCamera, OtherSizesAndOneChannelFramesReachTheHandlerAsTheyAre)
{
    ScriptedCamera camera;
    Recorder rec;
    rec.attach(camera);
    // Neither pushed frame matches the requested size, so any scaling or channel conversion on the
    // way would show.
    camera.Open(1920, 1080);
    camera.SetEnabled(true);
    camera.Push(solid(320, 200, 1, 7));
    camera.Push(solid(16, 9, 4, 8));
    ASSERT_TRUE(camera.waitDelivered(2));
    std::lock_guard lock(rec.mutex);
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].channels(), 1);
    EXPECT_EQ(rec.frames[0].cols, 320);
    EXPECT_EQ(rec.frames[1].channels(), 4);
}

TEST(ScriptedCamera, AFailedOpenReportsOnceAndDeliversNothing)
{
    // Declared before the camera so that it outlives it; the handlers keep a pointer to this
    // recorder.
    Recorder rec;
    auto camera = std::make_unique<ScriptedCamera>();
    rec.attach(*camera);
    camera->FailOpen(QStringLiteral("no such device"));
    camera->Open(8, 8);
    camera->SetEnabled(true);
    camera->Push(solid(8, 8, 3, 1));
    ASSERT_TRUE(rec.waitError());
    // A failed open still uses up the camera: the second Open throws instead of trying again.
    EXPECT_THROW(camera->Open(8, 8), std::exception);
    // With the thread gone no further report can arrive, so the count of one below is final.
    camera.reset(); // joins the ended thread
    std::lock_guard lock(rec.mutex);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], QStringLiteral("no such device"));
    EXPECT_TRUE(rec.frames.empty());
}

TEST(ScriptedCamera, DestroyingWhileOpeningOrStalledReturns)
{
    {
        auto camera = std::make_unique<ScriptedCamera>();
        // The block ends while the open is still held, so the destructor itself has to break the
        // hold. Nothing is asserted afterwards; a hang would be the failure.
        camera->HoldOpen(true);
        camera->Open(8, 8);
        ASSERT_TRUE(camera->waitOpening());
    }
    {
        auto camera = std::make_unique<ScriptedCamera>();
        camera->Open(8, 8);
        camera->SetEnabled(true);
        camera->SetStalled(true);
        camera->Push(solid(8, 8, 3, 1));
        ASSERT_TRUE(camera->waitOpened());
    }
    {
        auto camera = std::make_unique<ScriptedCamera>(); // never opened
    }
}

// A handler that throws loses its frame or its message, not the source: the
// log says so once, and the frames go on.
TEST(ScriptedCamera, AThrowingHandlerIsLoggedOnceAndTheSourceRunsOn)
{
    {
        WarningLog warnings;
        ScriptedCamera camera;
        std::atomic<int> calls{0};
        camera.SetOnFrame([&](const cv::Mat &) {
            ++calls;
            throw std::runtime_error("frame sink broke");
        });
        camera.Open(8, 8);
        camera.SetEnabled(true);
        for (int i = 0; i < 3; ++i)
            camera.Push(solid(4, 3, 3, i));
        // A frame whose handler throws still counts as delivered, otherwise this wait would never
        // reach three.
        ASSERT_TRUE(camera.waitDelivered(3));
        EXPECT_EQ(calls.load(), 3);
        EXPECT_EQ(warnings.lines().filter(QStringLiteral("frame sink broke")).size(), 1)
            << warnings.lines().join('\n').toStdString();
    }
    {
        WarningLog warnings;
        ScriptedCamera camera;
        std::atomic<bool> called{false};
        camera.SetOnError([&](const QString &) {
            called = true;
            throw std::runtime_error("error sink broke");
        });
        camera.FailOpen(QStringLiteral("没有设备"));
        camera.Open(8, 8);
        // Polls the log rather than the flag: the handler sets called before it throws, and the
        // warning can only be written after that.
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return !warnings.find({QStringLiteral("error sink broke")}).isEmpty(); }));
        EXPECT_TRUE(called.load());
        EXPECT_TRUE(warnings.find({QStringLiteral("没有设备"), QStringLiteral("error sink broke")})
                        .contains(QStringLiteral("scripted")));
    }
}
