/*
 * Covers the plain data side of a bill: ordering and identity of its lines, merging of repeated
 * dishes, and the conversion to and from the server's price preview. TBillLines sorts on SetData
 * and gives each line an id, since a key can occur in more than one tray. TItemMerge adds up
 * amounts under a key made of tray and dish. BillPreview splits line keys into code and size for
 * the request and assigns the returned subtotals to the bill lines. Amounts are exact Currency
 * values.
 */
#include "domain/BillLines.h"
#include "catering/CateringItems.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

namespace {

// The text must be a readable amount, as the parse result is dereferenced unchecked.
Currency qty(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Builds a line with Default set, so that the merge test can tell a changed flag from an untouched
// one. Key and name are read as UTF-8 because the names here are partly Chinese.
TItemData line(const char *key, const char *name, const char *amount, uint8_t group = 0, uint16_t index = 0)
{
    TItemData d;
    d.Key = QString::fromUtf8(key);
    d.Name = QString::fromUtf8(name);
    d.Amount = qty(amount);
    d.GroupIndex = group;
    d.Index = index;
    d.Default = true;
    return d;
}

QStringList keysOf(const QList<TItemData> &lines)
{
    QStringList out;
    for (const TItemData &l : lines)
        out << l.Key;
    return out;
}

// The third field is the same for each preview line, so they differ by key and subtotal alone.
TPreviewItem priced(const char *key, const char *subTotal)
{
    return TPreviewItem{QString::fromLatin1(key), QString::fromLatin1(subTotal), QStringLiteral("0.00")};
}

} // namespace

// Tray and index outrank the name: Zebra comes after 红烧肉 because its index is 2, not 1. Within
// tray 0 and index 1 the names compare as Apple, apple, 红烧肉. k7 and k8 tie on all three and stay
// as given.
TEST(BillLines, SortsByTrayThenIndexThenNameOrdinally)
{
    TBillLines lines;
    lines.SetData({line("k5", "b", "1", 1, 0), line("k1", "Zebra", "1", 0, 2), line("k2", "apple", "1", 0, 1),
                   line("k3", "Apple", "1", 0, 1), line("k4", "红烧肉", "1", 0, 1),
                   line("k6", "a", "1", 1, 0), line("k7", "same", "1", 2, 0), line("k8", "same", "1", 2, 0)});
    // Upper case before lower case before CJK (code units); equal lines keep their order.
    EXPECT_EQ(keysOf(lines.GetData()), (QStringList{"k3", "k2", "k4", "k1", "k6", "k5", "k7", "k8"}));
}

TEST(BillLines, LinesKeepTheirOwnIdentityAndKeyLookupsTakeTheFirst)
{
    TBillLines lines;
    lines.SetData(
        {line("A01", "红烧肉", "1", 1), line("A01", "红烧肉", "2", 0), line("B01", "拍黄瓜", "1", 0, 1)});
    ASSERT_EQ(lines.Count(), 3);
    // Sorting puts tray 0's A01 (amount 2) first, then B01, then tray 1's A01 (amount 1), hence
    // places 0 and 2.
    const TBillLines::LineId tray0 = lines.Lines()[0].Id, tray1 = lines.Lines()[2].Id;
    EXPECT_NE(tray0, tray1);
    EXPECT_EQ(lines.IndexOfKey(QStringLiteral("A01")), 0); // tray 0 comes first
    EXPECT_EQ(lines.IndexOfKey(QStringLiteral("nope")), -1);

    // A change by id reaches one line only, although both share the key A01.
    ASSERT_TRUE(lines.SetAmount(tray1, qty("5")));
    EXPECT_EQ(lines.ById(tray0)->Data.Amount, qty("2"));
    EXPECT_EQ(lines.ById(tray1)->Data.Amount, qty("5"));
    ASSERT_TRUE(lines.Remove(tray0));
    EXPECT_EQ(lines.ById(tray0), nullptr);
    EXPECT_FALSE(lines.SetAmount(tray0, qty("1")));
    EXPECT_EQ(lines.IndexOfKey(QStringLiteral("A01")), 1); // now tray 1's, after 拍黄瓜

    // A new bill never reuses an old line's id.
    lines.SetData({line("A01", "红烧肉", "1")});
    // The new bill has the same key again, yet an id kept from the old bill finds nothing.
    EXPECT_EQ(lines.ById(tray1), nullptr);
}

TEST(BillLines, DataCountRoundsEachLineUp)
{
    const struct {
        QList<const char *> amounts;
        const char *count;
    } cases[] = {
        {{"0.5", "2"}, "3"},         {{"1.5"}, "2"}, {{"3"}, "3"},
        {{"0.0001", "0.0001"}, "2"}, {{}, "0"},      {{"0"}, "0"},
    };
    for (const auto &c : cases) {
        QList<TItemData> data;
        for (const char *a : c.amounts)
            data << line("K", "n", a);
        TBillLines lines;
        lines.SetData(data);
        EXPECT_EQ(lines.DataCount(), qty(c.count)) << c.count;
    }
}

// MergeItem returns the total of the line it merged into: tray 0's A goes 1, 2, then 3.5 with the
// 1.5 of 甲改, while A in tray 1 starts again at 1.
TEST(ItemMerge, OneLinePerDishAndTray)
{
    TItemMerge merge;
    EXPECT_EQ(merge.MergeItem(line("A", "甲", "1")), qty("1"));
    EXPECT_EQ(merge.MergeItem(line("A", "甲", "1")), qty("2"));
    merge.MergeItem(line("B", "乙", "1"));
    TItemData later = line("A", "甲改", "1.5");
    later.Default = false;
    later.Index = 4;
    EXPECT_EQ(merge.MergeItem(later), qty("3.5"));
    // The same dish in another tray stays its own line.
    EXPECT_EQ(merge.MergeItem(line("A", "甲", "1", 1)), qty("1"));

    const QList<TItemData> values = merge.Values();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(TItemMerge::MergeKey(values[0]), QStringLiteral("(G:0)A"));
    EXPECT_EQ(values[0].Amount, qty("3.5"));
    EXPECT_EQ(values[0].Name, QStringLiteral("甲改")); // the last merged line's name and flags
    EXPECT_FALSE(values[0].Default);
    EXPECT_EQ(values[0].Index, 4);
    EXPECT_EQ(TItemMerge::MergeKey(values[2]), QStringLiteral("(G:1)A"));
    EXPECT_EQ(merge.Find(QStringLiteral("(G:0)B"))->Amount, qty("1"));
    EXPECT_FALSE(merge.Find(QStringLiteral("(G:2)A")));

    TItemMerge big;
    TItemData huge = line("X", "x", "1");
    // Twice this amount exceeds the 64-bit range. The merge throws and leaves the stored amount as
    // it was, so the sum has to be checked before it is written.
    huge.Amount = Currency::fromScaled(INT64_MAX - 1);
    big.MergeItem(huge);
    EXPECT_THROW(big.MergeItem(huge), QmrError);
    EXPECT_EQ(big.Values().at(0).Amount, huge.Amount);
}

// The part after the colon is the size when it is a number; with no suffix, or with one like "x",
// the size is -1 and the code is still cut at the colon.
TEST(BillPreview, KeysBecomeCodeAndSize)
{
    const struct {
        const char *key, *code;
        int sped;
    } cases[] = {{"A01", "A01", -1}, {"A01:2", "A01", 2}, {"A01:x", "A01", -1}, {"D01:1", "D01", 1}};
    QList<TItemData> data;
    for (const auto &c : cases)
        data << line(c.key, "名", "1.5");
    const QList<TSelectedItem> sel = BillPreview::ToSelectedItems(data);
    ASSERT_EQ(sel.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].key);
        EXPECT_EQ(sel[i].Code, QString::fromLatin1(cases[i].code));
        EXPECT_EQ(sel[i].Sped, cases[i].sped);
        EXPECT_EQ(sel[i].Name, QStringLiteral("名"));
        EXPECT_EQ(sel[i].Amount, qty("1.5"));
    }
}

