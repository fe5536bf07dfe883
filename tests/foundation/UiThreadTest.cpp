#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(UiThread, RunsOnUiThreadAndReturnsResults)
{
    EXPECT_TRUE(UiThread::isUiThread());
    QThread *uiThread = QCoreApplication::instance()->thread();
    std::atomic<bool> done{false}, onUi{false};
    int value = 0;
    std::thread worker([&] {
        EXPECT_FALSE(UiThread::isUiThread());
        EXPECT_TRUE(UiThread::runSync([&] {
            onUi = QThread::currentThread() == uiThread;
            value = 42;
        }));
        done = true;
    });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onUi);
    EXPECT_EQ(value, 42);
}

TEST(UiThread, ExceptionsReachTheCaller)
{
    std::atomic<bool> done{false};
    QString caught;
    std::thread worker([&] {
        try {
            UiThread::runSync([] { throw QmrError("boom"); });
        } catch (const QmrError &e) {
            caught = e.message();
        }
        done = true;
    });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "boom");
}

// The UI thread stops a worker that is waiting in a hand-over. The UI thread
// does not process events while it joins, so only abandoning the pending
// call lets the worker end.
TEST(UiThread, StoppingAWorkerWaitingInAHandOverDoesNotDeadlock)
{
    StopSignal stop;
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    const int waitingBefore = UiThread::waitingCallers();
    std::thread worker([&] { result = UiThread::runSync([&] { ran = true; }, &stop) ? 1 : 0; });
    // Without running the event loop: the call is now queued on the UI thread.
    ASSERT_TRUE(testsupport::spinUntil([&] { return UiThread::waitingCallers() > waitingBefore; }));
    stop.requestStop();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(UiThread::waitingCallers(), waitingBefore);
    // The queued call is dropped when the UI thread gets to it.
    testsupport::drainPostedEvents();
    EXPECT_FALSE(ran);
    // Once stopped, a worker's further hand-overs give up at once.
    std::thread late([&] { result = UiThread::runSync([&] { ran = true; }, &stop) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}

TEST(UiThread, StopSignalWakesSleepers)
{
    StopSignal stop;
    std::atomic<bool> woke{false};
    std::atomic<bool> sleeping{false};
    std::thread t([&] {
        sleeping = true;
        woke = !stop.sleepFor(std::chrono::seconds(30));
    });
    // A stop raised just before the sleep begins ends it just the same.
    ASSERT_TRUE(testsupport::spinUntil([&] { return sleeping.load(); }));
    stop.requestStop();
    t.join();
    EXPECT_TRUE(woke);
    stop.reset();
    EXPECT_TRUE(stop.sleepFor(std::chrono::milliseconds(1)));
}
