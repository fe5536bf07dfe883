#include "recognition/WorkingThread.h"

#include "WorkerFixture.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QStringList>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The answer text the fake recognition gives for an image: the image's name
// travels in "msg", so a stored image can be matched with its stored answer.
QString answerFor(const QByteArray &image, const QStringList &keys)
{
    QStringList boxes;
    for (const auto &k : keys)
        boxes << QStringLiteral(
                     R"({"rect":{"x":1,"y":2,"w":3,"h":4},"food":{"id":"%1","confidence":"0.9"},"ext":[]})")
                     .arg(k);
    return QStringLiteral(R"({"code":0,"msg":"%1","success":true,"data":[%2]})")
        .arg(QString::fromLatin1(image), boxes.join(','));
}

// The shared worker with a scripted recognition that records every request.
class RecognitionWorkingThread : public testsupport::WorkerFixture {
protected:
    // What the fake recognition does with the n-th request (counted from 0).
    using PredictStep = std::function<QString(int n, const QByteArray &image, const AiEndpoint &endpoint)>;

    // Every request answers with the dishes A unless `step` says otherwise.
    void create(PredictStep step = {}, TWorkingThread::TClock clock = {})
    {
        if (!step)
            step = [](int, const QByteArray &image, const AiEndpoint &) {
                return answerFor(image, {"a", "b"});
            };
        WorkerFixture::create(
            [this, step](const QByteArray &image, const AiEndpoint &endpoint) {
                int n;
                {
                    std::lock_guard lock(mu);
                    n = int(requests.size());
                    requests.push_back(image);
                    endpoints.push_back({endpoint.Server, endpoint.ImageFormat});
                }
                return step(n, image, endpoint);
            },
            std::move(clock));
    }

    std::vector<QByteArray> requests;
    std::vector<std::pair<QString, QString>> endpoints; // server and image format of each request
};

TEST_F(RecognitionWorkingThread, DoesNothingUntilStartedAndNamesItsLog)
{
    create();
    EXPECT_EQ(thread->LogName(), "Recognition_test_recognition");
    EXPECT_FALSE(thread->Suspended());
    testsupport::pumpFor(100);
    EXPECT_TRUE(locked(extensions).isEmpty());

    thread->Start();
    ASSERT_TRUE(waitFor([&] { return requests.size() >= 3; }));
    thread.reset();
    // The image is asked for, and sent, in the configured format, to the configured server.
    EXPECT_EQ(extensions.first(), ".jpg");
    EXPECT_EQ(endpoints[0], (std::pair<QString, QString>("127.0.0.1:9", "jpg")));
}

// Each answer is shown with the count from before it was added; the first
// tray is final at the second equal answer, and the image and answer stored
// with it are those of that very answer.
TEST_F(RecognitionWorkingThread, ShowsEveryAnswerAndForwardsTheFinalOne)
{
    Settings::Update([](TSetting &s) { s.IMGFormat = QStringLiteral("png"); }, false);
    endlessImages = false;
    images = {"img1", "img2", "img3"};
    create();
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return updates.size() == 3; }));
    // The cycle after the third answer asks for an image: that answer's cycle is over.
    ASSERT_TRUE(waitFor([&] { return extensions.size() >= 4; }));
    const TWorkingThread::TStoredResult stored = thread->Stored();
    thread.reset();

    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].matchingCount, 0u);
    EXPECT_EQ(updates[1].matchingCount, 1u);
    EXPECT_EQ(updates[2].matchingCount, 2u);
    EXPECT_EQ(updates[0].keys, (QStringList{"a", "b"}));
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].keys, (QStringList{"a", "b"}));
    EXPECT_EQ(orders[0].stored.IMG, "img2");
    EXPECT_EQ(orders[0].stored.AiRInfo, answerFor("img2", {"a", "b"}));
    // The stored pair stays with the final result, not with later answers.
    EXPECT_EQ(stored.IMG, "img2");
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(extensions.startsWith(".png"));
}

TEST_F(RecognitionWorkingThread, NoImageIsNeitherARequestNorAnError)
{
    endlessImages = false;
    images = {"", "img1"};
    create();
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return extensions.size() >= 5; }));
    thread.reset();
    // The empty image and every "no image now" made no request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "img1");
    EXPECT_TRUE(errors.isEmpty());
}

