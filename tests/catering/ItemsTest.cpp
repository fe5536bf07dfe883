/*
 * Covers the menu side of the catering module: sellable items, the archive, business modes, small
 * class order and the bill price preview. Most tests queue a one-shot answer on the fake server,
 * call a function and compare its result or the message of the QmrError it throws; with nothing
 * queued, the server answers from its sample menu. The bodies the server recorded show what was
 * really sent. Bill price tests follow a line from its key text through the request to the preview
 * read back, including what stays untouched when the reply is refused.
 */
#include "CateringFixture.h"

#include "catering/CateringItems.h"

namespace {

using cytest::messageOf;
using Items = CateringTest;

// An item is identified by code and size together, with -1 for a dish without sizes. The pointer
// leads into the caller's list and is valid only as long as that list; nullptr means no match, so
// tests assert on it before reading a field.
const TBusinessItem *findItem(const QList<TBusinessItem> &items, const QString &key, int sped)
{
    for (const TBusinessItem &i : items)
        if (i.Key == key && i.Sped == sped)
            return &i;
    return nullptr;
}

TSelectedItem line(const char *key, const char *name, const char *qty)
{
    TSelectedItem l;
    ParseSelectedItemKey(QString::fromUtf8(key), l);
    l.Name = QString::fromUtf8(name);
    // The parse result is dereferenced directly, so qty has to be a number Currency accepts.
    l.Amount = *Currency::parse(QString::fromLatin1(qty));
    return l;
}

TEST_F(Items, SellableItemsFromTheMenu)
{
    const QList<TBusinessItem> items = CYGetItemInfo();
    EXPECT_EQ(items.size(), 14); // twelve dishes, two of them in two sizes
    const TBusinessItem *pork = findItem(items, QStringLiteral("A001"), -1);
    ASSERT_TRUE(pork);
    EXPECT_EQ(pork->Name, QStringLiteral("红烧肉"));
    EXPECT_EQ(pork->PY, QStringLiteral("HSR")); // no "PY": initials of the name
    EXPECT_EQ(pork->SmallClass, QStringLiteral("热菜"));
    EXPECT_EQ(pork->Price, QStringLiteral("18.00"));
    EXPECT_EQ(pork->UnitName, QStringLiteral("份"));
    const TBusinessItem *chicken = findItem(items, QStringLiteral("A002"), -1);
    ASSERT_TRUE(chicken);
    EXPECT_EQ(chicken->PY, QStringLiteral("GBJD")); // "gbjd" upper-cased
    EXPECT_EQ(chicken->PromotePrice, QStringLiteral("12.00"));
    ASSERT_TRUE(findItem(items, QStringLiteral("D002"), -1));
    EXPECT_EQ(findItem(items, QStringLiteral("D002"), -1)->PY, QStringLiteral("A5TC"));
    const TBusinessItem *bigRice = findItem(items, QStringLiteral("D001"), 2);
    ASSERT_TRUE(bigRice);
    EXPECT_EQ(bigRice->Price, QStringLiteral("2.00"));
    EXPECT_TRUE(findItem(items, QStringLiteral("D001"), 1));
    // A dish sold in sizes is listed once per size and not a second time under -1.
    EXPECT_FALSE(findItem(items, QStringLiteral("D001"), -1));
}

TEST_F(Items, SellableItemsFromOddAnswers)
{
    // Member names match whatever their case ("Items", "ITEMCODE"), and values are converted: the
    // number 7 becomes the key "7", the text "2" the size 2. In the second entry "big" is no
    // number, so its size falls back to -1, and the absent name reads as empty.
    server.answerDataOnce(cypath::items,
                          Json{{"Items", Json::array({Json{{"ITEMCODE", 7},
                                                           {"itemSize", "2"},
                                                           {"itemName", "汤"},
                                                           {"itemPrice", 18.5},
                                                           {"py", "t"}},
                                                      Json{{"itemCode", "X"}, {"itemSize", "big"}}})}});
    const QList<TBusinessItem> items = CYGetItemInfo();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Key, QStringLiteral("7"));
    EXPECT_EQ(items[0].Sped, 2);
    // The price keeps the server's form; it is not padded to "18.50".
    EXPECT_EQ(items[0].Price, QStringLiteral("18.5"));
    EXPECT_EQ(items[0].PY, QStringLiteral("T"));
    EXPECT_EQ(items[1].Sped, -1);
    EXPECT_EQ(items[1].Name, QString());

