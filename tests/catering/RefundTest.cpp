/*
 * Tests the closed-account list, the bill detail and the scrapping of bills against a fake
 * catering server. A test either queues a one-time answer for a path and checks how it is read, or
 * settles bills through the fake, so that later queries and scraps work on bills the fake really
 * holds. The calls under test hand back records of texts or raise an error whose message is
 * compared, and the fake's recorded bodies show what was sent. An answer has to be queued before
 * the call that is to receive it, and the device ID that goes into the requests lives in shared
 * settings, set before and cleared after the test.
 */
#include "CateringFixture.h"

#include "catering/CYRefund.h"
#include "catering/CYSettle.h"
#include "catering/CateringItems.h"

namespace {

using cytest::messageOf;
// These paths are used both to queue answers and to look up recorded bodies, so they have to equal
// the paths the client posts to.
const QByteArray kClosed = "/zq8/canyin/aiidentify/aibill/getaiclosedaccountview";
const QByteArray kDetail = "/zq8/canyin/aiidentify/aibill/getaibilldeatil";
const QByteArray kScrap = "/zq8/canyin/aiidentify/aibill/aiscraporder";

// An answer as the catering server writes it: every member of a bill, of a
// line and of a payment way, some of them as JSON numbers.
const char *kRealisticData = R"json({
 "tsList": [{
  "pointName": "一楼自助餐厅", "settleTime": "2025-03-01 12:05:31", "wipeMoney": "0.05",
  "modifierName": "张敏", "presentMoney": "0.00", "pointId": 501, "promoteMoney": "3.00",
  "incomeTotal": "30.55", "invoiceMoney": "0.00", "origMoney": "33.60", "posName": "自助收银1号",
  "posId": "3001", "discFixMoney": "0.00", "modifyTime": "2025-03-01 12:05:31", "lastTotal": "30.55",
  "tearingInvoiceMoney": "0.00", "bsId": 90017, "memberMoney": "0.00", "discMoney": "3.05",
  "discTotal": "3.05", "shiftName": "午班", "orderType": 1, "isTourGuidesCommission": false,
  "isGiveInvoice": "0", "pointCode": "P01", "tsId": 70017, "bsCode": "BS90017",
  "tsCode": "202503010017", "origTotal": "33.60", "orderCode": "017"
 }],
 "scList": [{
  "costPrice": "6.20", "lastQty": 2, "member_price": "14.00", "smallClassCode": "0101",
  "wipeMoney": "0.00", "enableHalf": "0", "origSubtotal": "30.00", "isBuffet": "0",
  "lastSubtotal": "24.00", "bigClassId": "01", "tempItemName": "临时菜", "pkgRaisePrice": "0.00",
  "serveWayName": "堂食", "discType": 0, "confirmWeighType": "0", "pinyin": "gbjd", "priceType": "1",
  "lastPrice": "12.00", "saleTypeId": "1", "code": "A002", "itemSizeName": "大份", "discFlg": "1",
  "price": "15.00", "smallClassId": "11", "classCode": "0101", "salePrice": "15.00", "unitId": "3",
  "itemSizeId": -1, "scaleFlg": "0", "isExchange": "0", "discScale": 100, "presentMoney": "0.00",
  "isAdvanceWeighing": "0", "busiType": "1", "realScId": 50033, "stdPrice": "15.00",
  "hastenTimes": 0, "isChangePrice": "0", "name": "宫保鸡丁", "scId": 50033, "pkgFlg": "0",
  "pkgType": "0", "origMakeFee": "0.00", "bsId": 90017, "promotePrice": "12.00", "oldPrice": "15.00",
  "itemName": "宫保鸡丁(大份)", "discMoney": "6.00", "isTeamSc": "0", "itemType": "1",
  "smallClassName": "热菜", "serveWayId": "2", "orderTime": "2025-03-01 12:05:02",
  "discountGiveItemFlg": "0", "exchangeType": "0", "itemId": "10002", "lastItemPrice": "12.00",
  "ssId": "8", "isKaijing": "0", "lastMakeFee": "0.00", "unitName": "份", "newDiscFlg": "0",
  "exchangeMode": "0", "auxiliaryUnitQty": 0.5, "auxiliaryUnitName": "斤"
 }],
 "payWayInfo": [{
  "id": 700171, "isEnableFulloffRule": true, "payMoney": "30.55", "sortOrder": 1, "exchangeRate": "1.0000",
  "foreignCurrencyMoney": "0.00", "isEnableTicketClass": "0", "paywayTypeId": "2", "code": "02",
  "payWayName": "微信支付", "pwDetailId": "700171", "paywayId": "2"
 }]
})json";