// Positions are trusted only if the counts and the codes in order agree. Otherwise each line looks
// for its full key, then for the first preview line with its code. In the fourth case A01 stands
// where D01 is expected, so both D01 sizes get the first D01 price, 1.00, and 4.00 goes unused.
TEST(BillPreview, PricesFindTheirLinesAlsoForSizedDishes)
{
    const QList<TItemData> bill = {line("D01:1", "米饭", "1"), line("D01:2", "米饭", "2"),
                                   line("A01", "红烧肉", "1")};
    // As many preview lines as bill lines, codes agreeing: by position, so
    // the two sizes of one dish keep their own prices.
    EXPECT_EQ(BillPreview::MatchPrices(
                  bill, {priced("D01", "1.00"), priced("D01", "4.00"), priced("A01", "18.00")}),
              (QStringList{"￥1.00", "￥4.00", "￥18.00"}));
    // Counts differ (the server merged or dropped lines): by full key, then by code.
    EXPECT_EQ(BillPreview::MatchPrices(bill, {priced("A01", "18.00"), priced("D01", "5.00")}),
              (QStringList{"￥5.00", "￥5.00", "￥18.00"}));
    // D01:2 finds its full key and takes 4.00, D01:1 falls back to the code D01 and takes 1.00,
    // and A01 has no match and shows a dash.
    EXPECT_EQ(BillPreview::MatchPrices(bill, {priced("D01:2", "4.00"), priced("D01", "1.00")}),
              (QStringList{"￥1.00", "￥4.00", "-"}));
    // Same count but a code out of place: no position matching.
    EXPECT_EQ(BillPreview::MatchPrices(
                  bill, {priced("A01", "18.00"), priced("D01", "1.00"), priced("D01", "4.00")}),
              (QStringList{"￥1.00", "￥1.00", "￥18.00"}));
    // The result has one entry for each bill line, even when the preview is empty.
    EXPECT_EQ(BillPreview::MatchPrices(bill, {}), (QStringList{"-", "-", "-"}));
    EXPECT_TRUE(BillPreview::MatchPrices({}, {}).isEmpty());
}
