/*
 * Exercises two process-wide search indexes, the sellable items and the dish archive, filled from
 * a fake catering server. A refresh asks the server and builds the new index off the UI thread,
 * then puts it in use and reports through one of two callbacks tied to a context object. Until
 * that last step, and after a failure, searches keep answering from the previous index. The
 * modules must be started before a refresh and can be stopped while one is out. The helpers turn a
 * refresh into a blocking call and item lists into comma-joined keys, so that results compare as
 * text.
 */
#include "domain/SearchBusinessItems.h"
#include "domain/SearchItemInfo.h"

#include "../catering/CateringFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

// Adds the size to the key where there is one, so D001 in size 2 reads "D001:2"; a negative Sped
// means no size and leaves the key bare.
QString keys(const QList<TBusinessItem> &items)
{
    QStringList out;
    for (const TBusinessItem &i : items)
        out << (i.Sped >= 0 ? i.Key + QLatin1Char(':') + QString::number(i.Sped) : i.Key);
    return out.join(QLatin1Char(','));
}

QString keys(const QList<TItemInfo> &items)
{
    QStringList out;
    for (const TItemInfo &i : items)
        out << i.Key;
    return out.join(QLatin1Char(','));
}

// Sets only the fields the index tests look at; the others keep their defaults.
TBusinessItem item(const char *key, const char *name, const char *py, const char *cls)
{
    TBusinessItem b;
    b.Key = QString::fromUtf8(key);
    b.Name = QString::fromUtf8(name);
    b.PY = QString::fromUtf8(py);
    b.SmallClass = QString::fromUtf8(cls);
    return b;
}

// The indexes started as the program starts them, against the fake catering
// server with the sample menu.
class SearchModules : public CateringTest {
protected:
    void SetUp() override
    {
        CateringTest::SetUp();
        SearchBusinessItems::Start();
        SearchItemInfo::Start();
    }
    // Runs in the reverse order of SetUp. A test may have stopped a module itself, so Stop has to
    // accept one that is already stopped.
    void TearDown() override
    {
        SearchItemInfo::Stop();
        SearchBusinessItems::Stop();
        CateringTest::TearDown();
    }
};

using RefreshStart = std::function<void(QObject *, std::function<void()>, OffUi::ErrorHandler)>;

// Runs one refresh to its end, the UI thread serving its events meanwhile;
// gives the message it failed with (raised or delivered), empty on success.
QString finish(const RefreshStart &start)
{
    // The callbacks refer to the locals here. If the wait below runs out, the context is destroyed
    // on return, which cancels the request and keeps late callbacks from running.
    QObject context;
    bool ended = false;
    QString error;
    try {
        start(
            &context, [&] { ended = true; },
            [&](const QString &m) {
                error = m;
                ended = true;
            });
    } catch (const std::exception &e) {
        // Returns at once, since a start that threw leaves no callback to wait for.
        return errorText(e);
    }
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ended; }, 30000));
    return error;
}

QString refreshItems()
{
    return finish([](QObject *c, std::function<void()> done, OffUi::ErrorHandler failed) {
        SearchBusinessItems::Refresh(c, std::move(done), std::move(failed));
    });
}

QString refreshArchive(const QString &planId)
{
    return finish([planId](QObject *c, std::function<void()> done, OffUi::ErrorHandler failed) {
        SearchItemInfo::Refresh(planId, c, std::move(done), std::move(failed));
    });
}

} // namespace