// Gives the tests a known device ID, which the requests carry as "equipCode", and helpers that
// produce a paid bill.
class Refund : public CateringTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the device ID is set and cleared within
        // its lifetime.
        CateringTest::SetUp();
        Settings::Update([](TSetting &s) { s.DeviceID = QStringLiteral("EQ01"); }, false);
        // The probe has run before a test body starts; the token test drops its result again with
        // CYResetTokenSupport.
        CYProbeAITokenId();
    }
    void TearDown() override
    {
        // Settings are shared by the whole process: an ID left here would show up in the requests
        // of later tests.
        Settings::Update([](TSetting &s) { s.DeviceID.clear(); }, false);
        CateringTest::TearDown();
    }

    // Settles one bill through the fake server and waits until it is paid;
    // gives the bill's tsId.
    QString settleBill(const QString &payCode, const QList<TSelectedItem> &lines)
    {
        // The preview has to come first, because its Context is what the settle call is given.
        TPreviewItems preview;
        CYGetBillPrice(lines, 100, preview);
        const TBillSettleResult r = CYBillSettle(payCode, preview.Context, 0);
        TPaidInfo info;
        // The loop condition does the work: it asks at most ten times and stops at the first true.
        // A bill that never gets paid therefore fails the check below instead of hanging the test.
        for (int i = 0; i < 10 && !CYCheckSettleStatus(r.BSID, info); ++i) {
        }
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(info.Status, TPaidInfo::StatusPaid);
        // The newest settlement is taken to be this bill's, which holds as long as bills are
        // settled one after the other. The ID becomes text because the refund calls take it that
        // way.
        return QString::number(server.pay().settlements().back().tsId);
    }

    // The quantity must be text that Currency::parse accepts, because its result is dereferenced
    // at once.
    static TSelectedItem line(const char *code, int32_t size, const char *qty)
    {
        return TSelectedItem{QString::fromLatin1(code), QString(), size,
                             *Currency::parse(QString::fromLatin1(qty))};
    }
};

TEST_F(Refund, RecordsKeepEveryMemberAsTheServersText)
{
    server.answerDataOnce(kClosed, qjson::parse(QByteArray(kRealisticData)));
    const TAIClosedAccount a = CYGetAIClosedAccountView();
    // The sizes are asserted, not just expected: the code below indexes element 0 of these lists.
    ASSERT_EQ(a.tsList.size(), 1);
    ASSERT_EQ(a.scList.size(), 1);
    ASSERT_EQ(a.pwList.size(), 1);

    // Every field is read from its own member: none is left empty.
    const TTsItem &ts = a.tsList[0];
    // The count guards the loop below, which would not notice a field that had dropped out of the
    // table. The sample has the same 30 members, so a new field needs a value there too.
    ASSERT_EQ(TTsItem::Fields().size(), 30);
    // Each table row holds a pointer to member, so this reads exactly the field that the row
    // describes, and the row's name tells which one failed.
    for (const auto &f : TTsItem::Fields())
        EXPECT_FALSE((ts.*(f.member)).isEmpty()) << f.name;
    const TScItem &sc = a.scList[0];
    ASSERT_EQ(TScItem::Fields().size(), 65);
    for (const auto &f : TScItem::Fields())
        EXPECT_FALSE((sc.*(f.member)).isEmpty()) << f.name;

    // The loops above cannot see two fields swapped, so some values are compared exactly. JSON
    // numbers and booleans must arrive as their own text: 70017 as "70017", 0.5 as "0.5", false as
    // "false".
    EXPECT_EQ(ts.tsId, QStringLiteral("70017"));
    EXPECT_EQ(ts.tsCode, QStringLiteral("202503010017"));
    EXPECT_EQ(ts.orderCode, QStringLiteral("017"));
    EXPECT_EQ(ts.pointId, QStringLiteral("501"));
    EXPECT_EQ(ts.isTourGuidesCommission, QStringLiteral("false"));
    EXPECT_EQ(ts.discTotal, QStringLiteral("3.05"));
    EXPECT_EQ(sc.lastQty, QStringLiteral("2"));
    EXPECT_EQ(sc.auxiliaryUnitQty, QStringLiteral("0.5"));
    EXPECT_EQ(sc.member_price, QStringLiteral("14.00"));
    EXPECT_EQ(sc.itemSizeId, QStringLiteral("-1"));
    EXPECT_EQ(sc.name, QStringLiteral("宫保鸡丁"));
    EXPECT_EQ(sc.lastSubtotal, QStringLiteral("24.00"));
    const TPayWayInfo &pw = a.pwList[0];
    // This field is a real bool, unlike isTourGuidesCommission above, which keeps the text
    // "false".
    EXPECT_TRUE(pw.isEnableFulloffRule);
    EXPECT_EQ(pw.id, QStringLiteral("700171"));
    EXPECT_EQ(pw.sortOrder, QStringLiteral("1"));
    EXPECT_EQ(pw.payWayName, QStringLiteral("微信支付"));
    EXPECT_EQ(pw.paywayId, QStringLiteral("2"));

    // Members missing from an element give empty texts; a list element that is no object too.
    const TScItem empty = CYReadScItem(Json::array({1}));
    EXPECT_TRUE(empty.name.isEmpty());
    // With the member missing, the flag falls back to false and nothing is raised.
    EXPECT_FALSE(CYReadPayWayInfo(Json::object()).isEnableFulloffRule);
}

