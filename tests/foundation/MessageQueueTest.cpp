/*
 * Exercises the message queue by itself, then the thread that empties it into a sink on the UI
 * thread, and last the module that holds the process-wide thread. Queue tests enqueue and drain
 * directly. Thread tests set a sink, start the thread, enqueue and then pump the event loop,
 * because a delivery runs only while the UI thread serves events. The idle interval is short where
 * the empty message is under test and a minute where it would disturb the result.
 */
#include "foundation/MessageQueue.h"
#include "TestSupport.h"
#include "WarningLog.h"
#include "foundation/QmrError.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

using Item = std::pair<QString, QString>;

// Dequeue fills both strings and returns false once nothing is waiting, which ends the loop. The
// queue is empty afterwards unless another thread is still adding.
std::vector<Item> drain(TMessageQueue &q)
{
    std::vector<Item> out;
    QString c, m;
    while (q.Dequeue(c, m))
        out.emplace_back(c, m);
    return out;
}

} // namespace

TEST(MessageQueue, RepeatsOfAWaitingMessageAreFoldedIgnoringCase)
{
    TMessageQueue q;
    for (int i = 0; i < 100; ++i)
        q.Enqueue(QStringLiteral("图像识别"), QStringLiteral("连接超时"));
    q.Enqueue(QStringLiteral("设备管理器"), QStringLiteral("Connection refused"));
    q.Enqueue(QStringLiteral("设备管理器"), QStringLiteral("CONNECTION REFUSED"));
    q.Enqueue(QStringLiteral("设备管理器"), QStringLiteral("connection refused"));
    // The 100 equal messages fold into one and the three spellings of the other into a second, so
    // 103 calls leave 2 waiting.
    EXPECT_EQ(q.Count(), 2);

    const auto got = drain(q);
    ASSERT_EQ(got.size(), 2u);
    // Which category comes out first is left open, so the two are compared as a set.
    std::set<QString> categories{got[0].first, got[1].first};
    EXPECT_EQ(categories, (std::set<QString>{QStringLiteral("图像识别"), QStringLiteral("设备管理器")}));
    for (const auto &[c, m] : got) {
        if (c == QStringLiteral("设备管理器")) {
            // Which of the three spellings survives is left open too; only the text without regard
            // to case counts.
            EXPECT_EQ(m.compare(QStringLiteral("connection refused"), Qt::CaseInsensitive), 0);
        }
    }
    EXPECT_EQ(q.Count(), 0);
}

TEST(MessageQueue, MessageTakenOutMayWaitAgain)
{
    // Folding applies to messages still waiting; once shown, the same failure
    // is news again.
    TMessageQueue q;
    q.Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_EQ(drain(q).size(), 1u);
    q.Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_EQ(drain(q), (std::vector<Item>{{QStringLiteral("A"), QStringLiteral("x")}}));
}

