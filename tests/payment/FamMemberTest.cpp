/*
 * Runs the member centre against a fake catering server and checks what it shows, what it sends
 * and how it ends. A test arranges routes or settings, calls open, waits with loaded, then uses
 * topUp to choose an item and hand over a payment code; waiting and waitGone mark the stages after
 * that. The close handler fills closes, so its contents tell both the result and how often it ran.
 * Waits pump the event loop, while advance moves the time the dialog counts by. Row tables run one
 * test body over several faults or endings.
 */
#include "MemberFixture.h"

#include <QButtonGroup>
#include <QScrollArea>

namespace {

// The card 8800000001 (金卡, balance 50) has the rules 101 (100 + 10),
// 102 (200 + 30) and 103 (500 + 100).
const QString kGoldCard = QStringLiteral("8800000001");

} // namespace

TEST_F(MemberTest, LoadsTheMembersFirstCardWithItsItemsThreeToARow)
{
    // This number belongs to the member and is none of the card numbers, so the answer holds all
    // three cards and the dialog takes the first.
    open(QStringLiteral("13900000001"));
    ASSERT_TRUE(loaded());
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->MemberCards().size(), 3);
    EXPECT_EQ(dialog->CurrCard(), kGoldCard);
    EXPECT_EQ(text("txtCardName"), QStringLiteral("金卡"));
    EXPECT_EQ(text("txtCardNumber"), QStringLiteral("****0001"));
    EXPECT_EQ(text("txtMoney"), QStringLiteral("50.00"));
    EXPECT_EQ(text("txtEndDate"), QStringLiteral("有效期：2030-12-31"));
    EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("btnSelectCard"))->isVisible());
    // A member number pays bills: nothing on screen shows it whole.
    for (const QLabel *l : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(l->text().contains(kGoldCard)) << l->objectName().toStdString();

    const auto items = dialog->ItemButtons();
    ASSERT_EQ(items.size(), 3);
    const QStringList topUp{QStringLiteral("100.00元"), QStringLiteral("200.00元"),
                            QStringLiteral("500.00元")};
    const QStringList giving{QStringLiteral("送10.00元"), QStringLiteral("送30.00元"),
                             QStringLiteral("送100.00元")};
    // The buttons stand in the order of the card's rules, so i here is the same index that topUp
    // takes and CurrTopUp returns.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StylePath::value(items[i], u"Text_TopUp.Text").toString(), topUp[i]);
        EXPECT_EQ(StylePath::value(items[i], u"Text_Giving.Text").toString(), giving[i]);
        // Only checks that the buttons are placed by Pos; the layout test below pins Pos itself to
        // numbers.
        EXPECT_EQ(items[i]->geometry(), QRect(TTopUpItemButton::Pos(i), QSize(140, 96)));
    }
    // Nothing chosen yet: "立即充值" waits for a choice.
    EXPECT_FALSE(okButton()->isEnabled());
    items[1]->click();
    EXPECT_EQ(dialog->CurrTopUp(), 1);
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_EQ(okButton()->text(), QStringLiteral("立即充值"));
}

// Buttons of 140 by 96 with 16 between them step by 156 across and 112 down. Index 7 is row 2,
// column 1, so 156 and 224.
TEST(TopUpItemLayout, ThreeToARowWithSixteenBetween)
{
    EXPECT_EQ(TTopUpItemButton::Pos(0), QPoint(0, 0));
    EXPECT_EQ(TTopUpItemButton::Pos(2), QPoint(312, 0));
    EXPECT_EQ(TTopUpItemButton::Pos(3), QPoint(0, 112));
    EXPECT_EQ(TTopUpItemButton::Pos(7), QPoint(156, 224));
}

TEST_F(MemberTest, AMemberWithOneCardHasNoSwitchButton)
{
    open(QStringLiteral("8800000010"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(dialog->MemberCards().size(), 1);
    // With no other card to switch to, the button is hidden, not just disabled.
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("btnSelectCard"))->isVisible());
    EXPECT_EQ(text("txtMoney"), QStringLiteral("3.50"));
}