TEST_F(SearchModules, RefreshIndexesTheSellableItems)
{
    // Before the first refresh there is no id and there are no keys, and a name lookup gives back
    // the code it was asked for, as it later does for an unknown code.
    EXPECT_TRUE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_TRUE(SearchBusinessItems::GetFirstSearchKeys().IsEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("A001"));

    ASSERT_EQ(refreshItems(), QString());
    const QString id = SearchBusinessItems::GetRefreshID();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("红烧肉"));
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("NOPE")), QStringLiteral("NOPE"));
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses(), (QStringList{"热菜", "凉菜", "汤", "主食", "饮料"}));

    TSearchCharSet next;
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("HSR"), next)), "A001");
    // The search also reports the letters that can follow the query among the matches. Nothing
    // follows HSR, so the set is empty.
    EXPECT_TRUE(next.IsEmpty());
    // S is in 红烧肉 (HSR), 鱼香肉丝 (YXRS) and 西红柿蛋汤 (XHSDT).
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next)), "A001,A003,C001");
    // R follows S in HSR and D follows it in XHSDT, while YXRS ends in S and adds nothing.
    EXPECT_EQ(next.ToString(), "DR");
    // The cap keeps the server's order; the next keys still come from every match.
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next, 2)), "A001,A003");
    // C001 is cut off by the cap of 2, yet the D it contributes is still there.
    EXPECT_EQ(next.ToString(), "DR");
    // A cap of 0 means no items, not an unlimited list.
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next, 0)), "");
    EXPECT_EQ(keys(SearchBusinessItems::GetItemsBySmallClass(QStringLiteral("主食"))),
              "D001:1,D001:2,D002,A005");
    EXPECT_EQ(keys(SearchBusinessItems::GetItemsBySmallClass(QStringLiteral("没有"))), "");
    EXPECT_TRUE(SearchBusinessItems::GetFirstSearchKeys().Contains(u'H'));
    EXPECT_FALSE(SearchBusinessItems::GetFirstSearchKeys().Contains(u'Q'));

    ASSERT_EQ(refreshItems(), QString());
    // The menu has not changed, but each successful refresh gives a new id, so whoever keeps the
    // old one can tell that the index was replaced.
    EXPECT_NE(SearchBusinessItems::GetRefreshID(), id);
}

// Building and using an index are separate steps: Prepare does the server request and may run on
// another thread, Install only swaps the result in. The scripted class order differs from the
// order of the items, so the two can be told apart.
TEST_F(SearchModules, SmallClassesFollowTheServersOrderAndUnknownOnesKeepTheirs)
{
    Json order = Json::array();
    for (const char *name : {"饮料", "汤", "热菜"})
        order.push_back(Json{{"id", "x"}, {"code", "x"}, {"name", name}});
    server.answerDataOnce(cypath::smallClass, order);
    std::atomic<int> onUiThread{0};
    // Counts the HTTP calls made on the UI thread. The hook refers to a local, so it must be
    // cleared before the test ends.
    HttpClient::setUiThreadCallHook([&](const QString &) { ++onUiThread; });
    // Built where the items were read (off the UI thread): the class order is asked for there.
    SearchBusinessItems::TPrepared prepared =
        std::async(std::launch::async, [] {
            return SearchBusinessItems::Prepare({item("1", "a", "A", "热菜"), item("2", "b", "B", "夜宵"),
                                                 item("3", "c", "C", "汤"), item("4", "d", "D", "早点"),
                                                 item("5", "e", "E", "饮料"), item("6", "f", "F", "热菜")});
        }).get();
    // One request for the class order, made by Prepare on its own thread while this one waited in
    // get().
    EXPECT_EQ(server.http().requestsFor(cypath::smallClass).size(), 1u);
    // Nothing is in use before Install, which asks the server nothing.
    EXPECT_TRUE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_TRUE(SearchBusinessItems::GetSmallClasses().isEmpty());
    SearchBusinessItems::Install(prepared);
    HttpClient::setUiThreadCallHook({});
    // Install ran on this thread with the hook still set, so a count of zero covers it as well.
    EXPECT_EQ(onUiThread.load(), 0);
    // The classes the server lists come first in its order; 夜宵 and 早点 are not listed and follow in
    // the order the items brought them.
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses(), (QStringList{"饮料", "汤", "热菜", "夜宵", "早点"}));
    const QString id = SearchBusinessItems::GetRefreshID();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("4")), QStringLiteral("d"));
    // An empty one changes nothing.
    SearchBusinessItems::Install({});
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);
    EXPECT_EQ(SearchBusinessItems::Index().Data().size(), 6);
}