TEST(MessageQueue, CategoriesTakeTurnsAndEachComesOutSorted)
{
    TMessageQueue q;
    q.Enqueue(QStringLiteral("A"), QStringLiteral("b"));
    q.Enqueue(QStringLiteral("B"), QStringLiteral("B2"));
    q.Enqueue(QStringLiteral("A"), QStringLiteral("a"));
    q.Enqueue(QStringLiteral("B"), QStringLiteral("b1"));
    q.Enqueue(QStringLiteral("A"), QStringLiteral("C"));

    // A holds a, b, C and B holds b1, B2. With three against two, strict alternation can only
    // start and end with A, so the whole order is a, b1, b, B2, C.
    const auto got = drain(q);
    ASSERT_EQ(got.size(), 5u);
    std::vector<QString> a, b;
    for (size_t i = 0; i < got.size(); ++i) {
        (got[i].first == QStringLiteral("A") ? a : b).push_back(got[i].second);
        // Categories alternate (A has one more message than B).
        if (i + 1 < got.size()) {
            EXPECT_NE(got[i].first, got[i + 1].first) << "at " << i;
        }
    }
    // Sorting ignores case: by character code the capital C would come before a, and B2 before b1.
    EXPECT_EQ(a, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
    EXPECT_EQ(b, (std::vector<QString>{QStringLiteral("b1"), QStringLiteral("B2")}));
}

TEST(MessageQueue, RefillWaitsUntilTheReadyQueueIsEmpty)
{
    // One refill takes one message per category; a message enqueued meanwhile,
    // even one that sorts first, waits for the next refill.
    TMessageQueue q;
    q.Enqueue(QStringLiteral("A"), QStringLiteral("m"));
    q.Enqueue(QStringLiteral("B"), QStringLiteral("m"));
    QString c, m;
    ASSERT_TRUE(q.Dequeue(c, m));
    // The test does not rely on which category leads, so it remembers the one that did and adds
    // the new message to that one.
    const QString first = c;
    q.Enqueue(first, QStringLiteral("a"));
    ASSERT_TRUE(q.Dequeue(c, m));
    // Both "m" messages were taken by the first refill, so the other category's is next although
    // "a" sorts before "m" and is already waiting.
    EXPECT_NE(c, first);
    EXPECT_EQ(m, QStringLiteral("m"));
    ASSERT_TRUE(q.Dequeue(c, m));
    EXPECT_EQ(c, first);
    EXPECT_EQ(m, QStringLiteral("a"));
    EXPECT_FALSE(q.Dequeue(c, m));
}

TEST(MessageQueue, ConcurrentProducersLoseNothing)
{
    TMessageQueue q;
    // Each producer counts itself out after its last Enqueue, so once the consumer reads 0 no
    // further message can arrive.
    std::atomic<int> running{4};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&q, &running, t] {
            for (int i = 0; i < 500; ++i)
                q.Enqueue(QStringLiteral("C%1").arg(i % 3), QStringLiteral("m%1").arg((i * 7 + t) % 200));
            running.fetch_sub(1);
        });
    // A set, because the number of repeats that come out depends on timing: a repeat folds while
    // its twin waits but counts as new once the twin has been taken.
    std::set<Item> seen;
    QString c, m;
    while (running.load() > 0 || q.Count() > 0)
        if (q.Dequeue(c, m))
            seen.emplace(c, m);
    for (auto &p : producers)
        p.join();
    // All producers have ended here, so this picks up whatever is left without racing anyone.
    while (q.Dequeue(c, m))
        seen.emplace(c, m);

    // Within one producer the pair (i % 3, i * 7 % 200) first repeats at i = 600, so its 500
    // messages all differ. The four together make 2000 calls over at most 600 possible pairs, so
    // different producers send the same messages while the consumer is taking them out.
    std::set<Item> expected;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 500; ++i)
            expected.emplace(QStringLiteral("C%1").arg(i % 3), QStringLiteral("m%1").arg((i * 7 + t) % 200));
    EXPECT_EQ(seen, expected);
}

namespace {

// Records deliveries on the UI thread.
struct Sink {
    std::vector<Item> got;
    bool offUiThread = false;
    // The callable holds a pointer to this sink, so the sink must outlive the deliveries. The
    // tests declare it before a local thread object, which is then destroyed first, or stop the
    // thread before the sink goes.
    TMessageQueueThread::TUpdateMessageProc proc()
    {
        return [this](const QString &c, const QString &m) {
            // A wrong thread is only noted here and asserted later in the test body. This needs a
            // QCoreApplication to exist already.
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offUiThread = true;
            got.emplace_back(c, m);
        };
    }
    bool has(const QString &message) const
    {
        return std::any_of(got.begin(), got.end(), [&](const Item &i) { return i.second == message; });
    }
};

TMessageQueueThread::Options fastOptions(int idleMs)
{
    TMessageQueueThread::Options o;
    o.idleInterval = std::chrono::milliseconds(idleMs);
    return o;
}

// Waits without running the event loop, so nothing handed to the UI thread runs.
bool waitWithoutEvents(const std::atomic<bool> &flag)
{
    // Gives up after 10000 sleeps of about 1 ms, so a hand-over that does not come fails the test
    // instead of hanging it.
    for (int i = 0; i < 10000 && !flag.load(); ++i)
        QThread::msleep(1);
    return flag.load();
}

} // namespace

