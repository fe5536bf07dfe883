/*
 * Checks on which thread, and when, the process-wide message bus calls its subscribers. A publish
 * from the UI thread runs them before the call returns. A publish from another thread is queued
 * and runs once the UI thread processes events, in the order it was published. Both tests share
 * the one bus instance, so each connection has to end with its test.
 */
#include "foundation/MessageBus.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using testsupport::pumpUntil;

namespace {

bool onUiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

TEST(MessageBus, PublishedOnTheUiThreadReachesSubscribersAtOnce)
{
    TMessageBus &bus = TMessageBus::Instance();
    // Serves as the context object of both connections, so they end when it is destroyed at the
    // end of the test.
    QObject subscriber;
    std::vector<QString> cards;
    std::vector<std::pair<QString, int64_t>> topUps;
    QObject::connect(&bus, &TMessageBus::TMessage_ReadCardNo, &subscriber,
                     [&](const QString &card) { cards.push_back(card); });
    QObject::connect(
        &bus, &TMessageBus::TMessage_MemberTopUp, &subscriber,
        [&](const TMember_Message_TopUp &m) { topUps.emplace_back(m.Number, m.Money.scaled()); });

    bus.PublishReadCardNo(QStringLiteral("00012345"));
    // The scaled value counts ten-thousandths: 1234500 stands for 123.45, just as 50000 prints as
    // 5.00 in the next test.
    bus.PublishMemberTopUp(TMember_Message_TopUp{QStringLiteral("M-7"), Currency::fromScaled(1234500)});
    EXPECT_EQ(cards, (std::vector<QString>{QStringLiteral("00012345")}));
    ASSERT_EQ(topUps.size(), 1u);
    EXPECT_EQ(topUps[0], (std::pair<QString, int64_t>{QStringLiteral("M-7"), 1234500}));
}

TEST(MessageBus, PublishedFromAWorkerIsDeliveredOnTheUiThread)
{
    TMessageBus &bus = TMessageBus::Instance();
    std::vector<QString> cards;
    std::vector<QString> numbers;
    bool offUiThread = false;
    // No context object: a direct connection, so only the bus decides the thread.
    auto c1 = QObject::connect(&bus, &TMessageBus::TMessage_ReadCardNo, [&](const QString &card) {
        offUiThread = offUiThread || !onUiThread();
        cards.push_back(card);
    });
    auto c2 = QObject::connect(&bus, &TMessageBus::TMessage_MemberTopUp, [&](const TMember_Message_TopUp &m) {
        offUiThread = offUiThread || !onUiThread();
        numbers.push_back(m.Number + QLatin1Char('=') + m.Money.toString());
    });

    std::thread worker([&bus] {
        bus.PublishReadCardNo(QStringLiteral("A1"));
        bus.PublishReadCardNo(QStringLiteral("A2"));
        bus.PublishMemberTopUp(TMember_Message_TopUp{QStringLiteral("M-1"), Currency::fromScaled(50000)});
    });
    worker.join();
    // The join proves that all three publishes have returned, yet this thread has not processed
    // events since, so no handler can have run.
    EXPECT_TRUE(cards.empty()); // queued, not yet run
    EXPECT_TRUE(pumpUntil([&] { return cards.size() == 2 && numbers.size() == 1; }));
    // These connections have no context object to end them, and their handlers refer to locals of
    // this test. Left connected, they would run on dead variables at the next publish.
    QObject::disconnect(c1);
    QObject::disconnect(c2);

    EXPECT_FALSE(offUiThread);
    EXPECT_EQ(cards, (std::vector<QString>{QStringLiteral("A1"), QStringLiteral("A2")}));
    EXPECT_EQ(numbers, (std::vector<QString>{QStringLiteral("M-1=5.00")}));
}
