#include "CateringFixture.h"

#include "catering/AdapterInfo.h"
#include "catering/CYSettle.h"
#include "catering/CateringItems.h"
#include "foundation/SecretStore.h"

#include <atomic>
#include <thread>

namespace {

using cytest::messageOf;
const QByteArray kSettle = "/zq8/canyin/aiidentify/aibill/billsettle";
const QByteArray kReader = "/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo";

// The fake server picks a payment script by the first characters; "13" is paid on the third poll.
const QString kWeChatCode = QStringLiteral("134567890123456789");

// Unlike the refund tests, SetUp does not probe for tokens, so a settlement here fetches none
// unless the test probes first.
class Settle : public CateringTest {
protected:
    void SetUp() override
    {
        CateringTest::SetUp();
        // Sent as equipCode. The expected bodies contain EQ01 literally.
        Settings::Update([](TSetting &s) { s.DeviceID = QStringLiteral("EQ01"); }, false);
    }
    void TearDown() override
    {
        // Undone before the base class tears down, because the settings are not part of the
        // fixture object.
        Settings::Update([](TSetting &s) { s.DeviceID.clear(); }, false);
        CateringTest::TearDown();
    }

    // A context as the price preview gives it, for one 红烧肉.
    QString pricedContext()
    {
        TPreviewItems preview;
        // The scale itself as a scaled value is the quantity 1: amounts are kept in
        // ten-thousandths, so 10000 stands for 1.
        CYGetBillPrice({TSelectedItem{QStringLiteral("A001"), QStringLiteral("红烧肉"), -1,
                                      Currency::fromScaled(Currency::Scale)}},
                       100, preview);
        return preview.Context;
    }