TEST(MessageQueueThread, DeliversOnTheUiThreadThenOneEmptyMessage)
{
    Sink sink;
    TMessageQueueThread thread(fastOptions(150));
    thread.SetOnUpdateMessage(sink.proc());
    thread.Start();
    thread.Enqueue(QStringLiteral("图像识别"), QStringLiteral("识别失败"));
    thread.Enqueue(QStringLiteral("图像识别"), QStringLiteral("识别失败"));
    thread.Enqueue(QStringLiteral("设备管理器"), QStringLiteral("连接断开"));

    ASSERT_TRUE(pumpUntil([&] { return sink.got.size() >= 3; }));
    pumpFor(600); // several idle intervals: the empty message must not repeat
    thread.Stop();

    ASSERT_EQ(sink.got.size(), 3u);
    // The two categories may arrive in either order, but both must come before the empty pair.
    EXPECT_EQ((std::set<Item>{sink.got[0], sink.got[1]}),
              (std::set<Item>{{QStringLiteral("图像识别"), QStringLiteral("识别失败")},
                              {QStringLiteral("设备管理器"), QStringLiteral("连接断开")}}));
    EXPECT_EQ(sink.got[2], Item(QString(), QString()));
    EXPECT_FALSE(sink.offUiThread);
}

TEST(MessageQueueThread, NoEmptyMessageBeforeTheFirstMessage)
{
    Sink sink;
    TMessageQueueThread thread(fastOptions(50));
    thread.SetOnUpdateMessage(sink.proc());
    thread.Start();
    // Six idle intervals of 50 ms pass without a message, so an empty one sent merely for being
    // idle would show up here.
    pumpFor(300);
    EXPECT_TRUE(sink.got.empty());
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    // Two deliveries are awaited: "x" itself, then the empty message that follows once the thread
    // has been idle.
    ASSERT_TRUE(pumpUntil([&] { return sink.got.size() >= 2; }));
    EXPECT_EQ(sink.got.back(), Item(QString(), QString()));
}

TEST(MessageQueueThread, MessagesBeforeTheSinkIsSetAreDropped)
{
    Sink sink;
    TMessageQueueThread thread(fastOptions(60000));
    thread.Start();
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("early"));
    ASSERT_TRUE(pumpUntil([&] { return thread.PendingCount() == 0; }));
    // The loop is serial: once this marker has been taken out, "early" has
    // been dealt with completely.
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("marker"));
    ASSERT_TRUE(pumpUntil([&] { return thread.PendingCount() == 0; }));

    thread.SetOnUpdateMessage(sink.proc());
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("late"));
    // The arrival of "late" shows that the sink works, so the absence of "early" is a real drop
    // and not just silence.
    ASSERT_TRUE(pumpUntil([&] { return sink.has(QStringLiteral("late")); }));
    EXPECT_FALSE(sink.has(QStringLiteral("early")));
}

TEST(MessageQueueThread, SinkClearedWhileADeliveryWaitsIsNotCalled)
{
    std::atomic<bool> handingOver{false};
    auto options = fastOptions(60000);
    // The hook signals that a message is about to be handed to the UI thread. The flag is atomic
    // because this thread reads it while the message thread runs.
    options.beforeHandOver = [&] { handingOver.store(true); };
    TMessageQueueThread thread(options);
    int oldCalls = 0, newCalls = 0;
    thread.SetOnUpdateMessage([&](const QString &, const QString &) { ++oldCalls; });
    thread.Start();
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    // Pumping events here would let the delivery through to the old sink before it can be cleared.
    ASSERT_TRUE(waitWithoutEvents(handingOver));

    // The window goes away while its delivery waits for the UI thread.
    thread.SetOnUpdateMessage({});
    // Only now are events served, so a delivery still in the queue gets its chance to run and must
    // find no sink.
    pumpFor(100);
    EXPECT_EQ(oldCalls, 0);

    // And a new sink set while the thread runs gets the next message.
    thread.SetOnUpdateMessage([&](const QString &, const QString &) { ++newCalls; });
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("y"));
    ASSERT_TRUE(pumpUntil([&] { return newCalls == 1; }));
    EXPECT_EQ(oldCalls, 0);
}

