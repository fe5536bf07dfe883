/*
 * Checks the helper that runs a task on a pool thread and then calls either a result or an error
 * callback on the UI thread. Tests start a task, pump events until pending() falls to 0 and then
 * read what the callbacks left behind. The callbacks run on the thread that reads, so plain
 * counters are enough, while values the task writes on the pool are atomic. A context object ties
 * a run to its receiver: once it is gone, neither callback may be called.
 */
#include "foundation/OffUi.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// What reached the UI thread, and on which thread.
struct Outcome {
    int results = 0;
    int errors = 0;
    int value = 0;
    QString message;
    bool onUiThread = false;
};

bool onUi()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

TEST(OffUi, RunsTheTaskOnAPoolThreadAndDeliversItsResultOnTheUiThread)
{
    QObject context;
    Outcome out;
    // Starts as true so that a task that was not run at all fails the check below.
    std::atomic<bool> taskOnUi{true};
    OffUi::run(
        &context,
        [&] {
            taskOnUi = onUi();
            return 42;
        },
        [&](int value) {
            ++out.results;
            out.value = value;
            out.onUiThread = onUi();
        },
        [&](const QString &) { ++out.errors; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }));
    EXPECT_FALSE(taskOnUi);
    EXPECT_EQ(out.results, 1);
    EXPECT_EQ(out.value, 42);
    EXPECT_TRUE(out.onUiThread);
    EXPECT_EQ(out.errors, 0);
}

TEST(OffUi, ATaskWithoutAResultReportsThatItIsDone)
{
    QObject context;
    int done = 0;
    OffUi::run(
        &context, [] {}, [&] { ++done; }, [](const QString &) { ADD_FAILURE(); });
    // A task returning void takes a result callback without arguments, which still has to be
    // called once.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }));
    EXPECT_EQ(done, 1);
}

TEST(OffUi, DeliversTheMessageOfTheTasksError)
{
    struct Case {
        std::function<int()> task;
        QString message;
    };
    // A QmrError gives its message and a standard exception its what(). A thrown int carries no
    // text, so the fixed wording for an unknown error is used. The lambdas name int as return type
    // because a body that only throws would be deduced as void and not fit the std::function.
    const std::vector<Case> cases{
        {[]() -> int { throw QmrError(QStringLiteral("获取账单价格失败[连接超时]")); },
         QStringLiteral("获取账单价格失败[连接超时]")},
        {[]() -> int { throw std::runtime_error("bad"); }, QStringLiteral("bad")},
        {[]() -> int { throw 7; }, QStringLiteral("未知错误")},
    };
    for (const Case &c : cases) {
        QObject context;
        Outcome out;
        OffUi::run(
            &context, c.task, [&](int) { ++out.results; },
            [&](const QString &message) {
                ++out.errors;
                out.message = message;
                out.onUiThread = onUi();
            });
        ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }));
        EXPECT_EQ(out.results, 0);
        EXPECT_EQ(out.errors, 1);
        EXPECT_EQ(out.message, c.message);
        EXPECT_TRUE(out.onUiThread);
    }
}

// The task holds on until it sees its context go; the delivery is dropped.
TEST(OffUi, AGoneContextCancelsTheTaskAndDropsItsDelivery)
{
    auto context = std::make_unique<QObject>();
    std::atomic<bool> started{false}, sawCancel{false};
    Outcome out;
    OffUi::run(
        context.get(),
        [&] {
            // cancelled() takes no argument and answers for the task running on the calling
            // thread, so it has to be asked inside the task.
            EXPECT_FALSE(OffUi::cancelled());
            started = true;
            // The limit of 30 seconds lets a missed cancellation fail the test instead of blocking
            // a pool thread for good.
            QDeadlineTimer deadline(30000);
            while (!OffUi::cancelled() && !deadline.hasExpired())
                QThread::msleep(1);
            sawCancel = OffUi::cancelled();
            return 1;
        },
        [&](int) { ++out.results; }, [&](const QString &) { ++out.errors; });
    // The context may go only after the task has begun; otherwise the task might not run at all
    // and sawCancel would stay false.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return started.load(); }, 30000));
    context.reset();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }, 30000));
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(out.results, 0);
    EXPECT_EQ(out.errors, 0);
    EXPECT_FALSE(OffUi::cancelled()); // the UI thread runs no task
}

// The answer is already queued for the UI thread when the context goes.
TEST(OffUi, AContextGoneAfterTheTaskEndedStillGetsNothing)
{
    auto context = std::make_unique<QObject>();
    std::atomic<bool> finished{false};
    int delivered = 0;
    OffUi::run(
        context.get(),
        [&] {
            finished = true;
            return 1;
        },
        [&](int) { ++delivered; }, [&](const QString &) { ++delivered; });
    // No event is served meanwhile, so the delivery waits in the queue.
    QDeadlineTimer deadline(30000);
    // Sleeping instead of pumping keeps the UI thread from serving the result before the context
    // is destroyed.
    while (!finished && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(finished);
    context.reset();
    // A dropped delivery still has to be counted out of pending(), or this wait would run into its
    // limit.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }, 30000));
    EXPECT_EQ(delivered, 0);
}

TEST(OffUi, ANullContextRunsNothing)
{
    std::atomic<int> ran{0};
    // Task, result and error callbacks share one counter, so a call to any of them shows.
    OffUi::run(
        nullptr, [&] { ++ran; }, [&] { ++ran; }, [&](const QString &) { ++ran; });
    EXPECT_EQ(OffUi::pending(), 0); // never started, so nothing can run later
    EXPECT_EQ(ran.load(), 0);
}

// A move-only result travels through unchanged.
TEST(OffUi, MoveOnlyResultsAreHandedOver)
{
    QObject context;
    std::unique_ptr<int> got;
    // A unique_ptr cannot be copied, so a copy anywhere on the way from the task to the callback
    // would already fail to compile.
    OffUi::run(
        &context, [] { return std::make_unique<int>(5); },
        [&](std::unique_ptr<int> v) { got = std::move(v); }, [](const QString &) { ADD_FAILURE(); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 5);
}