// The first two bodies are compared byte for byte, which pins the byte order mark, the indentation
// and the order of the members.
TEST_F(Refund, ClosedAccountBody)
{
    CYGetAIClosedAccountView();
    CYGetAIClosedAccountView(QStringLiteral("017"));
    // Typed text reaches the body only through the JSON writer.
    CYGetAIClosedAccountView(QStringLiteral("01\"7\\"));
    const auto bodies = server.bodiesFor(kClosed);
    ASSERT_EQ(bodies.size(), 3u);
    // Without a search text the member is left out altogether, not sent as an empty string.
    EXPECT_EQ(bodies[0], withBom("{\n  \"equipCode\": \"EQ01\"\n}"));
    EXPECT_EQ(bodies[1], withBom("{\n  \"equipCode\": \"EQ01\",\n  \"tsCodeOrOrderCode\": \"017\"\n}"));
    // Parsing the body back shows that the quote and the backslash were escaped: unescaped, the
    // quote would end the string after 01.
    EXPECT_EQ(qjson::getString(qjson::parse(bodies[2]), "tsCodeOrOrderCode"), QStringLiteral("01\"7\\"));
}

// The closed-account view needs three lists and the detail only two; if one of them is missing,
// the others are dropped as well.
TEST_F(Refund, ListsAreFilledOnlyWhenAllArePresent)
{
    const Json full = qjson::parse(QByteArray(kRealisticData));
    for (const char *missing : {"payWayInfo", "scList", "tsList"}) {
        Json data = full;
        data.erase(missing);
        server.answerDataOnce(kClosed, data);
        const TAIClosedAccount a = CYGetAIClosedAccountView();
        // The two lists that did arrive must be empty too. Without payWayInfo, for example, the
        // bill and its line are in the answer but are not handed on.
        EXPECT_TRUE(a.tsList.isEmpty() && a.scList.isEmpty() && a.pwList.isEmpty()) << missing;
    }
    // Success without any "data" counts as nothing to show, while a failure code raises the
    // server's message.
    server.answerOnce(kClosed, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_TRUE(CYGetAIClosedAccountView().tsList.isEmpty());
    server.answerFailureOnce(kClosed, 0, QStringLiteral("查询失败"));
    EXPECT_EQ(messageOf([] { CYGetAIClosedAccountView(); }), QStringLiteral("查询失败"));

    Json detail = full;
    // A detail answer needs no tsList, so taking it out must not empty the other two lists.
    detail.erase("tsList");
    server.answerDataOnce(kDetail, detail);
    const TAIBillDeatil d = CYGetAIBillDeatil(QStringLiteral("70017"));
    EXPECT_EQ(d.scList.size(), 1);
    EXPECT_EQ(d.pwList.size(), 1);
    // Now a list that the detail does need is gone, and scList is emptied along with it.
    detail.erase("payWayInfo");
    server.answerDataOnce(kDetail, detail);
    EXPECT_TRUE(CYGetAIBillDeatil(QStringLiteral("70017")).scList.isEmpty());
}

// A list that is there but broken is an error: read as "no bills", the
// screen would hide bills that exist.
TEST_F(Refund, BrokenListsAreErrorsNotEmptyLists)
{
    const Json full = qjson::parse(QByteArray(kRealisticData));
    // Each row replaces one member of a good answer. The text "[]" is still no array, and
    // positions in the messages count from one: "70018" has index 1 and is reported as item 2.
    struct Case {
        const char *member;
        Json value;
        QString error;
    } cases[] = {
        {"scList", Json("[]"), QStringLiteral("数据格式错误[scList不是数组]")},
        {"tsList", Json::object(), QStringLiteral("数据格式错误[tsList不是数组]")},
        {"payWayInfo", Json(3), QStringLiteral("数据格式错误[payWayInfo不是数组]")},
        {"tsList", Json::array({full["tsList"][0], "70018"}),
         QStringLiteral("数据格式错误[tsList第2项不是对象]")},
        {"scList", Json::array({Json::array()}), QStringLiteral("数据格式错误[scList第1项不是对象]")},
    };
    for (const Case &c : cases) {
        Json data = full;
        data[c.member] = c.value;
        server.answerDataOnce(kClosed, data);
        EXPECT_EQ(messageOf([] { CYGetAIClosedAccountView(); }), c.error) << c.member;
        // The detail does not read tsList, so only the rows for the two lists it shares are run
        // against it.
        if (QLatin1String(c.member) != QLatin1String("tsList")) {
            server.answerDataOnce(kDetail, data);
            EXPECT_EQ(messageOf([] { CYGetAIBillDeatil(QStringLiteral("70017")); }), c.error) << c.member;
        }
    }
    // Missing lists still mean "nothing to show", and null is missing.
    Json data = full;
    data["scList"] = nullptr;
    server.answerDataOnce(kClosed, data);
    EXPECT_TRUE(CYGetAIClosedAccountView().tsList.isEmpty());
}

// Each bill becomes a record of some thirty texts: a list longer than the cap
// is refused while the text is scanned, before a node is built for it.
TEST_F(Refund, ListsLongerThanTheCapAreRefused)
{
    // The closing "{}" adds one element to the repeated ones, so this is the shortest list over
    // the cap: 10000 + 1 = 10001.
    const QByteArray many = QByteArray("{},").repeated(int(qjson::MaxRecordElements)) + "{}";
    for (const QByteArray &path : {kClosed, kDetail}) {
        server.answerOnce(path,
                          ScriptedAnswer::json(R"({"code":1,"data":{"payWayInfo":[],"tsList":[],"scList":[)" +
                                               many + "]}}"));
        // Both calls have to refuse the list with the same text, so the path alone decides which
        // one is made.
        const QString error = messageOf([&] {
            if (path == kClosed)
                CYGetAIClosedAccountView();
            else
                CYGetAIBillDeatil(QStringLiteral("1"));
        });
        EXPECT_EQ(error, QStringLiteral("JSON数组元素超过10000个")) << path.constData();
    }
    // The cap itself is still read.
    server.answerOnce(kClosed, ScriptedAnswer::json(
                                   R"({"code":1,"data":{"payWayInfo":[],"tsList":[],"scList":[)" +
                                   QByteArray("{},").repeated(int(qjson::MaxRecordElements) - 1) + "{}]}}"));
    // One repeat fewer plus the closing "{}" gives exactly the cap: 9999 + 1 = 10000.
    EXPECT_EQ(CYGetAIClosedAccountView().scList.size(), qsizetype(qjson::MaxRecordElements));
}

// 1.5 MB of empty bills once took 3.4 GB: now the text is refused while it
// is scanned, and the request costs about eight times the text: the client's
// buffer, the masked copy for the log in UTF-16, the copies this fixture keeps
// of the log lines and the fake's own.
TEST_F(Refund, BillsPastTheCapCostAboutTheirText)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep memory of their own";
#endif
    // 500001 objects of two characters, with commas between them, make about 1.5 MB of text.
    const QByteArray answer = R"({"code":1,"data":{"scList":[],"payWayInfo":[],"tsList":[)" +
                              QByteArray("{},").repeated(500000) + "{}]}}";
    server.answerOnce(kClosed, ScriptedAnswer::json(answer));
    // Measuring starts after the answer is built and queued, so that building it is not charged to
    // the request.
    const testsupport::PeakMemory peak;
    EXPECT_EQ(messageOf([] { CYGetAIClosedAccountView(); }), QStringLiteral("JSON数组元素超过10000个"));
    const long grownKb = peak.growthKb();
    // A negative growth means there was no reading. It has to end the test here, because it would
    // pass the upper limit below.
    ASSERT_GE(grownKb, 0) << "no high-water mark to read";
    // The limit is twelve times the text plus 1 MiB: 12 * 1500061 / 1024 + 1024 = 18602 KiB, which
    // leaves room above the usual factor of eight.
    EXPECT_LE(grownKb, 12 * answer.size() / 1024 + 1024) << answer.size() / 1024 << " KiB of text";
}