    // A data object without items and a reply without any data end in the same message.
    server.answerDataOnce(cypath::items, Json::object());
    EXPECT_EQ(messageOf([] { CYGetItemInfo(); }), QStringLiteral("缺少data.items数据"));
    server.answerOnce(cypath::items, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_EQ(messageOf([] { CYGetItemInfo(); }), QStringLiteral("缺少data.items数据"));
}

TEST_F(Items, ArchiveWithAndWithoutPlan)
{
    const QList<TItemInfo> all = CYGetItemInfoNoFilter(QString());
    ASSERT_EQ(all.size(), 12);
    // Without a plan the request has no body at all. With one, a different path is called, and the
    // plan's text "2" travels as the JSON number 2 after a byte order mark.
    EXPECT_EQ(server.bodiesFor(cypath::archive).at(0), QByteArray());
    const TItemInfo &first = all[0];
    EXPECT_EQ(first.Key, QStringLiteral("A001"));
    EXPECT_EQ(first.Name, QStringLiteral("红烧肉"));
    EXPECT_EQ(first.BCCode, QStringLiteral("01"));
    EXPECT_EQ(first.BCName, QStringLiteral("中餐"));
    EXPECT_EQ(first.SCCode, QStringLiteral("0101"));
    EXPECT_EQ(first.SCName, QStringLiteral("热菜"));
    EXPECT_EQ(first.BrandCode, QStringLiteral("B01"));
    EXPECT_EQ(first.BrandName, QStringLiteral("自营"));
    EXPECT_EQ(first.PY, QStringLiteral("HSR"));
    EXPECT_EQ(first.IMP_ImgCount, 0);
    EXPECT_FALSE(first.IMP_Active);

    const QList<TItemInfo> evening = CYGetItemInfoNoFilter(QStringLiteral("2"));
    EXPECT_EQ(evening.size(), 10); // A03 and D02 are lunch only
    EXPECT_EQ(server.bodiesFor(cypath::archivePlan).at(0), withBom("{\n  \"planId\": 2\n}"));
}

TEST_F(Items, ArchiveRefusesBadInput)
{
    EXPECT_EQ(messageOf([] { CYGetItemInfoNoFilter(QStringLiteral("2x")); }),
              QStringLiteral("无效的方案ID[2x]"));
    // The plan ID is checked before anything is sent. This count also relies on the fixture's
    // set-up making no request and on the check coming first in the test.
    EXPECT_EQ(server.http().requestCount(), 0u);

    // Entries are read by position; a short one is refused, never read past.
    server.answerDataOnce(cypath::archive, Json::array({Json::array({0, "A", "n", 0, 1, 2, 3, 4, 5, 6}),
                                                        Json::array({0, "B", "n", 0, 1, 2, 3, 4, 5})}));
    // The first entry has ten elements and passes, the second only nine. The message counts
    // entries from one, so the short one is number 2.
    const QString error = messageOf([] { CYGetItemInfoNoFilter(QString()); });
    EXPECT_TRUE(error.contains(QStringLiteral("第2项"))) << error.toStdString();
    server.answerDataOnce(cypath::archive, Json::array({"not an entry"}));
    EXPECT_NE(messageOf([] { CYGetItemInfoNoFilter(QString()); }), QStringLiteral("<no error>"));
    server.answerOnce(cypath::archive, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_EQ(messageOf([] { CYGetItemInfoNoFilter(QString()); }), QStringLiteral("缺少data数据"));

    // Numbers in entries read as their text.
    server.answerDataOnce(cypath::archive, Json::array({Json::array({0, 1001, "n", 0, 1, 2, 3, 4, 5, 6})}));
    // The key sits at index 1 of an entry, here the number 1001.
    EXPECT_EQ(CYGetItemInfoNoFilter(QString()).at(0).Key, QStringLiteral("1001"));
}

TEST_F(Items, BusinessModes)
{
    const QList<TBusinessMode> modes = CYGetBusinessModes();
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[1].ID, QStringLiteral("2"));
    EXPECT_EQ(modes[1].Code, QStringLiteral("BM02"));
    EXPECT_EQ(modes[1].Name, QStringLiteral("晚市"));
    server.answerOnce(cypath::modes, ScriptedAnswer::json(R"({"code":1})"));
    // The wording differs from the archive's message for the same reply, so each function's text
    // is pinned separately.
    EXPECT_EQ(messageOf([] { CYGetBusinessModes(); }), QStringLiteral("缺少data"));
}

TEST_F(Items, SmallClassesFollowTheServersOrder)
{
    // A failed fetch is swallowed: the names keep their order and no error reaches the caller. The
    // failure is not remembered either, so the next sort asks the server again.
    server.answerFailureOnce(cypath::smallClass, 0, QStringLiteral("忙"));
    QStringList names{QStringLiteral("凉菜"), QStringLiteral("汤"), QStringLiteral("热菜")};
    SortSmallClass(names); // no list: the order stays
    EXPECT_EQ(names, (QStringList{QStringLiteral("凉菜"), QStringLiteral("汤"), QStringLiteral("热菜")}));

    server.answerDataOnce(cypath::smallClass, Json::array({Json{{"id", 1}, {"name", "热菜"}},
                                                           Json{{"id", 2}, {"name", "凉菜"}}}));
    SortSmallClass(names);
    // 汤 is not in the server's list, so it goes behind the names that are.
    EXPECT_EQ(names, (QStringList{QStringLiteral("热菜"), QStringLiteral("凉菜"), QStringLiteral("汤")}));
    // The same list also ranks by id: "1" and "2" are found, "x" is not and goes last.
    QStringList ids{QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("1")};
    SortSmallClass(ids);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x")}));
    // One request failed and one succeeded; the third sort was served from the kept list.
    EXPECT_EQ(requestsTo(cypath::smallClass), 2u); // the list is kept after the first success

    CYFinalize(); // the order goes with the module
    // The list fetched above would have put 热菜 first, so an unchanged order shows it is no longer
    // used. TearDown finalizes once more, which the module has to tolerate.
    QStringList untouched{QStringLiteral("凉菜"), QStringLiteral("热菜")};
    EXPECT_NO_THROW(SortSmallClass(untouched));
    EXPECT_EQ(untouched, (QStringList{QStringLiteral("凉菜"), QStringLiteral("热菜")}));
}

TEST(SelectedItemKey, Parses)
{
    // Only a single number after the colon gives a size. Text, nothing, or a second colon as in
    // "A:1:2" gives -1, and the code is still cut at the first colon. An empty code is accepted.
    struct Case {
        const char *key;
        const char *code;
        int sped;
    } cases[] = {{"A01:2", "A01", 2}, {"A01", "A01", -1}, {"A01:x", "A01", -1}, {"A01:", "A01", -1},
                 {":3", "", 3},       {"A:1:2", "A", -1}, {"", "", -1}};
    for (const auto &c : cases) {
        TSelectedItem l;
        // A value no case expects, so a parser that left Sped alone for a key without a size would
        // be caught.
        l.Sped = 99;
        ParseSelectedItemKey(QString::fromLatin1(c.key), l);
        EXPECT_EQ(l.Code, QString::fromLatin1(c.code)) << c.key;
        EXPECT_EQ(l.Sped, c.sped) << c.key;
    }
}

TEST(BillPriceRequest, BodyShapes)
{
    const QList<TSelectedItem> lines{line("A01", "红烧肉", "1.5"), line("D01:2", "米饭", "2")};
    // A discount of 85 is sent as type 4 with its scale, while 100 and 255 below give type 0 and
    // no scale member. Quantities are JSON numbers in shortest form (2, not 2.0000), and a line
    // without a size sends -1.
    EXPECT_EQ(qjson::dumpCompact(CYBillPriceRequest(lines, 85)),
              QByteArray(R"({"items":[{"itemCode":"A01","itemName":"红烧肉","itemQty":1.5,"itemSizeId":-1},)"
                         R"({"itemCode":"D01","itemName":"米饭","itemQty":2,"itemSizeId":2}],)"
                         R"("discParams":{"discType":4,"discScale":85}})"));
    EXPECT_EQ(qjson::dumpCompact(CYBillPriceRequest({}, 100)),
              QByteArray(R"({"items":[],"discParams":{"discType":0}})"));
    EXPECT_EQ(qjson::dumpCompact(CYBillPriceRequest({}, 255)["discParams"]), QByteArray(R"({"discType":0})"));
    // The smallest quantity tried must appear as a plain decimal, neither rounded to 0 nor written
    // with an exponent.
    EXPECT_EQ(qjson::dumpCompact(CYBillPriceRequest({line("A", "", "0.0001")}, 0)["items"][0]["itemQty"]),
              QByteArray("0.0001"));
}

TEST_F(Items, BillPriceSendsTheBodyAndReadsRealTotals)
{
    const QList<TSelectedItem> lines{line("A001", "红烧肉", "2"), line("A002", "宫保鸡丁", "1"),
                                     line("D001:2", "米饭", "1.5")};
    TPreviewItems preview;
    CYGetBillPrice(lines, 85, preview);

    // Compared as text, not as parsed JSON, so member order, the two-space indent and the leading
    // byte order mark are all fixed by this check.
    EXPECT_EQ(
        server.bodiesFor(cypath::billPrice).at(0),
        withBom(
            "{\n  \"items\": [\n"
            "    {\n      \"itemCode\": \"A001\",\n      \"itemName\": \"红烧肉\",\n      \"itemQty\": 2,\n"
            "      \"itemSizeId\": -1\n    },\n"
            "    {\n      \"itemCode\": \"A002\",\n      \"itemName\": \"宫保鸡丁\",\n      \"itemQty\": 1,\n"
            "      \"itemSizeId\": -1\n    },\n"
            "    {\n      \"itemCode\": \"D001\",\n      \"itemName\": \"米饭\",\n      \"itemQty\": 1.5,\n"
            "      \"itemSizeId\": 2\n    }\n  ],\n"
            "  \"discParams\": {\n    \"discType\": 4,\n    \"discScale\": 85\n  }\n}"));

    // 36 + 15 + 3 = 54; the chicken's promotion takes 3; 15% off the rest
    // (5.40 + 1.80 + 0.45) leaves 43.35, and the shop wipes 0.05.
    EXPECT_EQ(preview.OrigSubTotal, QStringLiteral("54.00"));
    EXPECT_EQ(preview.PromotePriceToTal, QStringLiteral("3.00"));
    EXPECT_EQ(preview.WipeMoney, QStringLiteral("0.05"));
    EXPECT_EQ(preview.lastTotal, QStringLiteral("43.30"));
    // Everything taken off the original sum: 3.00 promotion + 7.65 discount + 0.05 wiped = 10.70,
    // which is also 54.00 - 43.30.
    EXPECT_EQ(preview.DiscMoneyTotal, QStringLiteral("10.70"));
    EXPECT_EQ(preview.MemPriceToTal, QStringLiteral("48.25"));
    ASSERT_EQ(preview.Items.size(), 3);
    EXPECT_EQ(preview.Items[1].Key, QStringLiteral("A002"));
    EXPECT_EQ(preview.Items[1].OrigSubTotal, QStringLiteral("15.00"));
    // The line's promotion and its share of the discount together: 15.00 - 12.00 = 3.00, plus 15%
    // of 12.00 = 1.80, gives 4.80.
    EXPECT_EQ(preview.Items[1].Discount, QStringLiteral("4.80"));
    EXPECT_EQ(preview.Items[2].Discount, QStringLiteral("0.45"));
    EXPECT_FALSE(preview.IsEmpty());
    // The context is the whole "data", compact, for the settlement.
    const Json context = qjson::parse(preview.Context);
    // The expected value comes from running the fake server's own pricing over the recorded body.
    // Comparing parsed JSON ignores layout, so compactness gets its own check on the next line.
    EXPECT_EQ(context, server.priceBill(qjson::parse(server.bodiesFor(cypath::billPrice).at(0))));
    EXPECT_FALSE(preview.Context.contains(QLatin1Char('\n')));

    TPreviewItems plain;
    CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, plain);
    EXPECT_EQ(plain.lastTotal, QStringLiteral("18.00"));
    EXPECT_EQ(plain.DiscMoneyTotal, QStringLiteral("0.00"));
}