TEST_F(MemberTest, SwitchingTheCardListsEveryCardWithTheCurrentCheckedAndShowsTheChosenOne)
{
    // Opened by a card number this time, and the list still holds all three cards of its owner.
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    dialog->findChild<TTapButton *>(QStringLiteral("btnSelectCard"))->click();
    TFamMemberCards *cards = topModal<TFamMemberCards>();
    ASSERT_NE(cards, nullptr);
    const auto tiles = cards->Items();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_TRUE(tiles[0]->isChecked());
    EXPECT_FALSE(tiles[1]->isChecked());
    EXPECT_EQ(StylePath::value(tiles[2], u"CardNumber.Text").toString(), QStringLiteral("****0003"));
    EXPECT_EQ(StylePath::value(tiles[2], u"CardName.Text").toString(), QStringLiteral("储值卡"));
    tiles[2]->click();
    // The wait is for both conditions: the card number could change before the card's items have
    // arrived, and the buttons read too early could be those of the old card.
    ASSERT_TRUE(testsupport::pumpUntil(
        [this] { return dialog->CurrCard() == QStringLiteral("8800000003") && !dialog->Busy(); }));
    EXPECT_EQ(text("txtEndDate"), QString()); // the card has no end date
    const auto items = dialog->ItemButtons();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(StylePath::value(items[0], u"Text_TopUp.Text").toString(), QStringLiteral("50.00元"));
    // A rule without a gift keeps its second line and shows 0.00 there.
    EXPECT_EQ(StylePath::value(items[0], u"Text_Giving.Text").toString(), QStringLiteral("送0.00元"));
    // After a switch no item is chosen, so the button waits for a choice again.
    EXPECT_EQ(dialog->CurrTopUp(), -1);
    EXPECT_FALSE(okButton()->isEnabled());
}

// One state of the shop's settings and employees, and what the dialog must make of it.
struct ReferrerRow {
    const char *name;
    // Employee id from the settings; it may be empty or match nobody.
    QString defaultReferrer;
    bool noEmployees;
    bool buttonShown;
    // The label's text, compared only when the button is shown.
    QString shown;
    // What the server must receive; empty when no employee matches.
    QString sentEmpId;
};

class MemberReferrer : public MemberTest, public ::testing::WithParamInterface<ReferrerRow> {};

TEST_P(MemberReferrer, TheDefaultReferrerIsShownAndSentWithTheTopUp)
{
    const ReferrerRow &row = GetParam();
    // Set before open, so the default is in place when the dialog matches it against the
    // employees.
    Settings::Update([&](TSetting &s) { s.DefaultReferrer = row.defaultReferrer; }, false);
    // The list is empty but valid, so this is no fault: the dialog loads as usual and leaves out
    // the button.
    if (row.noEmployees)
        cy.setRoute(kEmpsPath, [](const FakeCateringServer::Call &) {
            return FakeCateringServer::ok(Json{{"validEmps", Json::array()}});
        });
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("btnReferrer"))->isVisible(), row.buttonShown);
    if (row.buttonShown) {
        EXPECT_EQ(text("txtReferrer"), row.shown);
    }
    // The id is checked here in the dialog and again below in the server's record, so a failure
    // shows whether the choice or the request is wrong.
    EXPECT_EQ(dialog->ReferrerID(), row.sentEmpId);
    topUp(0, QStringLiteral("280000000000000001"));
    ASSERT_TRUE(waitGone());
    const auto sent = recharges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].empId, row.sentEmpId);
}

// The label is the name, two spaces and the mobile number, and the spaces stay when there is no
// number. An id that matches nobody falls back to the prompt and an empty id is sent. With no
// employees, even an id that is otherwise known is not sent.
static const ReferrerRow kReferrerRows[] = {
    {"Known", QStringLiteral("E002"), false, true, QStringLiteral("王磊  13800000002"),
     QStringLiteral("E002")},
    {"WithoutMobile", QStringLiteral("E003"), false, true, QStringLiteral("刘芳  "), QStringLiteral("E003")},
    {"UnknownId", QStringLiteral("NOPE"), false, true, QStringLiteral("请选推荐人"), QString()},
    {"NoneSet", QString(), false, true, QStringLiteral("请选推荐人"), QString()},
    {"NoEmployeesAtTheShop", QStringLiteral("E002"), true, false, QString(), QString()},
};
// The test takes its name from the row, so a failure reads as Known or NoneSet and not as a
// number. Names must be unique within the table and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Rows, MemberReferrer, ::testing::ValuesIn(kReferrerRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemberTest, ChoosingAnotherReferrerChangesWhatIsSent)
{
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    dialog->findChild<TTapButton *>(QStringLiteral("btnReferrer"))->click();
    TFamReferrer *choice = topModal<TFamReferrer>();
    ASSERT_NE(choice, nullptr);
    // The employees load after the list has opened, so its items can be counted only once that is
    // over.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !choice->Loading(); }));
    ASSERT_EQ(choice->Items().size(), 3);
    EXPECT_TRUE(choice->Items()[1]->isChecked());
    choice->Items()[0]->click();
    // Closing the list does not undo the choice made by the click.
    choice->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    EXPECT_EQ(dialog->ReferrerID(), QStringLiteral("E001"));
    EXPECT_EQ(text("txtReferrer"), QStringLiteral("张敏  13800000001"));
}

