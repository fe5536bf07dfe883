#include "domain/SearchBusinessItems.h"
#include "domain/SearchItemInfo.h"

#include "../catering/CateringFixture.h"
#include "QtPrinters.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

namespace {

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
    void TearDown() override
    {
        SearchItemInfo::Stop();
        SearchBusinessItems::Stop();
        CateringTest::TearDown();
    }
};

QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

} // namespace

TEST_F(SearchModules, RefreshIndexesTheSellableItems)
{
    EXPECT_TRUE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_TRUE(SearchBusinessItems::GetFirstSearchKeys().IsEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("A001"));

    SearchBusinessItems::Refresh();
    const QString id = SearchBusinessItems::GetRefreshID();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("红烧肉"));
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("NOPE")), QStringLiteral("NOPE"));
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses(), (QStringList{"热菜", "凉菜", "汤", "主食", "饮料"}));

    TSearchCharSet next;
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("HSR"), next)), "A001");
    EXPECT_TRUE(next.IsEmpty());
    // S is in 红烧肉 (HSR), 鱼香肉丝 (YXRS) and 西红柿蛋汤 (XHSDT).
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next)), "A001,A003,C001");
    EXPECT_EQ(next.ToString(), "DR");
    // The cap keeps the server's order; the next keys still come from every match.
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next, 2)), "A001,A003");
    EXPECT_EQ(next.ToString(), "DR");
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("S"), next, 0)), "");
    EXPECT_EQ(keys(SearchBusinessItems::GetItemsBySmallClass(QStringLiteral("主食"))),
              "D001:1,D001:2,D002,A005");
    EXPECT_EQ(keys(SearchBusinessItems::GetItemsBySmallClass(QStringLiteral("没有"))), "");
    EXPECT_TRUE(SearchBusinessItems::GetFirstSearchKeys().Contains(u'H'));
    EXPECT_FALSE(SearchBusinessItems::GetFirstSearchKeys().Contains(u'Q'));

    SearchBusinessItems::Refresh();
    EXPECT_NE(SearchBusinessItems::GetRefreshID(), id);
}

TEST_F(SearchModules, SmallClassesFollowTheServersOrderAndUnknownOnesKeepTheirs)
{
    Json order = Json::array();
    for (const char *name : {"饮料", "汤", "热菜"})
        order.push_back(Json{{"id", "x"}, {"code", "x"}, {"name", name}});
    server.answerDataOnce(cypath::smallClass, order);
    SearchBusinessItems::Load({item("1", "a", "A", "热菜"), item("2", "b", "B", "夜宵"),
                               item("3", "c", "C", "汤"), item("4", "d", "D", "早点"),
                               item("5", "e", "E", "饮料"), item("6", "f", "F", "热菜")});
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses(), (QStringList{"饮料", "汤", "热菜", "夜宵", "早点"}));
}

TEST_F(SearchModules, AFailedRefreshKeepsTheLastGoodIndex)
{
    SearchBusinessItems::Refresh();
    const QString id = SearchBusinessItems::GetRefreshID();

    server.answerFailureOnce(cypath::items, 0, QStringLiteral("服务忙"));
    EXPECT_FALSE(messageOf([] { SearchBusinessItems::Refresh(); }).isEmpty());
    // Searches, names, classes and the id are those of the last good refresh.
    TSearchCharSet next;
    EXPECT_EQ(keys(SearchBusinessItems::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A002")), QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses().size(), 5);
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);

    // An answer without its items is a failure as well.
    server.answerDataOnce(cypath::items, Json::object());
    EXPECT_EQ(messageOf([] { SearchBusinessItems::Refresh(); }), QStringLiteral("缺少data.items数据"));
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A002")), QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(SearchBusinessItems::GetRefreshID(), id);
}

TEST_F(SearchModules, StoppedModulesAnswerEmptyAndRefuseToRefresh)
{
    SearchBusinessItems::Refresh();
    SearchBusinessItems::Stop();
    SearchItemInfo::Stop();
    EXPECT_FALSE(SearchBusinessItems::IsStarted());
    EXPECT_EQ(messageOf([] { SearchBusinessItems::Refresh(); }), QStringLiteral("搜索索引未创建"));
    EXPECT_EQ(messageOf([] { SearchItemInfo::Refresh(QString()); }), QStringLiteral("搜索索引未创建"));
    TSearchCharSet next;
    EXPECT_TRUE(SearchBusinessItems::SearchByPY(QString(), next).isEmpty());
    EXPECT_TRUE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("A001"));
    // Started again, the index is empty until its first refresh.
    SearchBusinessItems::Start();
    SearchItemInfo::Start();
    EXPECT_TRUE(SearchBusinessItems::Index().Data().isEmpty());
}

TEST_F(SearchModules, DishArchiveIndexHasPinyinAndBothClassFilters)
{
    SearchItemInfo::Refresh(QString());
    TSearchCharSet next;
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("MF"), next)), "D001");
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QString(), next)).count(QLatin1Char(',')) + 1, 12);
    EXPECT_EQ(next, SearchItemInfo::GetFirstSearchKeys());
    EXPECT_EQ(keys(SearchItemInfo::GetItemsBySmallClass(QStringLiteral("凉菜"))), "B001,B002");
    EXPECT_EQ(keys(SearchItemInfo::GetItemsByBigClass(QStringLiteral("饮品"))), "E001,E002");
    EXPECT_EQ(SearchItemInfo::GetSmallClasses(), (QStringList{"热菜", "凉菜", "汤", "主食", "饮料"}));

    // Plan 2 lacks several dishes; a failed plan keeps the plan-2 index.
    SearchItemInfo::Refresh(QStringLiteral("2"));
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("A5"), next)), "");
    EXPECT_FALSE(messageOf([] { SearchItemInfo::Refresh(QStringLiteral("99")); }).isEmpty());
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("GB"), next)), "A002");
    EXPECT_EQ(keys(SearchItemInfo::SearchByPY(QStringLiteral("A5"), next)), "");
}
