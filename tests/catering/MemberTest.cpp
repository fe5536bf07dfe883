/*
 * Checks the member side of the catering module: the employee list used for referrers, cards,
 * top-up rules, and a top-up from payment to polled status. Rules read from the server are handed
 * back to the settle call, whose code is then polled until it reports paid. Queued one-time
 * answers stand for odd or failing replies, and the recorded bodies show what was sent. The
 * employee list is kept between calls while the module runs, so those checks depend on their
 * order.
 */
#include "CateringFixture.h"

#include "catering/CYMember.h"

namespace {

using cytest::messageOf;
const QByteArray kEmps = "/zq8/canyin/aiidentify/aibill/getshopvalidemps";
const QByteArray kMember = "/zq8/canyin/aiidentify/aibill/getcrmmember";
const QByteArray kSaving = "/zq8/canyin/aiidentify/aibill/getcrmsuitablesaving";
const QByteArray kRecharge = "/zq8/canyin/aiidentify/aibill/rechargesettle";
const QByteArray kRechargeStatus = "/zq8/canyin/aiidentify/aibill/getcrmbillstatus";

// text has to be a number Currency::parse accepts, since the result is dereferenced at once.
Currency money(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

using Member = CateringTest;

TEST_F(Member, EmployeesAreLoadedOnceAndAFailureAsksAgain)
{
    // Failures on this path give an empty list, not an exception. Neither a refused request nor an
    // answer without the list may be kept, or the real list would stay hidden until the next
    // start.
    server.answerFailureOnce(kEmps, 0, QStringLiteral("服务忙"));
    EXPECT_TRUE(CYGetShopValidEmps().isEmpty());
    server.answerDataOnce(kEmps, Json::object()); // no validEmps: not loaded either
    EXPECT_TRUE(CYFindReferrer(QStringLiteral("E001")).IsEmpty());

    const QList<TReferrer> emps = CYGetShopValidEmps();
    ASSERT_EQ(emps.size(), 3);
    EXPECT_EQ(emps[0].ID, QStringLiteral("E001"));
    EXPECT_EQ(emps[0].Name, QStringLiteral("张敏"));
    EXPECT_EQ(emps[0].Mobile, QStringLiteral("13800000001"));
    EXPECT_TRUE(emps[2].Mobile.isEmpty());
    // Index 2 is the third request: the refused one and the one without a list came before it.
    EXPECT_EQ(server.bodiesFor(kEmps).at(2), withBom("{}"));

    // Kept: neither the list nor a look-up asks again, even while the server is gone.
    const TReferrer r = CYFindReferrer(QStringLiteral("E002"));
    EXPECT_EQ(r.Name, QStringLiteral("王磊"));
    EXPECT_TRUE(CYFindReferrer(QStringLiteral("e002")).IsEmpty()); // ids match exactly
    EXPECT_TRUE(CYFindReferrer(QString()).IsEmpty());
    server.stop();
    EXPECT_EQ(CYGetShopValidEmps().size(), 3);
    // The restarted server may have another port, so the setting is written again. Its request
    // record starts empty, which is why the count below is 0 and not 3.
    server.start();
    setServer(server.hostPort());
    EXPECT_EQ(requestsTo(kEmps), 0u);

    // A new run of the module starts without the list.
    CYFinalize();
    EXPECT_TRUE(CYGetShopValidEmps().isEmpty()); // not started: empty, no error
    CYInitialize();
    EXPECT_EQ(CYGetShopValidEmps().size(), 3);
    // The one request is from the call after CYInitialize; the call on the stopped module sent
    // none.
    EXPECT_EQ(requestsTo(kEmps), 1u);
}

TEST_F(Member, UnreachableServerGivesAnEmptyReferrer)
{
    setServer(QStringLiteral("127.0.0.1:1"));
    // A look-up swallows the connection error, and the failure is not kept: once the setting
    // points back, the same id is found.
    EXPECT_TRUE(CYFindReferrer(QStringLiteral("E001")).IsEmpty());
    setServer(server.hostPort());
    EXPECT_EQ(CYFindReferrer(QStringLiteral("E001")).Name, QStringLiteral("张敏"));
}

TEST_F(Member, CardsOfAMember)
{
    // Any of the member's cards, or the mobile number, finds all three.
    for (const char *number : {"8800000002", "13900000001"}) {
        const QList<TCardInfo> cards = CYGetCrmMember(QString::fromLatin1(number));
        ASSERT_EQ(cards.size(), 3) << number;
        EXPECT_EQ(cards[0].Number, QStringLiteral("8800000001"));
        EXPECT_EQ(cards[0].TypeName, QStringLiteral("金卡"));
        EXPECT_EQ(cards[0].Money, money("50"));
        EXPECT_EQ(cards[0].EndDate, QStringLiteral("2030-12-31"));
        EXPECT_EQ(cards[1].Money, money("5"));
        EXPECT_TRUE(cards[2].EndDate.isEmpty());
    }
    EXPECT_TRUE(CYGetCrmMember(QStringLiteral("0000")).isEmpty());
    // The card number is sent as a string, even when it is all digits.
    EXPECT_EQ(server.bodiesFor(kMember).at(0), withBom("{\n  \"cardNo\": \"8800000002\"\n}"));

    // Names match in any case, the numeric card number becomes text, and the time of day is cut
    // from the end date. Money keeps four decimals, so "1.23456" rounds to 1.2346, and an empty
    // entry still gives a card, with zero money.
    server.answerDataOnce(
        kMember,
        qjson::parse(QByteArrayLiteral(
            R"({"CARDLIST":[{"cardNo":8800,"balanceMoney":12.345,"validateEndTime":"2030-12-31 23:59:59"},{"balanceMoney":"1.23456"},{}]})")));
    const QList<TCardInfo> odd = CYGetCrmMember(QStringLiteral("8800"));
    ASSERT_EQ(odd.size(), 3);
    EXPECT_EQ(odd[0].Number, QStringLiteral("8800"));
    EXPECT_EQ(odd[0].Money, money("12.345"));
    EXPECT_EQ(odd[0].EndDate, QStringLiteral("2030-12-31"));
    EXPECT_EQ(odd[1].Money, money("1.2346"));
    EXPECT_EQ(odd[2].Money, Currency());

    server.answerDataOnce(kMember, Json::object());
    EXPECT_EQ(messageOf([] { CYGetCrmMember(QStringLiteral("1")); }),
              QStringLiteral("缺少data.cardList数据"));
    // A cardList of the wrong type is refused like a missing one, not taken for a member without
    // cards.
    server.answerDataOnce(kMember, Json{{"cardList", "none"}});
    EXPECT_EQ(messageOf([] { CYGetCrmMember(QStringLiteral("1")); }),
              QStringLiteral("缺少data.cardList数据"));
}

TEST_F(Member, TopUpRulesAndTheirSavingTypeGoBackUnchanged)
{
    const QList<TTopUpItem> rules = CYGetCrmSuitableSaving(QStringLiteral("8800000001"));
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0].ID, 101);
    EXPECT_EQ(rules[0].SavingType, 1);
    EXPECT_EQ(rules[0].IimitMoney, money("100"));
    EXPECT_EQ(rules[0].GivingMoney, money("10"));
    EXPECT_EQ(rules[2].SavingType, 2);
    EXPECT_EQ(messageOf([] { CYGetCrmSuitableSaving(QStringLiteral("404")); }),
              QStringLiteral("会员卡不存在"));

