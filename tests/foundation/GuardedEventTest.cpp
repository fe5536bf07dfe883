#include "foundation/GuardedEvent.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

TEST(GuardedEvent, CallsItsHandlerOnlyWhileTheReceiverLives)
{
    auto receiver = std::make_unique<QObject>();
    QStringList seen;
    TGuardedEvent<void(const QString &)> event(receiver.get(), [&](const QString &s) { seen << s; });
    ASSERT_TRUE(bool(event));
    event(QStringLiteral("a"));
    receiver.reset();
    EXPECT_FALSE(bool(event));
    event(QStringLiteral("b"));
    EXPECT_EQ(seen, QStringList{"a"});
}

TEST(GuardedEvent, UnsetWithoutAReceiverOrAHandler)
{
    QObject receiver;
    int calls = 0;
    TGuardedEvent<void()> none;
    TGuardedEvent<void()> noReceiver(nullptr, [&] { ++calls; });
    TGuardedEvent<void()> noHandler(&receiver, {});
    for (const auto *e : {&none, &noReceiver, &noHandler}) {
        EXPECT_FALSE(bool(*e));
        (*e)();
    }
    EXPECT_EQ(calls, 0);
}

// A handler that replaces its own event runs to its end on the old closure.
TEST(GuardedEvent, AHandlerMayReplaceItsOwnEvent)
{
    QObject receiver;
    TGuardedEvent<void(int)> event;
    int sum = 0;
    auto keep = std::make_shared<int>(5);
    event = {&receiver, [&, keep](int v) {
                 event = {};
                 sum += v + *keep; // the captures of the running copy are still there
             }};
    keep.reset();
    event(1);
    event(1);
    EXPECT_EQ(sum, 6);
}