    // Polls like the pay dialog until the payment is finished; gives the
    // number of unfinished answers before it.
    int pollUntilFinished(int64_t bsId, TPaidInfo &info, int limit = 10)
    {
        // The poll that reports the end is not counted: unfinished, unfinished, paid gives 2.
        for (int unfinished = 0; unfinished < limit; ++unfinished)
            if (CYCheckSettleStatus(bsId, info))
                return unfinished;
        // The limit was used up. A count of 0 means finished on the first poll, so giving up needs
        // a value of its own.
        return -1;
    }
};

TEST_F(Settle, BodyIsTheContextThenTheAppendedMembersInOrder)
{
    CYProbeAITokenId();
    // Asserted because without the flag no token would be fetched, and the expected body below
    // could not match.
    ASSERT_TRUE(CYIsAITokenSupported());
    // Members the settlement writes itself, in other letter cases, are dropped from the context.
    const QString context = QStringLiteral(
        R"({"lastTotal":"12.50","PayCode":"stale","items":[{"itemCode":"A001","itemQty":"1"}],"discType":0,"MACADDRESS":"x","tokenid":"old"})");
    // The action 5 is not zero, so it is written as actionId; with 0 the member is left out.
    const TBillSettleResult r = CYBillSettle(kWeChatCode, context, 5);
    EXPECT_NE(r.BSID, 0);
    EXPECT_EQ(r.OperationType, 1);

    const auto settled = server.pay().settlements();
    ASSERT_EQ(settled.size(), 1u);
    // PayCode, MACADDRESS and tokenid have gone from the context, and its other members keep their
    // order. The new members follow in a fixed order, so a stale value can neither win nor appear
    // twice. Token and MAC address differ between runs and are filled in from the recorded
    // settlement and the adapter.
    const QByteArray expected = withBom(QStringLiteral("{\n"
                                                       "  \"lastTotal\": \"12.50\",\n"
                                                       "  \"items\": [\n"
                                                       "    {\n"
                                                       "      \"itemCode\": \"A001\",\n"
                                                       "      \"itemQty\": \"1\"\n"
                                                       "    }\n"
                                                       "  ],\n"
                                                       "  \"discType\": 0,\n"
                                                       "  \"payCode\": \"%1\",\n"
                                                       "  \"tokenId\": \"%2\",\n"
                                                       "  \"equipCode\": \"EQ01\",\n"
                                                       "  \"actionId\": 5,\n"
                                                       "  \"macAddress\": \"%3\"\n"
                                                       "}")
                                            .arg(kWeChatCode, settled[0].tokenId, CYAdapterMac())
                                            .toUtf8());
    // Compared as bytes, since a comparison of parsed values could overlook a changed number
    // format or indentation.
    EXPECT_EQ(server.bodiesFor(kSettle).at(0), expected);
    EXPECT_FALSE(settled[0].tokenId.isEmpty());
    // The probe had no body; the fetch names the equipment.
    const auto tokenBodies = server.bodiesFor(cypath::token);
    // One request from the probe and one from the settlement, in that order.
    ASSERT_EQ(tokenBodies.size(), 2u);
    EXPECT_EQ(tokenBodies[0], QByteArray());
    EXPECT_EQ(tokenBodies[1], withBom("{\n  \"equipCode\": \"EQ01\"\n}"));
}

TEST_F(Settle, WithoutTokenSupportNoTokenIsFetchedAndNoActionIdWithoutAction)
{
    // Set before the probe, which would otherwise switch the flag on.
    server.pay().setTokenSupported(false);
    CYProbeAITokenId(); // answers 404: swallowed
    EXPECT_FALSE(CYIsAITokenSupported());
    // Settling still works without a token; the body just lacks tokenId.
    const TBillSettleResult r = CYBillSettle(kWeChatCode, pricedContext(), 0);
    EXPECT_NE(r.BSID, 0);
    EXPECT_EQ(requestsTo(cypath::token), 1u); // the probe only
    const Json body = qjson::parse(server.bodiesFor(kSettle).at(0));
    // find gives a null pointer for an absent member, so this tells "not sent" apart from "sent
    // empty".
    EXPECT_EQ(qjson::find(body, "tokenId"), nullptr);
    EXPECT_EQ(qjson::find(body, "actionId"), nullptr);
    // The context's own members come first, the appended ones last.
    std::vector<std::string> tail;
    for (auto it = body.begin(); it != body.end(); ++it)
        tail.push_back(it.key());
    // Guards end() - 3 below, which would step before the beginning of a shorter list.
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
              (std::vector<std::string>{"payCode", "equipCode", "macAddress"}));
    EXPECT_EQ(tail.front(), "origSubTotal");
}

TEST_F(Settle, ProbeSetsTheFlagOnAnyAnswerAndNeverClearsIt)
{
    // No envelope check: an answer with a failing code still means the path exists.
    server.answerOnce(cypath::token, ScriptedAnswer::json(R"({"code":0,"msg":"x"})"));
    CYProbeAITokenId();
    // The probe ignores the envelope, so even code 0 switches the flag on.
    EXPECT_TRUE(CYIsAITokenSupported());
    // The path now answers 404, yet the flag stays: a later failed probe does not undo a
    // successful one.
    server.pay().setTokenSupported(false);
    CYProbeAITokenId();
    EXPECT_TRUE(CYIsAITokenSupported());

    // The explicit reset is what clears the flag; without it the next check would still see the
    // earlier success.
    CYResetTokenSupport();
    // Status 500 counts like 404: the flag stays off and the probe raises nothing.
    server.answerOnce(cypath::token, ScriptedAnswer::json("gone", 500, "Internal Server Error"));
    CYProbeAITokenId();
    EXPECT_FALSE(CYIsAITokenSupported());
}