// Every failing step is reported once per failing cycle, nested as the
// cashier's title line and the log show it, and the loop goes on.
TEST_F(RecognitionWorkingThread, FailingStepsAreNestedAndTheLoopGoesOn)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        PredictStep step;
        QString expected;
        bool exact;
    };
    const auto answerA = [](int, const QByteArray &image, const AiEndpoint &) {
        return answerFor(image, {"a"});
    };
    const Case cases[] = {
        {"provider", [this] { imageError = true; }, answerA, "图像识别失败[保存图像失败[camera gone]]", true},
        {"transport", [] {},
         [](int, const QByteArray &, const AiEndpoint &) -> QString {
             throw QmrError(QStringLiteral("500: Internal Server Error"));
         },
         "图像识别失败[调用Ai接口失败[500: Internal Server Error]]", true},
        {"not json", [] {},
         [](int, const QByteArray &, const AiEndpoint &) { return QStringLiteral("<html>"); },
         "图像识别失败[调用Ai接口失败[映射数据失败[解析JSON失败[", false},
        {"view",
         [this] {
             thread->SetOnUpdateView(
                 [](const TAiPredictDataArray &, uint32_t) { throw QmrError("view broke"); });
         },
         answerA, "图像识别失败[view broke]", true},
        // Trays A, A, B, B, ...: every second answer makes a report, and each report fails.
        {"stabiliser's sink",
         [this] { thread->SetOnAddOrder([](const TAiPredictDataArray &) { throw QmrError("bill broke"); }); },
         [](int n, const QByteArray &image, const AiEndpoint &) {
             return answerFor(image, {(n / 2) % 2 ? "b" : "a"});
         },
         "图像识别失败[本地逻辑执行失败[bill broke]]", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mu);
            errors.clear();
            requests.clear();
            imageError = false;
        }
        create(c.step);
        c.arrange();
        thread->Start();
        ASSERT_TRUE(waitFor([&] { return errors.size() >= 2; }));
        thread.reset();
        const QString first = errors.first();
        if (c.exact)
            EXPECT_EQ(first, c.expected);
        else
            EXPECT_TRUE(first.startsWith(c.expected)) << first.toStdString();
        // Failures are retried in the next cycle; every report is the same.
        for (const auto &e : errors)
            EXPECT_EQ(e, first);
    }
}

// A malformed answer is reported but changes nothing: the answers around it
// still count as two in a row.
TEST_F(RecognitionWorkingThread, MalformedAnswerLeavesTheStabiliserUntouched)
{
    create([](int n, const QByteArray &image, const AiEndpoint &) {
        if (n == 1)
            return QStringLiteral(R"({"code":0,"data":[{"food":{"id":"a"}}]})"); // no "success"
        if (n == 2)
            return QStringLiteral("{\"code\":0,");
        return answerFor(image, {"a"});
    });
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return !orders.empty(); }));
    thread.reset();
    EXPECT_EQ(errors.size(), 2);
    for (const auto &e : errors)
        EXPECT_TRUE(e.startsWith("图像识别失败[调用Ai接口失败[映射数据失败[")) << e.toStdString();
    EXPECT_EQ(updates[0].matchingCount, 0u);
    EXPECT_EQ(updates[1].matchingCount, 1u);
    ASSERT_GE(orders.size(), 1u);
    EXPECT_EQ(orders[0].stored.IMG, requests[3]);
}

TEST_F(RecognitionWorkingThread, MissingServerIsReportedOncePerRun)
{
    Settings::Update([](TSetting &s) { s.AIServer.clear(); }, false);
    // Every cycle reads the clock first, so its readings count cycles.
    testsupport::ManualClock clock;
    const auto cyclesPass = [&](int cycles) {
        const int64_t until = clock.reads() + cycles;
        return testsupport::pumpUntil([&] { return clock.reads() >= until; }, 30000);
    };
    create({}, clock.clock());
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return errors.size() == 1; }));
    ASSERT_TRUE(cyclesPass(15));
    EXPECT_EQ(locked(errors), QStringList{"未设置识别服务器"});
    EXPECT_TRUE(locked(requests).empty());
    EXPECT_TRUE(locked(extensions).isEmpty());

    Settings::Update([](TSetting &s) { s.AIServer = QStringLiteral("127.0.0.1:9"); }, false);
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    Settings::Update([](TSetting &s) { s.AIServer.clear(); }, false);
    ASSERT_TRUE(waitFor([&] { return errors.size() == 2; }));
    ASSERT_TRUE(cyclesPass(15));
    thread.reset();
    EXPECT_EQ(errors, (QStringList{"未设置识别服务器", "未设置识别服务器"}));
}

// The error sink itself failing is the one failure outside the recognition
// steps; it is reported once more as unhandled and the loop lives on.
TEST_F(RecognitionWorkingThread, AFailingErrorSinkDoesNotStopTheLoop)
{
    Settings::Update([](TSetting &s) { s.AIServer.clear(); }, false);
    create();
    thread->SetOnSyncError([this](const QString &text) {
        std::lock_guard lock(mu);
        errors << text;
        throw QmrError(QStringLiteral("sink broke"));
    });
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return errors.size() >= 2; }));
    Settings::Update([](TSetting &s) { s.AIServer = QStringLiteral("127.0.0.1:9"); }, false);
    ASSERT_TRUE(waitFor([&] { return !updates.empty(); }));
    thread.reset();
    EXPECT_EQ(errors, (QStringList{"未设置识别服务器",
                                   "TWorkingThread线程发生未处理异常[sink broke],线程将继续运行"}));
}