TEST_F(SearchModules, AFailedRefreshKeepsTheLastGoodIndex)
{
    ASSERT_EQ(refreshItems(), QString());
    const QString id = SearchBusinessItems::GetRefreshID();

    // The scripted failure applies to one request only; the refresh in line after ASSERT above
    // used the normal menu.
    server.answerFailureOnce(cypath::items, 0, QStringLiteral("服务忙"));
    EXPECT_FALSE(refreshItems().isEmpty());
    // Searches, names, classes and the id are those of the last good refresh.
    TSearchCharSet next;
    // GB is the start of the letters of 宫保鸡丁, an item loaded by the refresh that succeeded.
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A002")), QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses().size(), 5);
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);

    // An answer without its items is a failure as well.
    server.answerDataOnce(cypath::items, Json::object());
    // The request itself succeeds here, but the data object has no items, which is reported as an
    // error instead of being taken as an empty menu.
    EXPECT_EQ(refreshItems(), QStringLiteral("缺少data.items数据"));
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A002")), QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);
}

// A stopped module still answers lookups, with empty results or the code itself, but refuses
// whatever would fill it, both a refresh and an Install.
TEST_F(SearchModules, StoppedModulesAnswerEmptyAndRefuseToRefresh)
{
    ASSERT_EQ(refreshItems(), QString());
    SearchBusinessItems::Stop();
    SearchItemInfo::Stop();
    EXPECT_FALSE(SearchBusinessItems::IsStarted());
    EXPECT_EQ(refreshItems(), QStringLiteral("搜索索引未创建"));
    EXPECT_EQ(refreshArchive(QString()), QStringLiteral("搜索索引未创建"));
    TSearchCharSet next;
    EXPECT_TRUE(SearchBusinessItems::SearchByPY(QString(), next).isEmpty());
    EXPECT_TRUE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("A001"));
    // Prepare works without a started module because it only builds a value; the refusal comes at
    // Install.
    SearchBusinessItems::TPrepared prepared = SearchBusinessItems::Prepare({item("1", "a", "A", "热菜")});
    EXPECT_THROW(
        {
            try {
                SearchBusinessItems::Install(prepared);
            } catch (const QmrError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("搜索索引未创建"));
                // Thrown on so that EXPECT_THROW sees the exception and checks its type, after the
                // message was checked here.
                throw;
            }
        },
        QmrError);
    // Started again, the index is empty until its first refresh.
    SearchBusinessItems::Start();
    SearchItemInfo::Start();
    // The items loaded before Stop do not come back with Start.
    EXPECT_TRUE(SearchBusinessItems::Index().Data().isEmpty());
}

TEST_F(SearchModules, DishArchiveIndexHasPinyinAndBothClassFilters)
{
    ASSERT_EQ(refreshArchive(QString()), QString());
    TSearchCharSet next;
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("MF"), next)), "D001");
    // The keys are joined by commas, so eleven commas mean twelve dishes: an empty query matches
    // the whole archive.
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QString(), next)).count(QLatin1Char(',')) + 1, 12);
    // After an empty query the possible next letters are the same as the first search keys.
    EXPECT_EQ(next, SearchItemInfo::GetFirstSearchKeys());
    EXPECT_EQ(keys(SearchItemInfo::GetItemsBySmallClass(QStringLiteral("凉菜"))), "B001,B002");
    // 饮品 is a big class, a separate filter from the small classes such as 饮料.
    EXPECT_EQ(keys(SearchItemInfo::GetItemsByBigClass(QStringLiteral("饮品"))), "E001,E002");
    EXPECT_EQ(SearchItemInfo::GetSmallClasses(), (QStringList{"热菜", "凉菜", "汤", "主食", "饮料"}));

    // Plan 2 lacks several dishes; a failed plan keeps the plan-2 index.
    ASSERT_EQ(refreshArchive(QStringLiteral("2")), QString());
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("A5"), next)), "");
    // Plan 99 fails, and the two searches repeated after it give the same answers as before: GB
    // finds A002 and A5 finds nothing.
    EXPECT_FALSE(refreshArchive(QStringLiteral("99")).isEmpty());
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("A5"), next)), "");
}