TEST_F(Refund, AnswerOverTheCapIsRefused)
{
    ScriptedAnswer huge = ScriptedAnswer::json("{\"code\":1,\"data\":{}}");
    // Just one byte over the cap, and only declared: the real text is tiny and valid, so the
    // refusal has to come from the length announced.
    huge.declaredLength = CYMaxAnswerBytes + 1;
    huge.stallAfterBytes = 0;
    server.answerOnce(kClosed, huge);
    EXPECT_TRUE(messageOf([] { CYGetAIClosedAccountView(); }).startsWith(QStringLiteral("应答过大")));
}

// The same tsId travels in two forms: the detail body holds it without quotes, the scrap body as a
// string.
TEST_F(Refund, DetailSendsTheIdAsANumberAndScrapAsAString)
{
    const QString tsId = settleBill(QStringLiteral("134567890123456789"), {line("A001", -1, "1")});
    const TAIBillDeatil d = CYGetAIBillDeatil(tsId);
    EXPECT_EQ(server.bodiesFor(kDetail).at(0),
              withBom(QStringLiteral("{\n  \"tsId\": %1\n}").arg(tsId).toUtf8()));
    ASSERT_EQ(d.scList.size(), 1);
    EXPECT_EQ(d.scList[0].code, QStringLiteral("A001"));
    EXPECT_EQ(d.scList[0].lastQty, QStringLiteral("1"));
    ASSERT_EQ(d.pwList.size(), 1);
    EXPECT_EQ(d.pwList[0].payWayName, QStringLiteral("微信支付"));

    const TAIScrapOrderReturn r = CYAIScrapOrder(tsId);
    EXPECT_FALSE(r.isHaveCashPayWay);
    EXPECT_EQ(r.bsId, QString::number(server.pay().bills().at(0).bsId));
    EXPECT_EQ(r.pointId, QStringLiteral("501"));
    const Json sent = qjson::parse(server.bodiesFor(kScrap).at(0));
    // Json keeps members in the order they were written, so walking it gives the order on the
    // wire. Comparing whole objects would not say which member came first.
    std::vector<std::string> order;
    for (auto it = sent.begin(); it != sent.end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"equipCode", "tsId", "tokenId"}));
    // Comparing with a string also checks the type: a JSON number would not be equal.
    EXPECT_EQ(sent["tsId"], qjson::toStd(tsId));
    EXPECT_EQ(sent["equipCode"], "EQ01");
    EXPECT_TRUE(server.pay().bills().at(0).scrapped);

    // An ID that is sent as a bare number must be one. This text is refused before a request goes
    // out, so the count below stays at the one earlier call.
    EXPECT_EQ(messageOf([] { CYGetAIBillDeatil(QStringLiteral("7001x")); }),
              QStringLiteral("无效的账单ID[7001x]"));
    EXPECT_EQ(server.bodiesFor(kDetail).size(), 1u);
}