TEST_F(Items, FailedBillPriceLeavesTheCallersRecordAlone)
{
    TPreviewItems preview;
    preview.lastTotal = QStringLiteral("9.99");
    preview.Context = QStringLiteral("{\"old\":1}");
    preview.Items.append(TPreviewItem{QStringLiteral("K"), QStringLiteral("1"), QStringLiteral("0")});
    // OrigSubTotal was never set, so requiring it to stay empty also catches a reply that was
    // written in part.
    const auto unchanged = [&preview] {
        return preview.lastTotal == QStringLiteral("9.99") &&
               preview.Context == QStringLiteral("{\"old\":1}") && preview.Items.size() == 1 &&
               preview.OrigSubTotal.isEmpty();
    };

    // This reply has a usable lastTotal but no items. If fields were stored as they are read, 9.99
    // would already be 1.00 when the error is thrown.
    server.answerDataOnce(cypath::billPrice, Json{{"lastTotal", "1.00"}});
    EXPECT_EQ(messageOf([&] { CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview); }),
              QStringLiteral("缺少items数据"));
    EXPECT_TRUE(unchanged());
    server.answerOnce(cypath::billPrice, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_EQ(messageOf([&] { CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview); }),
              QStringLiteral("缺少data数据"));
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(messageOf([&] { CYGetBillPrice({line("ZZZ", "?", "1")}, 100, preview); }),
              QStringLiteral("品项不存在[ZZZ]"));
    EXPECT_TRUE(unchanged());

    // Totals the server leaves out stay empty, not "0".
    server.answerDataOnce(cypath::billPrice, Json{{"origSubTotal", 5}, {"items", Json::array()}});
    CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview);
    EXPECT_EQ(preview.OrigSubTotal, QStringLiteral("5"));
    // A successful call replaces the old record entirely: 9.99 does not survive although the reply
    // has no lastTotal.
    EXPECT_EQ(preview.lastTotal, QString());
    // Emptiness depends on the lines, not the totals; OrigSubTotal is "5" here.
    EXPECT_TRUE(preview.IsEmpty());
}