TEST_F(Settle, FailingTokenFetchSettlesNothing)
{
    // Switches the token fetch on; otherwise the scripted token failure would wait unused and the
    // bill would be settled.
    CYProbeAITokenId();
    server.answerFailureOnce(cypath::token, 0, QStringLiteral("令牌服务异常"));
    EXPECT_EQ(messageOf([&] { CYBillSettle(kWeChatCode, pricedContext(), 0); }),
              QStringLiteral("令牌服务异常"));
    // The token comes before the settlement, so a failed fetch leaves nothing to undo on the
    // server.
    EXPECT_EQ(requestsTo(kSettle), 0u);
    // Code 1 alone is not enough: without "data" there is no token to send.
    server.answerOnce(cypath::token, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_EQ(messageOf([&] { CYBillSettle(kWeChatCode, pricedContext(), 0); }),
              QStringLiteral("缺少data数据"));
    EXPECT_EQ(requestsTo(kSettle), 0u);
}

// Parsed and written again, a 30-digit figure would come back as
// 1.2345678901234568e+29 and 1.10 as 1.1: the context keeps the text.
TEST_F(Settle, TheContextGoesBackWithEveryLiteralAsTheServerWroteIt)
{
    CYProbeAITokenId();
    const QByteArray data =
        "{ \"lastTotal\" : 12.30,\n \"points\":123456789012345678901234567890, \"rate\":1.10,"
        "\"tiny\":1E-7,\"name\":\"\\u7ea2 \\\" x\",\"items\":[ "
        "{\"itemCode\":\"A001\",\"origSubTotal\":12.30} ] }";
    server.answerOnce(cypath::billPrice, ScriptedAnswer::json("{\"code\":1,\"data\":" + data + "}"));
    TPreviewItems preview;
    CYGetBillPrice({TSelectedItem{QStringLiteral("A001"), QStringLiteral("红烧肉"), -1,
                                  Currency::fromScaled(Currency::Scale)}},
                   100, preview);
    EXPECT_EQ(preview.Context,
              QStringLiteral(
                  R"({"lastTotal":12.30,"points":123456789012345678901234567890,"rate":1.10,)"
                  R"("tiny":1E-7,"name":"\u7ea2 \" x","items":[{"itemCode":"A001","origSubTotal":12.30}]})"));

    const TBillSettleResult r = CYBillSettle(kWeChatCode, preview.Context, 0);
    EXPECT_NE(r.BSID, 0);
    const QByteArray body = server.bodiesFor(kSettle).at(0);
    for (const char *written :
         {"\n  \"lastTotal\": 12.30,\n", "\n  \"points\": 123456789012345678901234567890,\n",
          "\n  \"rate\": 1.10,\n", "\n  \"tiny\": 1E-7,\n", R"("name": "\u7ea2 \" x",)",
          "\n      \"origSubTotal\": 12.30\n"})
        EXPECT_TRUE(body.contains(written)) << written << "\nin\n" << body.constData();
}

// During a payment the pay dialog polls this answer: one nested too deep to
// be written out again is an error like any unreadable answer.
TEST_F(Settle, StatusAnswerNestedTooDeepIsAnError)
{
    server.answerOnce(cypath::settleStatus,
                      ScriptedAnswer::json(R"({"code":1,"data":{"status":1,"x":)" + QByteArray(100000, '[') +
                                           QByteArray(100000, ']') + "}}"));
    TPaidInfo info;
    EXPECT_EQ(messageOf([&] { CYCheckSettleStatus(1, info); }), QStringLiteral("JSON嵌套超过64层"));
}

TEST_F(Settle, BadContextRaisesBeforeAnyRequest)
{
    CYProbeAITokenId();
    // Drops the probe's request so that the final count covers the settlements alone.
    server.http().clearRequests();
    // Broken JSON gives the parser's own message, so the test asks just for some error; the fixed
    // text below belongs to valid JSON that is no object.
    EXPECT_NE(messageOf([] { CYBillSettle(QStringLiteral("13"), QStringLiteral("{\"a\":"), 0); }),
              QStringLiteral("<no error>"));
    EXPECT_NE(messageOf([] { CYBillSettle(QStringLiteral("13"), QString(), 0); }),
              QStringLiteral("<no error>"));
    for (const char *notObject : {"[1,2]", "\"text\"", "12", "null"})
        EXPECT_EQ(messageOf([&] { CYBillSettle(QStringLiteral("13"), QString::fromLatin1(notObject), 0); }),
                  QStringLiteral("结算上下文不是JSON对象"))
            << notObject;
    // The token flag is on, yet no token was fetched either: the context is checked first, so a
    // bad one does not use up a token.
    EXPECT_EQ(server.http().requestCount(), 0u);
}