TEST(MessageQueueThread, StopAbandonsADeliveryWaitingForTheUiThread)
{
    std::atomic<bool> handingOver{false};
    auto options = fastOptions(60000);
    options.beforeHandOver = [&] { handingOver.store(true); };
    int calls = 0;
    // Held by pointer so that the thread object can be destroyed before events are served again.
    auto thread = std::make_unique<TMessageQueueThread>(options);
    thread->SetOnUpdateMessage([&](const QString &, const QString &) { ++calls; });
    thread->Start();
    thread->Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    ASSERT_TRUE(waitWithoutEvents(handingOver));

    // The UI thread stops the thread without serving the pending delivery;
    // this returns only because the hand-over is abandoned.
    thread->Stop();
    thread.reset();
    // Anything the stopped thread left in the event queue would run now, after the object is gone,
    // and must not reach the sink.
    pumpFor(100);
    EXPECT_EQ(calls, 0);
}

TEST(MessageQueueThread, ErrorsBecomeMessagesAndNeverEndTheLoop)
{
    WarningLog warnings;
    TMessageQueueThread thread(fastOptions(60000));
    std::vector<Item> got;
    thread.SetOnUpdateMessage([&](const QString &c, const QString &m) {
        // The sink runs on the UI thread, yet its exception has to travel back to the message
        // thread, which turns the text into a message of its own.
        if (m == QStringLiteral("boom"))
            throw QmrError(QStringLiteral("显示失败"));
        got.emplace_back(c, m);
    });
    thread.Start();
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("boom"));
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    // The failed "boom" was not recorded, since the throw comes before emplace_back; the first
    // entry is therefore the error message.
    EXPECT_EQ(got[0], Item(QStringLiteral("消息线程异常"), QStringLiteral("显示失败")));

    // A sink that fails on everything, the error message included.
    int failures = 0;
    thread.SetOnUpdateMessage([&](const QString &, const QString &) {
        ++failures;
        throw std::runtime_error("still failing");
    });
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("x"));
    // One enqueued message is enough for two failures: "x" itself, then the error message made
    // from the first failure.
    ASSERT_TRUE(pumpUntil([&] { return failures >= 2; }));
    // The sink failing on the error message itself is reported, not lost.
    ASSERT_TRUE(pumpUntil([&] { return !warnings.find({"still failing"}).isEmpty(); }));
    EXPECT_FALSE(warnings.find({"message thread", "[still failing]", "still failing"}).isEmpty())
        << warnings.lines().join('\n').toStdString();

    got.clear();
    thread.SetOnUpdateMessage([&](const QString &c, const QString &m) { got.emplace_back(c, m); });
    thread.Enqueue(QStringLiteral("A"), QStringLiteral("after"));
    // A working sink receiving "after" shows that the loop outlived both kinds of failure. Other
    // messages may arrive before it, so the whole list is searched.
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(got.begin(), got.end(), [](const Item &i) { return i.second == "after"; });
    }));
}

TEST(MessageQueueThread, ModuleOwnsTheProcessThread)
{
    // The thread is process-wide, so this holds only if no earlier test left the module started.
    ASSERT_EQ(MessageThread(), nullptr);
    MessageQueueModule::Start();
    TMessageQueueThread *thread = MessageThread();
    ASSERT_NE(thread, nullptr);
    Sink sink;
    thread->SetOnUpdateMessage(sink.proc());
    // Producers on other threads reach it through MessageThread().
    std::thread producer(
        [] { MessageThread()->Enqueue(QStringLiteral("设备管理器"), QStringLiteral("断开")); });
    producer.join();
    EXPECT_TRUE(pumpUntil([&] { return sink.has(QStringLiteral("断开")); }));
    // Stopping comes while the sink still exists, because the thread holds a callable that points
    // to it.
    MessageQueueModule::Stop();
    EXPECT_EQ(MessageThread(), nullptr);
}