// MatchInterval spaces successful requests; a failed one is retried in the
// next cycle, not after another interval. The worker's clock stands still
// unless the test moves it, and every cycle reads it, so "no request yet" is
// seen over cycles that certainly ran.
TEST_F(RecognitionWorkingThread, SuccessfulRequestsAreSpacedAndFailuresRetriedAtOnce)
{
    constexpr int interval = 400;
    Settings::Update([](TSetting &s) { s.MatchInterval = interval; }, false);
    testsupport::ManualClock clock;
    create(
        [](int n, const QByteArray &image, const AiEndpoint &) {
            if (n == 1)
                throw QmrError(QStringLiteral("502: Bad Gateway"));
            return answerFor(image, {"a"});
        },
        clock.clock());
    const auto requestsAfterCycles = [&](int cycles) {
        const int64_t until = clock.reads() + cycles;
        EXPECT_TRUE(testsupport::pumpUntil([&] { return clock.reads() >= until; }, 30000));
        return locked(requests).size();
    };
    thread->Start();
    // The first request, too, waits one interval from the start.
    EXPECT_EQ(requestsAfterCycles(5), 0u);
    clock.advance(interval - 1);
    EXPECT_EQ(requestsAfterCycles(5), 0u);
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1; }));
    EXPECT_EQ(requestsAfterCycles(5), 1u);
    // The second request fails; the third follows with the clock unchanged.
    clock.advance(interval);
    ASSERT_TRUE(waitFor([&] { return requests.size() == 3; }));
    EXPECT_EQ(requestsAfterCycles(5), 3u);
    clock.advance(interval);
    ASSERT_TRUE(waitFor([&] { return requests.size() == 4; }));
    thread.reset();
    EXPECT_EQ(errors, QStringList{"图像识别失败[调用Ai接口失败[502: Bad Gateway]]"});
}

TEST_F(RecognitionWorkingThread, TimelyIgnoresTheInterval)
{
    Settings::Update(
        [](TSetting &s) {
            s.MatchInterval = 600000;
            s.Timely = true;
        },
        false);
    create();
    thread->Start();
    EXPECT_TRUE(waitFor([&] { return requests.size() >= 3; }));
}

// Clear during a request: the running request's answer is still added, and
// the clear then stores that cycle's image and answer with an empty result.
TEST_F(RecognitionWorkingThread, ClearDuringARequestTakesEffectAtTheNextCycle)
{
    std::mutex gate;
    std::condition_variable cv;
    bool inRequest = false, release = false;
    create([&](int n, const QByteArray &image, const AiEndpoint &) {
        if (n == 0) {
            std::unique_lock lock(gate);
            inRequest = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        return answerFor(image, {"a"});
    });
    thread->Start();
    {
        std::unique_lock lock(gate);
        cv.wait(lock, [&] { return inRequest; });
    }
    thread->Clear();
    {
        std::lock_guard lock(gate);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitFor([&] { return orders.size() >= 2; }));
    thread.reset();

    ASSERT_GE(updates.size(), 3u);
    EXPECT_EQ(updates[0].matchingCount, 0u);
    EXPECT_EQ(updates[1].matchingCount, 0u); // cleared after the first answer was added
    EXPECT_EQ(updates[2].matchingCount, 1u);
    EXPECT_TRUE(orders[0].keys.isEmpty());
    EXPECT_EQ(orders[0].stored.IMG, requests[0]);
    EXPECT_EQ(orders[0].stored.AiRInfo, answerFor(requests[0], {"a"}));
    EXPECT_EQ(orders[1].keys, QStringList{"a"});
    EXPECT_EQ(orders[1].stored.IMG, requests[2]);
}

// A failed cycle must not pair its new image with the previous answer: a
// clear after it stores the last successful pair.
TEST_F(RecognitionWorkingThread, AFailedCycleKeepsTheLastImageAndAnswerTogether)
{
    endlessImages = false;
    images = {"img1", "img2"};
    create([](int n, const QByteArray &image, const AiEndpoint &) {
        if (n == 1)
            throw QmrError(QStringLiteral("timeout"));
        return answerFor(image, {"a"});
    });
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return errors.size() == 1; }));
    thread->Clear();
    ASSERT_TRUE(waitFor([&] { return orders.size() == 1; }));
    const TWorkingThread::TStoredResult stored = thread->Stored();
    thread.reset();
    EXPECT_EQ(stored.IMG, "img1");
    EXPECT_EQ(stored.AiRInfo, answerFor("img1", {"a"}));
    EXPECT_EQ(orders[0].stored.IMG, "img1");
}