TEST_F(MemberTest, APaidTopUpClosesWithTrueAndNoSecretReachesALog)
{
    const QString payCode = QStringLiteral("280000000000000077");
    // The 12.00 is only carried along: the top-up below is still the 100 of the chosen rule.
    open(kGoldCard, Currency::fromScaled(12 * Currency::Scale));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(dialog->BSMoney(), Currency::fromScaled(12 * Currency::Scale));
    topUp(0, payCode);
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{true});
    const auto sent = recharges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cardNo, kGoldCard);
    EXPECT_EQ(sent[0].payCode, payCode);
    EXPECT_EQ(sent[0].savingRuleId, 101);
    // The request carries the amount to pay, without the gift. The balance at the server then
    // grows by both: 50 + 100 + 10 = 160.
    EXPECT_EQ(sent[0].value, Currency::fromScaled(100 * Currency::Scale));
    EXPECT_TRUE(sent[0].paid);
    EXPECT_EQ(cy.pay().balance(kGoldCard), Currency::fromScaled(160 * Currency::Scale));
    EXPECT_TRUE(errorBoxes().isEmpty()) << errorBoxes().join(QLatin1Char('|')).toStdString();
    // Notices belong to a top-up that the dialog has stopped waiting for, so a plain success gives
    // none.
    EXPECT_TRUE(notices.isEmpty());
    // Read after the dialog has gone, so lines written while it closed are covered too.
    const QString logs = allLogs();
    EXPECT_TRUE(logs.contains(QStringLiteral("充值成功")));
    EXPECT_FALSE(logs.contains(payCode)) << "the payment code reached a log";
    EXPECT_FALSE(logs.contains(kGoldCard)) << "the card number reached a log";
}

TEST_F(MemberTest, ClosingThePayCodeCaptureReenablesTheButtonAndSendsNothing)
{
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    dialog->ItemButtons().at(0)->click();
    okButton()->click();
    TFamMemberGetPayCode *capture = topModal<TFamMemberGetPayCode>();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->Title(), QStringLiteral("请出示付款码"));
    EXPECT_EQ(capture->Hint(), QStringLiteral("打开微信/支付宝将付款码对准扫描区"));
    EXPECT_FALSE(okButton()->isEnabled()); // while the capture is open
    capture->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    EXPECT_TRUE(okButton()->isEnabled());
    // Runs whatever the close may have queued, so a late request would be counted below.
    testsupport::drainPostedEvents();
    EXPECT_EQ(requests(kRechargePath), 0u);
    EXPECT_EQ(dialog->State(), TFamMember::psNone);
    EXPECT_TRUE(closes.empty());
}

TEST_F(MemberTest, WhileWaitingASecondTapOrScanStartsNoSecondTopUp)
{
    // "98…" codes never finish at the fake server.
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    topUp(0, QStringLiteral("980000000000000001"));
    ASSERT_TRUE(waiting());
    ASSERT_EQ(dialog->State(), TFamMember::psWait);
    // Two status queries show that the polling is running before the extra taps are tried.
    ASSERT_TRUE(testsupport::pumpUntil([this] { return requests(kRechargeStatusPath) >= 2; }));
    // The button shows the countdown and stays enabled, but does nothing now.
    EXPECT_TRUE(okButton()->isEnabled());
    okButton()->click();
    okButton()->click();
    EXPECT_EQ(topModal<TFamMemberGetPayCode>(), nullptr);
    // No capture is open to take this scan; if it started a top-up, the server would count a
    // second request.
    DispatchInput(QStringLiteral("980000000000000002"));
    testsupport::drainPostedEvents();
    EXPECT_EQ(requests(kRechargePath), 1u);
    EXPECT_EQ(dialog->State(), TFamMember::psWait);
    // The dialog keeps the code the server gave to the one top-up, and its status queries depend
    // on it.
    EXPECT_EQ(dialog->TopUpCode(), recharges().at(0).tsCode);
}

