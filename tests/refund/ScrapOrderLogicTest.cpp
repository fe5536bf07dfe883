#include "refund/ScrapOrderLogic.h"

#include <gtest/gtest.h>

namespace {

TTsItem bill(const char *tsCode, const char *orderCode)
{
    TTsItem b;
    b.tsCode = QString::fromLatin1(tsCode);
    b.orderCode = QString::fromLatin1(orderCode);
    b.tsId = b.tsCode;
    return b;
}

QStringList codes(const QList<TTsItem> &bills)
{
    QStringList out;
    for (const TTsItem &b : bills)
        out << b.tsCode;
    return out;
}

TEST(ScrapOrderLogic, ASearchFindsTheTextInThePlateOrSettlementNumberInOrder)
{
    const QList<TTsItem> bills = {bill("TS0012", "A7"), bill("TS0300", "112"), bill("TS0400", "B9"),
                                  bill("ts12", "x"), bill("TS0500", "C12")};
    const struct {
        const char *text;
        QStringList found;
    } cases[] = {{"", {"TS0012", "TS0300", "TS0400", "ts12", "TS0500"}},
                 {"12", {"TS0012", "TS0300", "ts12", "TS0500"}},
                 {"TS", {"TS0012", "TS0300", "TS0400", "TS0500"}}, // case-sensitive
                 {"B9", {"TS0400"}},
                 {"999", {}},
                 {"1.2", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codes(ScrapOrder::Filter(bills, QString::fromLatin1(c.text))), c.found);
    }
}

TEST(ScrapOrderLogic, ColumnsShareTheWidthAfterTheIndex)
{
    const QList<ScrapOrder::TColumn> cols = ScrapOrder::Columns(1027); // C = (1027 - 60) / 8 = 120
    ASSERT_EQ(cols.size(), 8);
    EXPECT_EQ(cols[0].x, 0);
    EXPECT_EQ(cols[0].width, 60);
    EXPECT_EQ(cols[1].x, 60);
    EXPECT_EQ(cols[1].width, 1027 - 60 - 6 * 120);
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(cols[i].width, 120) << i;
        EXPECT_EQ(cols[i].x, cols[i - 1].x + cols[i - 1].width) << i;
    }
    EXPECT_EQ(cols[7].x + cols[7].width, 1027);
}

TEST(ScrapOrderLogic, PayWaysJoinWithTheIdeographicCommaAndShrinkWithTheirNumber)
{
    QList<TPayWayInfo> ways(3);
    ways[0].payWayName = QStringLiteral("微信");
    ways[1].payWayName = QStringLiteral("现金");
    ways[2].payWayName = QStringLiteral("会员卡");
    EXPECT_EQ(ScrapOrder::PayWayNames(ways), QStringLiteral("微信、现金、会员卡"));
    EXPECT_EQ(ScrapOrder::PayWayNames({}), QString());
    const int sizes[][2] = {{1, 16}, {2, 16}, {3, 14}, {4, 12}, {5, 10}, {9, 10}};
    for (const auto &s : sizes)
        EXPECT_EQ(ScrapOrder::PayWayFontSize(s[0]), s[1]) << s[0];
}

} // namespace