// Money the preview shows and the payment charges: a plain decimal or none.
TEST_F(Items, PreviewMoneyThatIsNoPlainDecimalRefusesThePreview)
{
    // Each refused case puts one bad value into an otherwise accepted reply, and the error quotes
    // it as the server wrote it, so 1e20 is not spelled out. Signs, exponents, spaces, a trailing
    // point, booleans, objects and overlong digits are all refused. The last case shows that
    // numbers, quoted decimals and null may be mixed.
    struct Case {
        QByteArray members; // of "data", before its "items"
        QByteArray item;    // the one line
        QString error;      // empty: accepted
    } cases[] = {
        {R"("lastTotal":"12.3.4")", "{}", QStringLiteral("无效的金额[12.3.4]")},
        {R"("lastTotal":1e20)", "{}", QStringLiteral("无效的金额[1e20]")},
        {R"("lastTotal":"-0.0001")", "{}", QStringLiteral("无效的金额[-0.0001]")},
        {R"("origSubTotal":"abc")", "{}", QStringLiteral("无效的金额[abc]")},
        {R"("wipeMoney":true)", "{}", QStringLiteral("无效的金额[true]")},
        {R"("discMoneyTotal":123456789012345678901234567890)", "{}",
         QStringLiteral("无效的金额[123456789012345678901234567890]")},
        {R"("memPriceToTal":" 1.00")", "{}", QStringLiteral("无效的金额[ 1.00]")},
        {R"("promotePriceToTal":"1.")", "{}", QStringLiteral("无效的金额[1.]")},
        {R"("lastTotal":{"v":1})", "{}", QStringLiteral("无效的金额[{\"v\":1}]")},
        {R"("lastTotal":"1.00")", R"({"itemCode":"A001","discMoney":"x"})", QStringLiteral("无效的金额[x]")},
        {R"("lastTotal":"1.00")", R"({"itemCode":"A001","origSubTotal":-1})",
         QStringLiteral("无效的金额[-1]")},
        {R"("lastTotal":12.30,"wipeMoney":"0","origSubTotal":null)",
         R"({"origSubTotal":0.05,"discMoney":"0.00"})", QString()},
    };
    for (const Case &c : cases) {
        // The reply is joined as raw text because building it from Json values could rewrite
        // literals such as 12.30 or 1e20 before they reach the reader.
        server.answerOnce(cypath::billPrice, ScriptedAnswer::json("{\"code\":1,\"data\":{" + c.members +
                                                                  ",\"items\":[" + c.item + "]}}"));
        TPreviewItems preview;
        const QString error = messageOf([&] { CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview); });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error) << c.members.constData();
    }
    // What was accepted keeps the server's own literals.
    TPreviewItems preview;
    server.answerOnce(
        cypath::billPrice,
        ScriptedAnswer::json(R"({"code":1,"data":{"lastTotal":12.30,"items":[{"origSubTotal":0.050}]}})"));
    CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview);
    // Read through a double, this would come back as 12.3 and the line's sum as 0.05.
    EXPECT_EQ(preview.lastTotal, QStringLiteral("12.30"));
    EXPECT_EQ(preview.Items.at(0).OrigSubTotal, QStringLiteral("0.050"));
    EXPECT_EQ(preview.OrigSubTotal, QString());
}

TEST_F(Items, PreviewWithMoreLinesThanTheCapIsRefused)
{
    // The repeated part alone fills the cap; the closing "{}" adds the one element too many,
    // making this the smallest array that is refused.
    server.answerOnce(cypath::billPrice,
                      ScriptedAnswer::json(R"({"code":1,"data":{"items":[)" +
                                           QByteArray("{},").repeated(int(qjson::MaxRecordElements)) +
                                           "{}]}}"));
    TPreviewItems preview;
    EXPECT_EQ(messageOf([&] { CYGetBillPrice({line("A001", "红烧肉", "1")}, 100, preview); }),
              QStringLiteral("JSON数组元素超过10000个"));
}

} // namespace