TEST_F(MemberTest, TheCountdownOnTheButtonRoundsTheSecondsLeft)
{
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    topUp(0, QStringLiteral("980000000000000003"));
    ASSERT_TRUE(waiting());
    EXPECT_EQ(okButton()->text(), QStringLiteral("60"));
    // Of the 60 seconds, 10.4 s gone leaves 49.6 and shows 50, while 10.6 s leaves 49.4 and shows
    // 49. At the end, 0.6 still shows 1 and 0.4 shows 0.
    const struct {
        qint64 elapsedMs;
        const char *shown;
    } steps[] = {{10400, "50"}, {10600, "49"}, {59400, "1"}, {59600, "0"}};
    qint64 at = 0;
    for (const auto &s : steps) {
        // The rows hold times since the start but advance takes a step, so the time already passed
        // is taken off: 10600 - 10400 moves on by 200 ms.
        advance(s.elapsedMs - at);
        at = s.elapsedMs;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return okButton()->text() == QLatin1String(s.shown); }))
            << s.elapsedMs << " ms: " << okButton()->text().toStdString();
    }
    // The 0 on the button is only rounding: 400 ms remain, and the dialog is still waiting.
    EXPECT_EQ(dialog->State(), TFamMember::psWait);
}

// How the dialog stops waiting, and whether the money arrives afterwards.
struct FollowRow {
    const char *name;
    // True when the close button ends the wait, false when the dialog's own time runs out.
    bool closeInsteadOfTimeOut;
    // Whether the server reports the payment after the dialog has stopped waiting.
    bool paysLater;
};

class MemberFollow : public MemberTest, public ::testing::WithParamInterface<FollowRow> {};

TEST_P(MemberFollow, ATopUpNoLongerWaitedForIsFollowedAndItsOutcomeToldOnce)
{
    const FollowRow &row = GetParam();
    // Shared by the test and the route handler, hence atomic. Setting paid to true changes the
    // answer to the next query.
    std::atomic<bool> paid{false};
    std::atomic<int> polls{0};
    cy.setRoute(kRechargeStatusPath, [&](const FakeCateringServer::Call &) {
        ++polls;
        // 200 settles the top-up as paid; 100 leaves it open, so the queries go on.
        return FakeCateringServer::ok(Json{{"payStatus", paid.load() ? 200 : 100}});
    });
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    topUp(0, QStringLiteral("280000000000000005"));
    ASSERT_TRUE(waiting());
    ASSERT_EQ(dialog->State(), TFamMember::psWait);
    // Kept now, because a time-out resets the dialog's code to -1 and a close takes the dialog
    // away.
    const int64_t code = dialog->TopUpCode();

    if (row.closeInsteadOfTimeOut) {
        dialog->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
        ASSERT_TRUE(waitGone());
        // The result is false although the money may still arrive; that news comes later, as a
        // notice.
        EXPECT_EQ(closes, std::vector<bool>{false});
    } else {
        // A little more than the limit, so the wait is over when the dialog next looks at the
        // time.
        advance(TFamMember::WaitMs + 600);
        ASSERT_TRUE(waitForErrorBox(QStringLiteral("支付查询超时")));
        // The dialog starts over with the member's first card.
        ASSERT_TRUE(loaded());
        EXPECT_EQ(dialog->State(), TFamMember::psNone);
        EXPECT_EQ(dialog->TopUpCode(), -1);
        EXPECT_EQ(dialog->CurrCard(), kGoldCard);
        EXPECT_EQ(okButton()->text(), QStringLiteral("立即充值"));
        EXPECT_TRUE(closes.empty());
    }
    ASSERT_EQ(TTopUpFollower::Running(), 1);
    // The queries must go on after the dialog has stopped waiting, which shows the follower at
    // work.
    const int before = polls.load();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return polls.load() >= before + 2; }));
    EXPECT_TRUE(notices.isEmpty());

    // Either a later query finds the payment, or the follower's own time runs out. Both must end
    // it, or Running would not return to 0.
    if (row.paysLater)
        paid = true;
    else
        advance(TTopUpFollower::FollowMs);
    ASSERT_TRUE(testsupport::pumpUntil([] { return TTopUpFollower::Running() == 0; }));
    const QString expected =
        row.paysLater ? TTopUpFollower::PaidText(kGoldCard) : TTopUpFollower::UnknownText(kGoldCard);
    // Exactly one notice for the whole top-up, and it names the card by its last four digits.
    EXPECT_EQ(notices, QStringList{expected});
    EXPECT_TRUE(expected.endsWith(QStringLiteral(" ****0001")));
    // Following asks for the status alone; the charge is not sent a second time.
    EXPECT_EQ(requests(kRechargePath), 1u);
    const QString logs = allLogs();
    // The log names the top-up by its code, since the card number must stay out of it.
    EXPECT_TRUE(logs.contains(row.paysLater ? QStringLiteral("充值已到账: 充值单 %1").arg(code)
                                            : QStringLiteral("充值结果未知: 充值单 %1").arg(code)));
    EXPECT_FALSE(logs.contains(kGoldCard));
    EXPECT_FALSE(logs.contains(QStringLiteral("280000000000000005")));
}