    server.answerDataOnce(
        kSaving,
        qjson::parse(QByteArrayLiteral(
            R"({"detailed":[{"savingRuleId":7,"limitMoney":12.5},{"savingRuleId":"8","savingType":300,"limitMoney":100,"givingMoney":"5"}]})")));
    const QList<TTopUpItem> odd = CYGetCrmSuitableSaving(QStringLiteral("1"));
    ASSERT_EQ(odd.size(), 2);
    // A missing savingType reads as 255, and that value is sent back below.
    EXPECT_EQ(odd[0].SavingType, 255);
    EXPECT_EQ(odd[0].GivingMoney, Currency());
    EXPECT_EQ(odd[1].ID, 8);
    // 300 has to stay whole; squeezed into one byte it would go back as 44 and name another type.
    EXPECT_EQ(odd[1].SavingType, 300);

    // Queued answers are used in order, one for each settle call below.
    server.answerDataOnce(kRecharge, Json{{"tsCode", 1}});
    server.answerDataOnce(kRecharge, Json{{"tsCode", 2}});
    CYRechargeSettle(QStringLiteral("8800000001"), odd[0], QStringLiteral("281234567890123456"), QString());
    CYRechargeSettle(QStringLiteral("8800000001"), odd[1], QStringLiteral("281234567890123456"),
                     QStringLiteral("E001"));
    const auto bodies = server.bodiesFor(kRecharge);
    // The value sent is the rule's limit without the gift, and empId is sent even when there is no
    // referrer.
    EXPECT_EQ(bodies.at(0), withBom("{\n"
                                    "  \"cardNo\": \"8800000001\",\n"
                                    "  \"value\": 12.5,\n"
                                    "  \"payCode\": \"281234567890123456\",\n"
                                    "  \"savingRuleId\": 7,\n"
                                    "  \"savingType\": 255,\n"
                                    "  \"empId\": \"\"\n"
                                    "}"));
    EXPECT_TRUE(bodies.at(1).contains("\"value\": 100,")) << bodies.at(1).constData();
    EXPECT_TRUE(bodies.at(1).contains("\"savingType\": 300,")) << bodies.at(1).constData();
    EXPECT_TRUE(bodies.at(1).contains("\"empId\": \"E001\"")) << bodies.at(1).constData();