TEST_F(Refund, SettledBillsCanBeFoundAndScrappedOnce)
{
    // This is the bill with cash in it: scrapping it further down reports isHaveCashPayWay.
    settleBill(QStringLiteral("FC#01#50.00/30.60/19.40"),
               {line("A001", -1, "1"), line("D001", 2, "1"), line("A002", -1, "1")});
    settleBill(QStringLiteral("8800000001"), {line("C001", -1, "2")});
    TAIClosedAccount all = CYGetAIClosedAccountView();
    ASSERT_EQ(all.tsList.size(), 2);
    // The first bill has three lines and the second one, and each bill was paid in one way: 3 + 1
    // = 4 lines and 2 payments.
    EXPECT_EQ(all.scList.size(), 4);
    EXPECT_EQ(all.pwList.size(), 2);

    // A copy taken before any scrapping, so its codes and IDs stay as they were settled.
    const auto bills = server.pay().bills();
    // The search text may be an order code or, two lines down, a tsCode. On an empty list value(0)
    // gives a blank record, so a failed search shows as a mismatch and not as an index out of
    // range.
    const TTsItem cashBill = CYGetAIClosedAccountView(bills[0].orderCode).tsList.value(0);
    EXPECT_EQ(cashBill.tsCode, bills[0].tsCode);
    EXPECT_EQ(CYGetAIClosedAccountView(bills[1].tsCode).tsList.value(0).tsId, QString::number(bills[1].tsId));
    EXPECT_TRUE(CYGetAIClosedAccountView(QStringLiteral("nothing")).tsList.isEmpty());

    EXPECT_TRUE(CYAIScrapOrder(cashBill.tsId).isHaveCashPayWay);
    // A second scrap of the same bill must raise an error; otherwise the money could be given back
    // twice.
    EXPECT_EQ(messageOf([&] { CYAIScrapOrder(cashBill.tsId); }), QStringLiteral("账单已退单"));
    EXPECT_EQ(messageOf([] { CYAIScrapOrder(QStringLiteral("123")); }), QStringLiteral("账单不存在"));
    // A scrapped bill leaves the closed list, so only the card bill remains.
    all = CYGetAIClosedAccountView();
    ASSERT_EQ(all.tsList.size(), 1);
    EXPECT_EQ(all.tsList[0].tsId, QString::number(bills[1].tsId));

    // A member-card bill goes back onto the card when it is scrapped.
    const Currency before = *server.pay().balance(QStringLiteral("8800000001"));
    CYAIScrapOrder(all.tsList[0].tsId);
    // The balance was read just before the scrap, and it must grow by exactly the 10.00 which the
    // two C001 cost.
    EXPECT_EQ(*server.pay().balance(QStringLiteral("8800000001")),
              *before.checkedAdd(*Currency::parse(u"10.00")));
}