// The two flags in all four combinations.
static const FollowRow kFollowRows[] = {
    {"TimedOutThenPaid", false, true},
    {"TimedOutNeverConfirmed", false, false},
    {"ClosedWhileWaitingThenPaid", true, true},
    {"ClosedWhileWaitingNeverConfirmed", true, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, MemberFollow, ::testing::ValuesIn(kFollowRows),
                         [](const auto &info) { return std::string(info.param.name); });

// A fault of the server while the member is read: the dialog tells it and closes.
struct LoadFaultRow {
    const char *name;
    // Runs before the dialog opens, so the fault is in place for its first request.
    std::function<void(MemberTest &, FakeCateringServer &)> arrange;
    QString message; // empty: any message
};

class MemberLoadFault : public MemberTest, public ::testing::WithParamInterface<LoadFaultRow> {
public:
    // The rows are lambdas outside the fixture, so the test hands them the server as an argument.
    FakeCateringServer &server() { return cy; }
};

TEST_P(MemberLoadFault, IsShownAndTheDialogClosesOnceWithFalse)
{
    const LoadFaultRow &row = GetParam();
    row.arrange(*this, server());
    open(kGoldCard);
    ASSERT_TRUE(waitGone());
    // A single false: a failed load ends the dialog through the same handler as the close button
    // does.
    EXPECT_EQ(closes, std::vector<bool>{false});
    const QStringList boxes = errorBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // The text of a transport fault is not fixed by the row; it is enough that the box is not
    // empty.
    if (row.message.isEmpty()) {
        EXPECT_FALSE(boxes[0].isEmpty());
    } else {
        EXPECT_EQ(boxes[0], row.message);
    }
    EXPECT_EQ(requests(kRechargePath), 0u);
}

static const LoadFaultRow kLoadFaultRows[] = {
    {"Refused",
     [](MemberTest &, FakeCateringServer &) {
         // A local port where no server is expected, so the connection is refused and the test
         // need not sit through a time-out.
         Settings::Update([](TSetting &s) { s.CYServer = QStringLiteral("127.0.0.1:1"); }, false);
     },
     QString()},
    {"Non200",
     [](MemberTest &, FakeCateringServer &s) {
         s.answerOnce(kMemberPath, ScriptedAnswer::json("busy", 503, "Service Unavailable"));
     },
     QString()},
    {"Refusal",
     [](MemberTest &, FakeCateringServer &s) {
         // A proper answer that says no; the server's text reaches the user word for word.
         s.answerFailureOnce(kMemberPath, 0, QStringLiteral("会员已冻结"));
     },
     QStringLiteral("会员已冻结")},
    {"NoCardList", [](MemberTest &, FakeCateringServer &s) { s.answerDataOnce(kMemberPath, Json::object()); },
     QStringLiteral("缺少data.cardList数据")},
    {"CardListOfTheWrongType",
     [](MemberTest &, FakeCateringServer &s) {
         // A string where an array belongs counts as missing, so the message is the same as in
         // NoCardList.
         s.answerDataOnce(kMemberPath, Json{{"cardList", "8800000001"}});
     },
     QStringLiteral("缺少data.cardList数据")},
    {"NoCards",
     [](MemberTest &, FakeCateringServer &s) {
         // The list is there and of the right type but has no entries, which gets a message of its
         // own.
         s.answerDataOnce(kMemberPath, Json{{"cardList", Json::array()}});
     },
     QStringLiteral("没有信息")},
    {"NoItemList",
     [](MemberTest &, FakeCateringServer &s) {
         // The cards arrive well here; it is the list of top-up items that lacks its data, and the
         // dialog closes all the same.
         s.answerDataOnce(kSavingPath, Json{{"list", 1}});
     },
     QStringLiteral("缺少data.detailed数据")},
    {"DroppedConnection",
     [](MemberTest &, FakeCateringServer &s) {
         ScriptedAnswer drop;
         // The connection is cut in place of an answer, unlike in Refused, where none comes about.
         drop.dropConnection = true;
         s.answerOnce(kMemberPath, drop);
     },
     QString()},
};
INSTANTIATE_TEST_SUITE_P(Rows, MemberLoadFault, ::testing::ValuesIn(kLoadFaultRows),
                         [](const auto &info) { return std::string(info.param.name); });

// A fault of the top-up request: shown, nothing waited for, the dialog stays
// and can try again.
struct TopUpFaultRow {
    const char *name;
    // Runs after the member has loaded, so the fault meets the top-up and not the loading.
    std::function<void(FakeCateringServer &)> arrange;
    // Empty when any text will do; a box must still appear.
    QString message;
};

class MemberTopUpFault : public MemberTest, public ::testing::WithParamInterface<TopUpFaultRow> {
public:
    FakeCateringServer &server() { return cy; }
};

TEST_P(MemberTopUpFault, IsShownAndTheDialogStaysReadyForAnotherTry)
{
    const TopUpFaultRow &row = GetParam();
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    row.arrange(server());
    topUp(0, QStringLiteral("280000000000000009"));
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !errorBoxes().isEmpty(); }));
    if (!row.message.isEmpty()) {
        EXPECT_EQ(errorBoxes(), QStringList{row.message});
    }
    // Back at psNone with the item still chosen, so the button is enabled at once and another
    // payment code can be tried.
    EXPECT_EQ(dialog->State(), TFamMember::psNone);
    EXPECT_FALSE(dialog->Busy());
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_EQ(okButton()->text(), QStringLiteral("立即充值"));
    // A top-up that failed has no code to ask about, so no status query may go out.
    EXPECT_EQ(requests(kRechargeStatusPath), 0u);
    EXPECT_TRUE(closes.empty());
    EXPECT_FALSE(allLogs().contains(QStringLiteral("280000000000000009")));
}