TEST_F(Settle, SettlementAnswers)
{
    // An absent or zero bsId is refused, but -1 is accepted. "BSID" as a string reads as 456, and
    // 9007199254740993, which is 2^53 + 1, would lose its last digit in a double. operationType is
    // 1 when it is absent or too big for 32 bits, as 99999999999 is.
    struct Case {
        QByteArray answer;
        QString error;
        int64_t bsId;
        int32_t operationType;
    } cases[] = {
        {R"({"code":1,"data":{"bsId":0}})", QStringLiteral("无效的BSID"), 0, 0},
        {R"({"code":1,"data":{}})", QStringLiteral("无效的BSID"), 0, 0},
        {R"({"code":1})", QStringLiteral("缺少data数据"), 0, 0},
        {R"({"code":0,"msg":"付款码无效"})", QStringLiteral("付款码无效"), 0, 0},
        {R"({"code":1,"data":{"bsId":123}})", QString(), 123, 1},
        {R"({"code":1,"data":{"BSID":"456","operationType":0}})", QString(), 456, 0},
        {R"({"code":1,"data":{"bsId":-1,"operationType":2}})", QString(), -1, 2},
        {R"({"code":1,"data":{"bsId":9007199254740993,"operationType":99999999999}})", QString(),
         9007199254740993LL, 1},
    };
    // Priced once and reused, because a settlement does not change the context it is given.
    const QString context = pricedContext();
    for (const Case &c : cases) {
        server.answerOnce(kSettle, ScriptedAnswer::json(c.answer));
        TBillSettleResult r;
        const QString error = messageOf([&] { r = CYBillSettle(kWeChatCode, context, 0); });
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error) << c.answer.constData();
            // r keeps its initial values when the call throws, so there is nothing more to
            // compare.
            continue;
        }
        EXPECT_EQ(error, QStringLiteral("<no error>")) << c.answer.constData();
        EXPECT_EQ(r.BSID, c.bsId) << c.answer.constData();
        EXPECT_EQ(r.OperationType, c.operationType) << c.answer.constData();
    }
}