    server.answerDataOnce(kSaving, Json::object());
    EXPECT_EQ(messageOf([] { CYGetCrmSuitableSaving(QStringLiteral("1")); }),
              QStringLiteral("缺少data.detailed数据"));
}

TEST_F(Member, TopUpTurnsPaidAfterAPollAndCreditsTheCard)
{
    const QString card = QStringLiteral("8800000001");
    const TTopUpItem rule = CYGetCrmSuitableSaving(card).at(0); // 100, 10 given
    const int64_t code =
        CYRechargeSettle(card, rule, QStringLiteral("281234567890123456"), QStringLiteral("E002"));
    EXPECT_GT(code, 0);
    EXPECT_EQ(server.pay().recharges().at(0).empId, QStringLiteral("E002"));
    // The fake server reports the payment as open on the first poll and paid on the second, so the
    // order of these two lines matters.
    EXPECT_FALSE(CYGetCrmBillStatus(code));
    EXPECT_TRUE(CYGetCrmBillStatus(code));
    EXPECT_EQ(server.bodiesFor(kRechargeStatus).at(0),
              withBom(QStringLiteral("{\n  \"tsCode\": %1\n}").arg(code).toUtf8()));
    // The balance was 50; the top-up adds 100 and the gift 10.
    EXPECT_EQ(CYGetCrmMember(card).at(0).Money, money("160"));

    // The server checks what it is sent.
    TTopUpItem wrong = rule;
    // Only the amount differs from the rule, so the refusal is about the money and not the rule
    // id.
    wrong.IimitMoney = money("99");
    EXPECT_EQ(messageOf([&] { CYRechargeSettle(card, wrong, QStringLiteral("28"), QString()); }),
              QStringLiteral("充值金额与规则不符"));
    EXPECT_EQ(messageOf([&] { CYRechargeSettle(card, rule, QStringLiteral("28"), QStringLiteral("E404")); }),
              QStringLiteral("推荐人不存在"));

    // A code that never settles stays unpaid.
    const int64_t never = CYRechargeSettle(card, rule, QStringLiteral("980000000001"), QString());
    // Four polls are twice what the paid top-up above needed, so a late change to paid would show.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(CYGetCrmBillStatus(never));
}

TEST_F(Member, RechargeAndStatusAnswers)
{
    const TTopUpItem item{1, 1, money("10"), Currency()};
    server.answerOnce(kRecharge, ScriptedAnswer::json(R"({"code":1})"));
    // An answer that reports success but carries no tsCode gives -1, while a refusal, tested last,
    // throws the server's message. Callers have to handle both.
    EXPECT_EQ(CYRechargeSettle(QStringLiteral("1"), item, QStringLiteral("2"), QString()), -1);
    server.answerDataOnce(kRecharge, Json::object());
    EXPECT_EQ(CYRechargeSettle(QStringLiteral("1"), item, QStringLiteral("2"), QString()), -1);
    server.answerDataOnce(kRecharge, Json{{"tsCode", "660001"}});
    EXPECT_EQ(CYRechargeSettle(QStringLiteral("1"), item, QStringLiteral("2"), QString()), 660001);
    server.answerFailureOnce(kRecharge, 0, QStringLiteral("会员卡已冻结"));
    EXPECT_EQ(messageOf([&] { CYRechargeSettle(QStringLiteral("1"), item, QStringLiteral("2"), QString()); }),
              QStringLiteral("会员卡已冻结"));

    struct Case {
        QByteArray answer;
        bool paid;
    } cases[] = {
        {R"({"code":1,"data":{"payStatus":200}})", true},
        {R"({"code":1,"data":{"PAYSTATUS":"200"}})", true},
        {R"({"code":1,"data":{"payStatus":100}})", false},
        {R"({"code":1,"data":{"payStatus":456}})", false},
        {R"({"code":1,"data":{"payStatus":200.5}})", false},
        {R"({"code":1,"data":{}})", false},
        {R"({"code":1})", false},
    };
    // Only 200 counts as paid, as number or text. 200.5 must not be cut down to 200, and a missing
    // status means unpaid without an error, so a poller can simply ask again.
    for (const Case &c : cases) {
        server.answerOnce(kRechargeStatus, ScriptedAnswer::json(c.answer));
        EXPECT_EQ(CYGetCrmBillStatus(5), c.paid) << c.answer.constData();
    }
}

} // namespace