static const TopUpFaultRow kTopUpFaultRows[] = {
    {"Refusal",
     [](FakeCateringServer &s) { s.answerFailureOnce(kRechargePath, 0, QStringLiteral("付款码已失效")); },
     QStringLiteral("付款码已失效")},
    {"Non200",
     [](FakeCateringServer &s) {
         s.answerOnce(kRechargePath, ScriptedAnswer::json("", 500, "Internal Server Error"));
     },
     QString()},
    {"NoCodeBack",
     [](FakeCateringServer &s) {
         // Code 1 looks like success, but without data there is no top-up code to follow, so it
         // has to count as a failure.
         s.answerOnce(kRechargePath, ScriptedAnswer::json(R"({"code":1,"msg":""})"));
     },
     QStringLiteral("充值失败: 没有充值单号")},
    {"TruncatedAnswer",
     [](FakeCateringServer &s) {
         // Breaks off inside a key, so the body is not valid JSON although it begins like a
         // success.
         s.answerOnce(kRechargePath, ScriptedAnswer::json(R"({"code":1,"data":{"tsC)"));
     },
     QString()},
};
INSTANTIATE_TEST_SUITE_P(Rows, MemberTopUpFault, ::testing::ValuesIn(kTopUpFaultRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemberTest, AStatusQueryThatFailsIsShownOnceAndTheWaitGoesOnToThePayment)
{
    std::atomic<int> polls{0};
    cy.setRoute(kRechargeStatusPath, [&](const FakeCateringServer::Call &) {
        const int n = ++polls;
        // Queries 1 to 3 fail, the fourth says still open, and from the fifth on the top-up is
        // paid.
        if (n <= 3)
            return FakeCateringServer::failure(0, QStringLiteral("系统繁忙"));
        return FakeCateringServer::ok(Json{{"payStatus", n >= 5 ? 200 : 100}});
    });
    open(kGoldCard);
    ASSERT_TRUE(loaded());
    topUp(1, QStringLiteral("280000000000000010"));
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_GE(polls.load(), 5);
    // Three failures with the same text give one box, not three, and none of them ends the wait.
    EXPECT_EQ(errorBoxes(), QStringList{QStringLiteral("系统繁忙")});
}

TEST_F(MemberTest, WithoutANumberTheCardIsAskedForAndAScanLoadsIt)
{
    open(QString());
    TFamMemberGetNumber *capture = topModal<TFamMemberGetNumber>();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->Title(), QStringLiteral("请刷会员卡"));
    EXPECT_EQ(capture->Hint(), QStringLiteral("请将会员卡、会员卡二维码放到扫描区"));
    // The server is not asked for a member until a card has been read.
    EXPECT_EQ(requests(kMemberPath), 0u);
    DispatchInput(QStringLiteral("8800000010"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(dialog->CurrCard(), QStringLiteral("8800000010"));
    // The scanned text goes out once, unchanged, as cardNo.
    const auto bodies = cy.bodiesFor(kMemberPath);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(qjson::getString(qjson::parse(bodies[0]), "cardNo"), QStringLiteral("8800000010"));
}

TEST_F(MemberTest, ClosingTheNumberCaptureEndsTheDialogWithFalseOnce)
{
    open(QString());
    TFamMemberGetNumber *capture = topModal<TFamMemberGetNumber>();
    ASSERT_NE(capture, nullptr);
    // An empty input (Enter alone) counts as no card, as the close button does.
    DispatchInput(QString());
    // The empty input has already ended the capture, so this card comes too late and must not load
    // a member.
    DispatchInput(QStringLiteral("8800000010"));
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(requests(kMemberPath), 0u);
}

TEST_F(MemberTest, ClosedWhileTheMemberIsStillLoadingEndsTheRequestAndClosesOnce)
{
    ScriptedAnswer stall;
    // Declares 200 bytes and sends none of them, which leaves the client waiting for the body.
    stall.stallAfterBytes = 0;
    stall.declaredLength = 200;
    cy.answerOnce(kMemberPath, stall);
    open(kGoldCard);
    // The close must come while the request is held at the server; any earlier, there would be no
    // stalled read to end.
    ASSERT_TRUE(testsupport::pumpUntil([this] { return requests(kMemberPath) == 1; }));
    ASSERT_TRUE(dialog->Busy());
    dialog->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{false});
    // The stalled read ends with the dialog rather than at its time-out.
    EXPECT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 20000));
    // The read was broken off by the close itself, so the user is shown no error.
    EXPECT_TRUE(errorBoxes().isEmpty());
}