TEST_F(Settle, StatusAnswers)
{
    using A = TPayFailAction;
    struct Case {
        QByteArray data;
        // Status 0 means still paying and any other status ends the polling, unless a usable
        // accomplishFlg decides: true finishes a status 0, false keeps a status 1 open. A text
        // such as "yes" is no usable flag and leaves the decision to the status.
        bool finished;
        uint8_t status;
        QString desc;
        QString memNumber;
        // In ten-thousandths: 12.345 is 123450 and "7.5" is 75000. An absent or unreadable amount
        // gives -10000, that is -1, which keeps it apart from a real 0.
        int64_t bsMoneyScaled;
        // Entries with id 0, without an id, or with one that does not fit are dropped. 4294967297
        // is 2^32 + 1 and would turn into action 1 if it were cut to 32 bits.
        QList<A> actions;
    } cases[] = {
        {R"({"status":2,"des":"x","action":[{"id":0,"name":"a"},{"id":5,"name":"b"}]})",
         true,
         2,
         "x",
         "",
         -10000,
         {A{5, "b"}}},
        {R"({"status":0})", false, 0, "", "", -10000, {}},
        {R"({"status":0,"accomplishFlg":true,"cardNo":"8800000001"})", true, 0, "", "", -10000, {}},
        {R"({"status":1,"accomplishFlg":false})", false, 1, "", "", -10000, {}},
        {R"({})", false, 0, "", "", -10000, {}},
        {R"({"status":1,"des":"支付成功","cardNo":"8800000001","currentBsCrmMoney":12.345})",
         true,
         1,
         "支付成功",
         "8800000001",
         123450,
         {}},
        {R"({"status":1,"currentBsCrmMoney":"7.5","cardNo":8800000002})",
         true,
         1,
         "",
         "8800000002",
         75000,
         {}},
        {R"({"status":1,"currentBsCrmMoney":"abc"})", true, 1, "", "", -10000, {}},
        {R"({"status":1,"currentBsCrmMoney":0})", true, 1, "", "", 0, {}},
        // Actions only count with status 2; odd action lists give none.
        {R"({"status":1,"action":[{"id":3,"name":"c"}]})", true, 1, "", "", -10000, {}},
        {R"({"status":2,"action":"oops"})", true, 2, "", "", -10000, {}},
        {R"({"status":2,"action":[7,{"name":"no id"},{"id":"4","name":"会员充值"},{"id":4294967297}]})",
         true,
         2,
         "",
         "",
         -10000,
         {A{4, "会员充值"}}},
        // Statuses outside 0..255, or not integers, are unknown rather than wrapped.
        {R"({"status":257})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":256})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":-1})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":1.5})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":true})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":"paid"})", true, TPaidInfo::StatusUnknown, "", "", -10000, {}},
        {R"({"status":3,"accomplishFlg":"yes"})", true, 3, "", "", -10000, {}},
        {R"({"status":"1","accomplishFlg":"true"})", true, 1, "", "", -10000, {}},
    };
    for (const Case &c : cases) {
        server.answerDataOnce(cypath::settleStatus, qjson::parse(c.data));
        // New for each case, so values from the case before cannot make this one pass.
        TPaidInfo info;
        bool finished = false;
        const QString error = messageOf([&] { finished = CYCheckSettleStatus(88, info); });
        ASSERT_EQ(error, QStringLiteral("<no error>")) << c.data.constData();
        EXPECT_EQ(finished, c.finished) << c.data.constData();
        // Status is a uint8_t, which a failure message would print as a character; the casts make
        // it show a number.
        EXPECT_EQ(int(info.Status), int(c.status)) << c.data.constData();
        // The other fields are compared only for finished payments, so an unfinished answer's
        // values are left open.
        if (!c.finished)
            continue;
        EXPECT_EQ(info.Desc, c.desc) << c.data.constData();
        EXPECT_EQ(info.MemNumber, c.memNumber) << c.data.constData();
        EXPECT_EQ(info.BSMoney.scaled(), c.bsMoneyScaled) << c.data.constData();
        // Asserted because the loop below indexes both lists by the same position.
        ASSERT_EQ(info.FailActions.size(), c.actions.size()) << c.data.constData();
        for (qsizetype i = 0; i < c.actions.size(); ++i) {
            EXPECT_EQ(info.FailActions[i].ID, c.actions[i].ID) << c.data.constData();
            EXPECT_EQ(info.FailActions[i].Name, c.actions[i].Name) << c.data.constData();
        }
    }
    // All cases poll with the same id, so checking the first body is enough. The id is a JSON
    // number.
    EXPECT_EQ(server.bodiesFor(cypath::settleStatus).at(0),
              withBom("{\n  \"bsId\": 88,\n  \"equipCode\": \"EQ01\"\n}"));

    server.answerOnce(cypath::settleStatus, ScriptedAnswer::json(R"({"code":1,"msg":""})"));
    TPaidInfo info;
    // An empty "data" object means still paying, but no "data" at all is an error, so a polling
    // loop does not wait on a broken answer.
    EXPECT_EQ(messageOf([&] { CYCheckSettleStatus(88, info); }), QStringLiteral("缺少data数据"));
}