// Both refreshes ask the server off the UI thread, which serves its events
// meanwhile; a stopped module takes nothing that arrives late, and an older
// refresh that ends after a newer one changes nothing.
TEST_F(SearchModules, RefreshesAskTheServerOffTheUiThread)
{
    std::atomic<int> onUiThread{0};
    HttpClient::setUiThreadCallHook([&](const QString &) { ++onUiThread; });
    // An empty menu makes the outdated answer visible: if it were put in use, A001 would lose its
    // name.
    ScriptedAnswer slow = FakeCateringServer::ok(Json{{"items", Json::array()}});
    slow.delayMs = 2000;
    server.answerOnce(cypath::items, slow);

    // The slow (empty) answer belongs to the first refresh, which ends last.
    QObject context;
    int done = 0;
    SearchBusinessItems::Refresh(
        &context, [&] { ++done; }, [](const QString &m) { ADD_FAILURE() << m.toStdString(); });
    // The second refresh may start only once the first request has reached the server; otherwise
    // it could be the one to take the slow answer.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return server.http().requestsFor(cypath::items).size() == 1; }, 30000));
    SearchBusinessItems::Refresh(
        &context, [&] { ++done; }, [](const QString &m) { ADD_FAILURE() << m.toStdString(); });
    // Both refreshes report success, the overtaken one included, although its items are dropped.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return done == 2; }, 30000));
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("红烧肉"));

    EXPECT_EQ(refreshArchive(QString()), QString());
    EXPECT_EQ(keys(SearchItemInfo::GetItemsBySmallClass(QStringLiteral("凉菜"))), "B001,B002");
    HttpClient::setUiThreadCallHook({});
    EXPECT_EQ(onUiThread.load(), 0);

    // Stopped while a refresh is out: the answer finds no module to fill.
    QString error;
    // Success would be wrong here, so the done callback fails the test. The module is stopped
    // right after the start, and the refusal arrives through the error callback.
    SearchItemInfo::Refresh(
        QString(), &context, [] { ADD_FAILURE(); }, [&](const QString &m) { error = m; });
    SearchItemInfo::Stop();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !error.isEmpty(); }, 30000));
    EXPECT_EQ(error, QStringLiteral("搜索索引未创建"));
    EXPECT_FALSE(SearchItemInfo::IsStarted());
}

// A context that goes first cancels the request; nothing is delivered or changed.
TEST_F(SearchModules, AGoneContextCancelsTheRefresh)
{
    ASSERT_EQ(refreshItems(), QString());
    const QString id = SearchBusinessItems::GetRefreshID();
    ScriptedAnswer late = FakeCateringServer::ok(Json{{"items", Json::array()}});
    // Longer than the 15 seconds waited below, so the pending work can only reach zero in time
    // through the cancelling, not through the answer arriving.
    late.delayMs = 20000;
    server.answerOnce(cypath::items, late);
    auto context = std::make_unique<QObject>();
    int calls = 0;
    SearchBusinessItems::Refresh(
        context.get(), [&] { ++calls; }, [&](const QString &) { ++calls; });
    // The second items request, as the successful refresh above made the first. The context goes
    // only when the request is really under way.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return server.http().requestsFor(cypath::items).size() == 2; }, 30000));
    context.reset();
    ASSERT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 15000));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);
    // The late answer holds no items, so a name that is still found shows that it was not
    // installed.
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("红烧肉"));
}