TEST_F(Refund, ScrapFetchesATokenAndSendsNothingWithoutOne)
{
    const QString tsId = settleBill(QStringLiteral("134567890123456789"), {line("A001", -1, "1")});
    // The token is fetched whatever the probe found.
    CYResetTokenSupport();
    // Forgets the requests made by the probe and the settling, so the count below belongs to the
    // scrap alone.
    server.http().clearRequests();
    CYAIScrapOrder(tsId);
    EXPECT_EQ(requestsTo(cypath::token), 1u);

    server.http().clearRequests();
    server.answerFailureOnce(cypath::token, 0, QStringLiteral("令牌服务异常"));
    // The bill is already scrapped by now, yet the error is the token's: the token is fetched
    // before the scrap is sent.
    EXPECT_EQ(messageOf([&] { CYAIScrapOrder(tsId); }), QStringLiteral("令牌服务异常"));
    server.pay().setTokenSupported(false);
    EXPECT_TRUE(messageOf([&] { CYAIScrapOrder(tsId); }).startsWith(QStringLiteral("404: ")));
    // The requests were cleared before both failing attempts, so zero means that neither of them
    // got as far as the scrap path.
    EXPECT_EQ(requestsTo(kScrap), 0u);

    // Without "data" the result stays empty and no error is raised.
    server.answerOnce(kScrap, ScriptedAnswer::json(R"({"code":1})"));
    // Tokens must work again, or the call would fail before it reached the answer queued above.
    server.pay().setTokenSupported(true);
    const TAIScrapOrderReturn r = CYAIScrapOrder(tsId);
    EXPECT_FALSE(r.isHaveCashPayWay);
    EXPECT_TRUE(r.bsId.isEmpty());
}

} // namespace