TEST_F(Settle, PaymentCodesFollowTheirScripts)
{
    // Needed for the last check, which is about tokens: without the probe none would be handed
    // out.
    CYProbeAITokenId();
    const QString context = pricedContext();

    // "13": two answers "still paying", then paid; the bill is settled.
    TBillSettleResult r = CYBillSettle(kWeChatCode, context, 0);
    TPaidInfo info;
    // Two unfinished answers, with the third poll reporting the payment.
    EXPECT_EQ(pollUntilFinished(r.BSID, info), 2);
    EXPECT_EQ(info.Status, TPaidInfo::StatusPaid);
    // parse gives an optional, and the comparison holds only if it has a value, so a bad literal
    // cannot pass unnoticed.
    EXPECT_EQ(info.BSMoney, Currency::parse(u"18.00"));
    EXPECT_EQ(server.pay().bills().size(), 1u);

    // "99": fails at once with two actions; a retry names the action.
    r = CYBillSettle(QStringLiteral("990000000001"), context, 0);
    // Starts from an empty record so that the paid result above cannot be mistaken for this one.
    info = TPaidInfo();
    EXPECT_EQ(pollUntilFinished(r.BSID, info), 0);
    EXPECT_EQ(info.Status, TPaidInfo::StatusFailed);
    ASSERT_EQ(info.FailActions.size(), 2);
    EXPECT_EQ(info.FailActions[0].ID, 1);
    EXPECT_EQ(info.FailActions[1].ID, 4);
    // A retry is a new settlement with the same context; the chosen action's id goes along as its
    // third argument.
    CYBillSettle(QStringLiteral("990000000001"), context, info.FailActions[0].ID);
    EXPECT_EQ(server.pay().settlements().back().actionId, 1);

    // "98": never finishes.
    r = CYBillSettle(QStringLiteral("980000000001"), context, 0);
    // Gives up after five polls and gets -1; info is not checked afterwards.
    EXPECT_EQ(pollUntilFinished(r.BSID, info, 5), -1);

    // "97": the order is only added.
    r = CYBillSettle(QStringLiteral("970000000001"), context, 0);
    // OperationType 0 marks an order that was added without a payment, so there is nothing to
    // poll.
    EXPECT_EQ(r.OperationType, 0);

    // Cash short of the amount fails without actions.
    r = CYBillSettle(QStringLiteral("FC#01#10.00/18.00/0.00"), context, 0);
    info = TPaidInfo();
    // 10.00 does not cover the 18.00 due. It fails on the first poll and, unlike "99", offers no
    // action to retry with.
    EXPECT_EQ(pollUntilFinished(r.BSID, info), 0);
    EXPECT_EQ(info.Status, TPaidInfo::StatusFailed);
    EXPECT_TRUE(info.FailActions.isEmpty());

    // Every settlement used a fresh token once.
    EXPECT_TRUE(server.pay().openTokens().empty());
}

TEST_F(Settle, MemberCardShortOfMoneyOffersTopUpThenPays)
{
    CYProbeAITokenId();
    const QString card = QStringLiteral("8800000002"); // 5.00 on it
    const QString context = pricedContext();
    TBillSettleResult r = CYBillSettle(card, context, 0);
    TPaidInfo info;
    // One unfinished answer, then the failure: 5.00 on the card is less than the 18.00 of the
    // bill.
    EXPECT_EQ(pollUntilFinished(r.BSID, info), 1);
    EXPECT_EQ(info.Status, TPaidInfo::StatusFailed);
    // The card number comes back even with a failure, so a top-up knows which card to use.
    EXPECT_EQ(info.MemNumber, card);
    ASSERT_FALSE(info.FailActions.isEmpty());
    // Action 4 is the top-up (会员充值 in the status cases above).
    EXPECT_EQ(info.FailActions[0].ID, 4);

    // Stands in for the top-up: the balance is set directly instead of going through a recharge.
    server.pay().setBalance(card, *Currency::parse(u"30.00"));
    // Uses the number returned with the failure, as a caller would after the top-up, and names
    // action 4.
    r = CYBillSettle(info.MemNumber, context, 4);
    info = TPaidInfo();
    pollUntilFinished(r.BSID, info);
    EXPECT_EQ(info.Status, TPaidInfo::StatusPaid);
    EXPECT_EQ(info.MemNumber, card);
    // 30.00 - 18.00 = 12.00, so the bill was charged once and the failed attempt took nothing.
    EXPECT_EQ(server.pay().balance(card), Currency::parse(u"12.00"));
}