// Readers on the UI thread always get an image with its own answer while
// the worker keeps storing new pairs.
TEST_F(RecognitionWorkingThread, StoredPairIsReadAsOneUnit)
{
    Settings::Update([](TSetting &s) { s.Timely = true; }, false);
    create();
    thread->Start();
    int checked = 0;
    testsupport::pumpUntil([&] {
        thread->Clear(); // every clear stores a pair
        const auto stored = thread->Stored();
        if (!stored.IMG.isEmpty()) {
            EXPECT_EQ(stored.AiRInfo, answerFor(stored.IMG, {"a", "b"}));
            ++checked;
        }
        return checked >= 200;
    });
    thread.reset();
    EXPECT_GE(checked, 200);
}

TEST_F(RecognitionWorkingThread, SuspendStopsBeforeTheNextCycleAndResumeGoesOn)
{
    create();
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return requests.size() >= 2; }));
    thread->Suspend();
    EXPECT_TRUE(thread->Suspended());
    // A cycle that was already past the gate finishes; then the loop parks.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return thread->Parked(); }));
    const size_t atSuspend = locked(requests).size();
    testsupport::pumpFor(200);
    EXPECT_EQ(locked(requests).size(), atSuspend);
    EXPECT_TRUE(thread->Parked());

    thread->Resume();
    EXPECT_FALSE(thread->Suspended());
    EXPECT_TRUE(waitFor([&] { return requests.size() > atSuspend; }));
}

// Suspended from inside a cycle, the loop finishes that cycle and blocks at
// the gate; destroying it then runs no further cycle.
TEST_F(RecognitionWorkingThread, SuspendThenDestroyRunsNoFurtherCycle)
{
    create();
    TWorkingThread *self = thread.get();
    thread->SetOnGetImage([this, self](const QString &ext, QByteArray &) {
        std::lock_guard lock(mu);
        extensions << ext;
        self->Suspend();
        return false;
    });
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return !extensions.isEmpty(); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return thread->Parked(); }));
    EXPECT_TRUE(thread->Suspended());
    thread.reset();
    EXPECT_EQ(extensions.size(), 1);
    EXPECT_TRUE(requests.empty());
}

TEST_F(RecognitionWorkingThread, DestroyNeverStartedOrRightAfterStart)
{
    create();
    thread.reset(); // never started
    create();
    thread->Start();
    thread.reset();
}

// A request that would take its whole time-out is abandoned on destroy, and
// its failure is not reported as a recognition error.
TEST_F(RecognitionWorkingThread, DestroyAbortsASlowRequest)
{
    std::atomic<bool> entered{false}, sawStop{false};
    create([&](int, const QByteArray &, const AiEndpoint &endpoint) -> QString {
        entered = true;
        // Only the stop ends this wait; a destroy that waited the request
        // out would hang the test.
        while (!endpoint.AbortCheck())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
        throw QmrError(QStringLiteral("aborted"));
    });
    thread->Start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return entered.load(); }));
    thread.reset();
    EXPECT_TRUE(sawStop);
    testsupport::drainPostedEvents();
    EXPECT_TRUE(errors.isEmpty());
}

// The UI thread destroys the worker while the worker waits for it in a
// hand-over (an error report, or the view's own runSync). The UI thread is
// not pumping events, so only abandoning the hand-over avoids a deadlock.
TEST_F(RecognitionWorkingThread, DestroyDuringAHandOverToTheUiThread)
{
    for (const bool inView : {false, true}) {
        SCOPED_TRACE(inView ? "view hand-over" : "error report");
        std::atomic<bool> reached{false}, ran{false};
        create([&](int, const QByteArray &image, const AiEndpoint &) -> QString {
            if (!inView) {
                reached = true;
                throw QmrError(QStringLiteral("fail"));
            }
            return answerFor(image, {"a"});
        });
        thread->SetOnSyncError([&](const QString &) { ran = true; });
        if (inView) {
            StopSignal *stop = &thread->stopSignal();
            thread->SetOnUpdateView([&, stop](const TAiPredictDataArray &, uint32_t) {
                reached = true;
                UiThread::runSync([&] { ran = true; }, stop);
            });
        }
        const int waitingBefore = UiThread::waitingCallers();
        thread->Start();
        // Without running the event loop: the worker is now waiting in its hand-over.
        ASSERT_TRUE(testsupport::spinUntil([&] { return UiThread::waitingCallers() > waitingBefore; }));
        EXPECT_TRUE(reached);
        thread.reset();
        EXPECT_EQ(UiThread::waitingCallers(), waitingBefore);
        // Abandoned hand-overs are dropped when the UI thread gets to them, not run late.
        testsupport::drainPostedEvents();
        EXPECT_FALSE(ran);
    }
}

} // namespace