TEST_F(MemberTest, DestroyedWithItsWindowDuringASlowStatusQueryNothingRunsLate)
{
    // The test needs a window it can destroy while the dialog is open, so the dialog is built and
    // wired here by hand and not through open.
    auto window = std::make_unique<QWidget>();
    window->resize(800, 900);
    window->show();
    ScriptedAnswer stall;
    stall.stallAfterBytes = 0;
    stall.declaredLength = 200;
    // A route and not a single answer, so each status query hangs, however many are sent.
    cy.setRoute(kRechargeStatusPath, [stall](const FakeCateringServer::Call &) { return stall; });
    dialog = new TFamMember(window.get());
    dialog->SetOnClose([this](bool ok) { closes.push_back(ok); });
    dialog->SetOnNotice([this](const QString &t) { notices.append(t); });
    dialog->SetLog(log.get());
    dialog->ShowModal(window.get());
    dialog->Init(kGoldCard, Currency());
    ASSERT_TRUE(loaded());
    topUp(0, QStringLiteral("280000000000000011"));
    ASSERT_TRUE(waiting());
    // The query must be under way when the window goes, as that is the moment under test.
    ASSERT_TRUE(testsupport::pumpUntil([this] { return requests(kRechargeStatusPath) == 1; }));
    window.reset(); // the window goes: the dialog with it, its question is dropped
    ASSERT_TRUE(waitGone());
    // Waits until the outstanding work is finished, so a late answer has had its chance to reach a
    // handler before the checks below.
    EXPECT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 20000));
    // Destruction is not a close: the close button would have added a false here, but this way no
    // handler is called and no notice is given.
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(notices.isEmpty());
}