TEST_F(Settle, SecretsStayOutOfTheLog)
{
    CYProbeAITokenId();
    const TBillSettleResult r = CYBillSettle(kWeChatCode, pricedContext(), 0);
    // Tokens are made up by the server, so the one used has to be read from the recorded
    // settlement.
    const QString token = server.pay().settlements().at(0).tokenId;
    TPaidInfo info;
    pollUntilFinished(r.BSID, info);
    // With no entries the loop below would pass without having checked anything.
    ASSERT_FALSE(logEntries().empty());
    for (const LogEntry &e : logEntries()) {
        EXPECT_FALSE(e.text.contains(kWeChatCode)) << qPrintable(e.text);
        EXPECT_FALSE(e.text.contains(token)) << qPrintable(e.text);
    }
}

// The pay dialog settles and polls on a worker thread while the UI thread
// goes on using the catering client.
TEST_F(Settle, SettlesFromAWorkerThreadWhileTheUiThreadWorks)
{
    CYProbeAITokenId();
    const QString context = pricedContext();
    // Atomic because one thread writes it while the other reads it; workerError and status are
    // plain variables and are read only after join.
    std::atomic<bool> done{false};
    QString workerError;
    uint8_t status = 0;
    std::thread worker([&] {
        try {
            // The last argument is asked whether to abort; false lets the call run to its end.
            const TBillSettleResult r = CYBillSettle(kWeChatCode, context, 0, [] { return false; });
            TPaidInfo info;
            // Needs no limit: the "13" script ends after three polls, and an error leaves the loop
            // as an exception.
            while (!CYCheckSettleStatus(r.BSID, info, [] { return false; })) {
            }
            status = info.Status;
        } catch (const std::exception &e) {
            workerError = errorText(e);
        }
        // Set after the catch block, so the loop in the main thread ends when the worker fails as
        // well.
        done = true;
    });
    // Keeps sending shop requests for as long as the worker is busy, so both threads use the
    // client at the same time.
    while (!done)
        EXPECT_FALSE(CYGetShopInformation().Name.isEmpty());
    worker.join();
    EXPECT_EQ(workerError, QString());
    EXPECT_EQ(status, TPaidInfo::StatusPaid);
}

TEST_F(Settle, AbortCheckEndsASettlementInFlight)
{
    const QString context = pricedContext();
    ScriptedAnswer slow = FakeCateringServer::ok(Json{{"bsId", 1}});
    slow.delayMs = 60000; // beyond the settlement's own 20 s answer time-out
    server.answerOnce(kSettle, slow);
    // Read by the abort check on the worker thread and set by this one.
    std::atomic<bool> closing{false};
    QString error;
    std::thread worker([&] {
        error = messageOf([&] { CYBillSettle(kWeChatCode, context, 0, [&] { return closing.load(); }); });
    });
    // Waits until the settlement has reached the server. Closing earlier would only show that a
    // request can be stopped before it starts.
    testsupport::pumpUntil([&] { return requestsTo(kSettle) == 1; });
    closing = true;
    // Returns soon only if the abort check is asked while waiting for the answer; the error text
    // then tells a cancel from a time-out.
    worker.join();
    EXPECT_EQ(error, QStringLiteral("请求已取消"));
}

TEST_F(Settle, CardReaderInformation)
{
    TDeviceMgrReadCardParamsRec rec;
    CYGetCardReaderInfo(rec);
    // These values come from the fake server; its com port 3 differs from the default of 1, so a
    // value that was not read would show.
    EXPECT_EQ(rec.PosId, 3001);
    EXPECT_EQ(rec.rDeviceId, 2);
    EXPECT_EQ(rec.rComPort, 3);
    EXPECT_EQ(rec.rComRate, QStringLiteral("9600"));
    EXPECT_EQ(server.bodiesFor(kReader).at(0), withBom("{\n  \"equipCode\": \"EQ01\"\n}"));

    // Strings and numbers are both accepted, and letter case does not matter. "deveceRate" is
    // spelled as the reader looks it up. No com port is sent, so it falls back to 1 and does not
    // keep the 3 from the call before.
    server.answerDataOnce(kReader, Json{{"posId", "12"}, {"DeviceId", 5}, {"deveceRate", 115200}});
    CYGetCardReaderInfo(rec);
    EXPECT_EQ(rec.PosId, 12);
    EXPECT_EQ(rec.rDeviceId, 5);
    EXPECT_EQ(rec.rComPort, 1);
    EXPECT_EQ(rec.rComRate, QStringLiteral("115200"));

    // A failure leaves the defaults, whatever the record held.
    rec.PosId = 9;
    rec.rComPort = 7;
    rec.rComRate = QStringLiteral("x");
    server.answerOnce(kReader, ScriptedAnswer::json(R"({"code":1})"));
    EXPECT_EQ(messageOf([&] { CYGetCardReaderInfo(rec); }), QStringLiteral("缺少data数据"));
    // The record is reset before the answer is read, so a failed call cannot leave values from an
    // earlier reader behind.
    EXPECT_EQ(rec.PosId, 0);
    EXPECT_EQ(rec.rDeviceId, 2);
    EXPECT_EQ(rec.rComPort, 1);
    EXPECT_EQ(rec.rComRate, QStringLiteral("9600"));
}

TEST_F(Settle, ReadCardParametersCarryTheConfiguredKey)
{
    TDeviceMgrReadCardParamsRec rec;
    // With no argument the stored key is used, and none has been stored yet.
    EXPECT_EQ(messageOf([&] { rec.ToReadCardParamJsonString(); }), QStringLiteral("未配置读卡密钥"));

    // Given in lower case; the parameters below carry it in upper case. The key is not masked
    // here, since the card reader needs it whole.
    SecretStore().setCardKey(QStringLiteral("a1b2c3d4e5f6"));
    EXPECT_EQ(
        rec.ToReadCardParamJsonString(),
        QStringLiteral(
            R"({"mode":2,"comport":1,"comrate":"9600","pin":"A1B2C3D4E5F6","crmVersion":1,"clientId":"QMRClient"})"));

    // Does not appear in the text below: PosId is not among the reader's parameters, while
    // rDeviceId becomes "mode".
    rec.PosId = 77;
    rec.rDeviceId = 4;
    rec.rComPort = 2;
    // The quote must come out escaped, or it would end the string early and break the JSON.
    rec.rComRate = QStringLiteral("96\"00");
    // A key passed as an argument takes the place of the stored one.
    EXPECT_EQ(
        rec.ToReadCardParamJsonString(QStringLiteral("FFFFFFFFFFFF")),
        QStringLiteral(
            R"({"mode":4,"comport":2,"comrate":"96\"00","pin":"FFFFFFFFFFFF","crmVersion":1,"clientId":"QMRClient"})"));
    // An argument has to pass the same check as a stored key: twelve hex digits, and here there
    // are four.
    EXPECT_EQ(messageOf([&] { rec.ToReadCardParamJsonString(QStringLiteral("FFFF")); }),
              QStringLiteral("读卡密钥必须是12位十六进制数字"));
}

} // namespace
