/*
 * Drives the pay dialog through settlement, status polling and closing against a fake catering
 * server and a fake AI server, then compares what the customer sees, what the opener is told and
 * what the servers recorded. A payment starts with pay(), waitForState() waits for the dialog to
 * leave its waiting state, and closes and unknowns collect the opener's callbacks. Tests that
 * shorten the dialog's second do so before pay(), so the countdown runs on it from the start. A
 * fault table covers single payments, separate tests cover timing, retries and top-up, and the
 * last part checks the width arithmetic of the action row.
 */
#include "PayFixture.h"
#include "payment/PayActionRow.h"

#include <QLabel>
#include <QTest>

namespace {

const QString kUnknown = QStringLiteral("支付结果未知, 请核实后再操作");
// Faults are set per path: a payment is settled once through kSettle and its result is then polled
// through kStatus.
const QByteArray kSettle = "/zq8/canyin/aiidentify/aibill/billsettle";
const QByteArray kStatus = "/zq8/canyin/aiidentify/aibill/checksettlestatus";

// Builds the fake server's answers for payment codes that begin with prefix. pendingPolls is the
// number of status queries answered as pending before status is given: 1 means one pending answer
// and then the result, 0 the result at once, -1 no result ever. Status 1 is paid and 2 is failed.
FakeSettleScript script(const QString &prefix, int pendingPolls, int status, const QString &des = QString(),
                        Json actions = Json::array())
{
    FakeSettleScript s;
    s.prefix = prefix;
    s.pendingPolls = pendingPolls;
    s.status = status;
    s.des = des;
    s.actions = std::move(actions);
    return s;
}

// One row of the fault matrix: how the servers misbehave for a payment code,
// and what the customer must be told.
struct FaultRow {
    const char *name;
    QString code;
    // Runs before pay(); left empty where the fake server's own answer for the code is enough.
    std::function<void(PayTest &)> arrange;
    // Counted at the server, so a refused connection gives 0. The other rows expect 1, because a
    // failed poll may repeat the query but must not repeat the settlement.
    size_t settleRequests; // settlement requests the client sends
    TfamAddOrder::TPayState state;
    QString text;               // the dialog's final text; empty: any error message
    bool unknownReported;       // the opener is told the outcome is unknown
    bool uploaded;              // the tray went to the AI server with the bill id
    bool runsOutOfTime = false; // runs into the dialog's 60 seconds (shrunk)
};

class PayFaultMatrix : public PayTest, public ::testing::WithParamInterface<FaultRow> {
public:
    // The fixture needs the server objects, so rows reach them through here.
    FakeCateringServer &server() { return cy; }
};

} // namespace

TEST_P(PayFaultMatrix, SettlesAsOftenAsIntendedAndTellsTheTruthOrSaysUnknown)
{
    const FaultRow &row = GetParam();
    // The faults have to be in place before the payment starts, as the first request may go out at
    // once.
    if (row.arrange)
        row.arrange(*this);
    // Rows that do not test the time limit keep the fixture's second, so a slow machine does not
    // push them into the time-out.
    if (row.runsOutOfTime)
        TfamAddOrder::SetSecondMs(kShortSecondMs);
    pay(row.code);
    ASSERT_TRUE(waitForState()) << "the dialog never left the waiting state";
    ASSERT_FALSE(dialog.isNull());

    EXPECT_EQ(settleRequests(), row.settleRequests);
    EXPECT_EQ(dialog->PayState(), row.state);
    // An empty text accepts any error message, but not the unknown-result text and not the success
    // text, since either would tell the customer something else than a plain error.
    if (row.text.isEmpty()) {
        EXPECT_FALSE(dialog->StateText().isEmpty());
        EXPECT_NE(dialog->StateText(), kUnknown);
        EXPECT_NE(dialog->StateText(), QStringLiteral("支付成功"));
    } else {
        EXPECT_EQ(dialog->StateText(), row.text);
    }
    EXPECT_EQ(unknowns.size(), row.unknownReported ? 1u : 0u);
    // Waits for uploads still on their way; without it a count of 0 could just mean the upload had
    // not arrived yet.
    ASSERT_TRUE(uploadsDelivered());
    EXPECT_EQ(ai.uploadLogs().size(), row.uploaded ? 1u : 0u);

    // What the server settled agrees with what the customer saw.
    const auto settled = cy.pay().settlements();
    // The check goes one way: money the server took must be shown as paid. Settlements that are
    // unfinished or ended with another status are judged by the row's own text.
    for (const auto &s : settled) {
        if (s.finished && s.status == 1) {
            EXPECT_EQ(dialog->StateText(), QStringLiteral("支付成功"));
        }
    }

    closeNow();
    EXPECT_TRUE(dialog.isNull());
    ASSERT_EQ(closes.size(), 1u);
    // The opener gets true for psSuccess alone. That includes OrderOnlyAdded, whose text differs
    // from a paid order and which uploads nothing.
    EXPECT_EQ(closes[0], row.state == TfamAddOrder::psSuccess);
    // Workers may still write log lines, so they have to end before the logs are searched for the
    // payment code.
    EXPECT_TRUE(testsupport::pumpUntil([] { return TfamAddOrder::RunningWorkers() == 0; }));
    EXPECT_FALSE(allLogs().contains(row.code)) << "the payment code reached a log";
}

// The leading digits of a code choose the fake server's answer. Rows with an empty arrange rely on
// its built-in ones: 18 is paid, 97 only adds the order, 98 stays pending and 99 fails with
// actions. A row that calls setScript uses a prefix of its own, such as 21, and its code must
// begin with it.
static const FaultRow kFaultRows[] = {
    {"PaidAfterOnePendingPoll",
     QStringLiteral("180000000000000001"),
     {},
     1,
     TfamAddOrder::psSuccess,
     QStringLiteral("支付成功"),
     false,
     true},
    {"SettleRefused", QStringLiteral("180000000000000002"),
     [](PayTest &) {
         // Nothing listens on port 1 of the loopback: the connection is refused.
         Settings::Update([](TSetting &s) { s.CYServer = QStringLiteral("127.0.0.1:1"); }, false);
     },
     0, TfamAddOrder::psError, QString(), false, false},
    {"SettleNon200", QStringLiteral("180000000000000003"),
     [](PayTest &t) {
         // The cast holds because the matrix test is the one caller of arrange and passes itself.
         // A lambda in the table is no member of the fixture and so goes through server().
         static_cast<PayFaultMatrix &>(t).server().answerOnce(
             kSettle, ScriptedAnswer::json("busy", 500, "Internal Server Error"));
     },
     1, TfamAddOrder::psError, QString(), false, false},
    {"SettleWithoutData", QStringLiteral("180000000000000004"),
     [](PayTest &t) {
         static_cast<PayFaultMatrix &>(t).server().answerOnce(kSettle,
                                                              ScriptedAnswer::json(R"({"code":1,"msg":""})"));
     },
     1, TfamAddOrder::psError, QStringLiteral("缺少data数据"), false, false},
    {"PollFailsOnceThenPaid", QStringLiteral("210000000000000001"),
     [](PayTest &t) {
         // The script and the fault work together: one status query fails, the later ones get the
         // scripted pending answer and then paid. The dialog has to go on polling after the
         // failure to reach success.
         auto &s = static_cast<PayFaultMatrix &>(t).server();
         s.pay().setScript(script(QStringLiteral("21"), 1, 1, QStringLiteral("支付成功")));
         s.answerFailureOnce(kStatus, 0, QStringLiteral("系统繁忙"));
     },
     1, TfamAddOrder::psSuccess, QStringLiteral("支付成功"), false, true},
    {"PollNon200OnceThenPaid", QStringLiteral("210000000000000002"),
     [](PayTest &t) {
         auto &s = static_cast<PayFaultMatrix &>(t).server();
         s.pay().setScript(script(QStringLiteral("21"), 1, 1, QStringLiteral("支付成功")));
         s.answerOnce(kStatus, ScriptedAnswer::json("", 502, "Bad Gateway"));
     },
     1, TfamAddOrder::psSuccess, QStringLiteral("支付成功"), false, true},
    {"PollConnectionDroppedOnceThenPaid", QStringLiteral("210000000000000003"),
     [](PayTest &t) {
         auto &s = static_cast<PayFaultMatrix &>(t).server();
         s.pay().setScript(script(QStringLiteral("21"), 1, 1, QStringLiteral("支付成功")));
         ScriptedAnswer drop;
         // Here the query gets no HTTP answer at all, unlike the 502 row; polling has to survive
         // both.
         drop.dropConnection = true;
         s.answerOnce(kStatus, drop);
     },
     1, TfamAddOrder::psSuccess, QStringLiteral("支付成功"), false, true},
    {"PollNeverFinishes",
     QStringLiteral("980000000000000001"),
     {},
     1,
     TfamAddOrder::psError,
     kUnknown,
     true,
     false,
     true},
    // 61 of the dialog's seconds at five queries a second: past its 60.
    {"PaidOnlyAfter61Seconds", QStringLiteral("220000000000000001"),
     [](PayTest &t) {
         // 61 * 5 = 305 pending answers, while 60 seconds leave room for about 300 queries, so the
         // paid answer comes too late.
         static_cast<PayFaultMatrix &>(t).server().pay().setScript(
             script(QStringLiteral("22"), 61 * 5, 1, QStringLiteral("支付成功")));
     },
     1, TfamAddOrder::psError, kUnknown, true, false, true},
    {"UnknownStatus", QStringLiteral("230000000000000001"),
     [](PayTest &t) {
         // A finished payment with a status the dialog does not know is neither paid nor failed.
         // The text names the number 7 and the opener is told the outcome is unknown, unlike
         // status 2 in the next row.
         static_cast<PayFaultMatrix &>(t).server().pay().setScript(
             script(QStringLiteral("23"), 0, 7, QStringLiteral("?")));
     },
     1, TfamAddOrder::psError, QStringLiteral("未知的支付状态: 7"), true, false},
    {"FailedWithoutActions", QStringLiteral("240000000000000001"),
     [](PayTest &t) {
         static_cast<PayFaultMatrix &>(t).server().pay().setScript(
             script(QStringLiteral("24"), 0, 2, QStringLiteral("余额不足")));
     },
     1, TfamAddOrder::psError, QStringLiteral("余额不足"), false, false},
    {"FailedWithActions",
     QStringLiteral("990000000000000001"),
     {},
     1,
     TfamAddOrder::psFail,
     QStringLiteral("支付失败: 付款码已失效"),
     false,
     false},
    {"OrderOnlyAdded",
     QStringLiteral("970000000000000001"),
     {},
     1,
     TfamAddOrder::psSuccess,
     QStringLiteral("加单成功"),
     false,
     false},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PayFaultMatrix, ::testing::ValuesIn(kFaultRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PayTest, CountdownClosingTheDialogDuringASlowSettlementReportsUnknown)
{
    TfamAddOrder::SetSecondMs(kShortSecondMs);
    // Headers and nothing more: the settlement is under way when the
    // dialog's 61 seconds run out, and the server may well have taken it.
    ScriptedAnswer stall;
    // A body of 100 bytes is announced and none of it sent, so the client goes on waiting instead
    // of seeing a complete answer.
    stall.stallAfterBytes = 0;
    stall.declaredLength = 100;
    cy.answerOnce(kSettle, stall);
    pay(QStringLiteral("180000000000000009"));
    ASSERT_TRUE(waitGone(60000));
    EXPECT_EQ(closes, std::vector<bool>{false});
    ASSERT_EQ(unknowns.size(), 1u);
    EXPECT_EQ(unknowns[0], 0); // no bill id came back
    EXPECT_EQ(settleRequests(), 1u);
    // The settlement request ends with the dialog instead of waiting out its time-out.
    EXPECT_TRUE(testsupport::pumpUntil([] { return TfamAddOrder::RunningWorkers() == 0; }, 15000));
}

TEST_F(PayTest, PaidUploadsTheTrayOfTheMomentPaymentStartedAndClosesItselfOnce)
{
    TfamAddOrder::SetSecondMs(200); // the auto-close of 5 seconds takes about 1.2 s
    pay(QStringLiteral("130000000000000001"));
    // A newer tray stored while the payment runs is not the one paid for.
    storedImage = "newer";
    storedInfo = QStringLiteral("{\"tray\":2}");
    QStringList countdown;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        // The pointer clears itself when the dialog is deleted, hence the test before use. The
        // countdown is sampled on each pass, as it can no longer be read once the dialog has
        // closed.
        if (dialog && dialog->PayState() == TfamAddOrder::psSuccess)
            countdown.append(dialog->CountdownText());
        return dialog.isNull();
    }));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes[0]);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("PaySuccess")});
    ASSERT_TRUE(uploadsDelivered());
    const auto uploads = ai.uploadLogs();
    ASSERT_EQ(uploads.size(), 1u);
    // The length is given explicitly: two bytes of 0xFF 0xD8 and the six of tray-1 make 8.
    EXPECT_EQ(uploads[0].Image, QByteArray("\xFF\xD8tray-1", 8));
    EXPECT_EQ(uploads[0].Info, QByteArray("{\"tray\":1}"));
    const auto settled = cy.pay().settlements();
    ASSERT_EQ(settled.size(), 1u);
    // The upload has to carry the bill id the settlement produced, which ties the tray to its
    // bill.
    EXPECT_EQ(uploads[0].Id, QByteArray::number(settled[0].bsId));
    // The auto-close counts down from 5; there is never a 6 or a 0.
    for (const QString &t : countdown)
        EXPECT_TRUE(t.isEmpty() || (t.toInt() >= 1 && t.toInt() <= 5)) << t.toStdString();
}

TEST_F(PayTest, WithoutStoredDataNothingIsUploaded)
{
    // The false leaves the fixture's tray unstored, so the payment succeeds with nothing to
    // upload.
    pay(QStringLiteral("180000000000000011"), false);
    ASSERT_TRUE(waitForState());
    EXPECT_EQ(dialog->StateText(), QStringLiteral("支付成功"));
    ASSERT_TRUE(uploadsDelivered());
    EXPECT_TRUE(ai.uploadLogs().empty());
}

TEST_F(PayTest, AutoCloseZeroKeepsThePaidDialogWithoutCountdown)
{
    Settings::Update([](TSetting &s) { s.AutoClose_SuccessPay = 0; }, false);
    TfamAddOrder::SetSecondMs(100);
    pay(QStringLiteral("180000000000000012"));
    ASSERT_TRUE(waitForState());
    // The usual auto-close comes after 5 of these seconds, so 15 are ample to show that 0 switches
    // it off.
    testsupport::pumpFor(1500); // 15 of the dialog's seconds: nothing closes it
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->CountdownText().isEmpty());
    EXPECT_TRUE(closes.empty());
}

TEST_F(PayTest, WhileWaitingNeitherTheBackdropNorAScanNorCloseEndsOrRepeatsThePayment)
{
    cy.pay().setScript(script(QStringLiteral("25"), -1, 1));
    pay(QStringLiteral("250000000000000001"));
    // Waiting for the first settlement matters: from here on a repeated one would show as a count
    // of 2.
    ASSERT_TRUE(testsupport::pumpUntil([this] { return settleRequests() == 1; }));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    bool handled = false;
    dialog->InputMonitor(QStringLiteral("250000000000000001"), handled);
    // The dialog must claim the scan although it does nothing with it; the state and the request
    // count below show that no second payment began.
    EXPECT_TRUE(handled);
    EXPECT_FALSE(button(QStringLiteral("btnClose"))->isVisible());
    // Lets a close that was merely posted take effect, so that the checks after it would notice
    // one.
    testsupport::drainPostedEvents();
    EXPECT_FALSE(dialog.isNull());
    EXPECT_TRUE(closes.empty());
    EXPECT_EQ(dialog->PayState(), TfamAddOrder::psWait);
    EXPECT_EQ(settleRequests(), 1u);
}

TEST_F(PayTest, CountdownClosingTheDialogDuringASlowQueryReportsUnknownOnce)
{
    // Room for the settlement itself on a slow machine: it must be answered
    // before the window runs out for the bill id to be known.
    TfamAddOrder::SetSecondMs(200);
    cy.pay().setScript(script(QStringLiteral("26"), -1, 1));
    // Every status query stalls until the client gives up on it.
    cy.setRoute(kStatus, [](const FakeCateringServer::Call &) {
        ScriptedAnswer stall;
        stall.stallAfterBytes = 0;
        stall.declaredLength = 100;
        return stall;
    });
    pay(QStringLiteral("260000000000000001"));
    // 60 of the dialog's seconds at 200 ms are about 12 real seconds, well inside this limit.
    ASSERT_TRUE(waitGone(60000));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_FALSE(closes[0]);
    const auto settled = cy.pay().settlements();
    ASSERT_EQ(settled.size(), 1u);
    ASSERT_EQ(unknowns.size(), 1u);
    // The settlement was answered before the time ran out, so the report carries the bill id,
    // where a stalled settlement can only report 0.
    EXPECT_EQ(unknowns[0], settled[0].bsId);
    // The worker's request ends with the dialog instead of waiting out its time-out.
    EXPECT_TRUE(testsupport::pumpUntil([] { return TfamAddOrder::RunningWorkers() == 0; }));
    EXPECT_EQ(settleRequests(), 1u);
}

TEST_F(PayTest, FailActionsRetryOnceWithTheChosenActionId)
{
    pay(QStringLiteral("990000000000000002"));
    ASSERT_TRUE(waitForState());
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psFail);
    EXPECT_FALSE(button(QStringLiteral("btnClose"))->isVisible());
    TTapButton *cancel = button(QStringLiteral("btnCancelPay"));
    // The number in the button's name is the action id that the next settlement sends, as
    // settled[1] shows below.
    TTapButton *retry = button(QStringLiteral("btnFailAction1"));
    TTapButton *topUp = button(QStringLiteral("btnFailAction4"));
    ASSERT_TRUE(cancel && retry && topUp);
    EXPECT_EQ(cancel->text(), QStringLiteral("放弃支付"));
    EXPECT_LT(cancel->x(), retry->x());
    EXPECT_LT(retry->x(), topUp->x());
    EXPECT_EQ(cancel->width(), 128);

    retry->click();
    // The buttons are gone the moment a retry starts: a second tap finds nothing.
    EXPECT_EQ(button(QStringLiteral("btnFailAction1")), nullptr);
    // Checked straight after the click, with no event loop in between: the tap itself puts the
    // dialog back to waiting. That also lets the next waitForState() wait for the second result
    // and not return on the first.
    EXPECT_EQ(dialog->PayState(), TfamAddOrder::psWait);
    ASSERT_TRUE(waitForState());
    const auto settled = cy.pay().settlements();
    ASSERT_EQ(settled.size(), 2u);
    // A first settlement carries action id 0, meaning no action was chosen.
    EXPECT_EQ(settled[0].actionId, 0);
    EXPECT_EQ(settled[1].actionId, 1);
    EXPECT_EQ(dialog->PayState(), TfamAddOrder::psFail);
}

TEST_F(PayTest, MemberTopUpActionTopsUpThenSettlesWithActionFour)
{
    QString toppedUp;
    pay(QStringLiteral("8800000003")); // a member card without balance
    // Stands in for the top-up dialog. It receives the card number that was used as payment code,
    // and calling done decides whether the payment goes on. It is set before the button is tapped,
    // which is when it is needed.
    dialog->SetOnMemberTopUp([&](const QString &number, Currency, std::function<void(bool)> done) {
        toppedUp = number;
        // The balance has to be raised before done(true), because that call leads to the second
        // settlement, which would fail again on an empty card.
        cy.pay().setBalance(number, Currency::fromScaled(100 * Currency::Scale));
        done(true);
    });
    ASSERT_TRUE(waitForState());
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psFail);
    button(QStringLiteral("btnFailAction4"))->click();
    ASSERT_TRUE(waitForState());
    EXPECT_EQ(toppedUp, QStringLiteral("8800000003"));
    const auto settled = cy.pay().settlements();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[1].actionId, 4);
    EXPECT_EQ(dialog->StateText(), QStringLiteral("支付成功"));
}

TEST_F(PayTest, MemberTopUpNotDoneClosesWithoutSettlingAgain)
{
    pay(QStringLiteral("8800000003"));
    // With done(false) the dialog closes itself and reports not paid; the request count of 1 shows
    // that no second settlement was tried.
    dialog->SetOnMemberTopUp([](const QString &, Currency, std::function<void(bool)> done) { done(false); });
    ASSERT_TRUE(waitForState());
    button(QStringLiteral("btnFailAction4"))->click();
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(settleRequests(), 1u);
}

TEST_F(PayTest, CloseCallsOnCloseOnceEvenWhenTappedTwice)
{
    pay(QStringLiteral("240000000000000009"));
    cy.pay().setScript(script(QStringLiteral("24"), 0, 2, QStringLiteral("余额不足")));
    ASSERT_TRUE(waitForState());
    TTapButton *close = button(QStringLiteral("btnClose"));
    close->click();
    // The second click follows before the event loop runs again, so it reaches a dialog that is
    // already closing; the opener must still hear of one close.
    close->click();
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{false});
}

struct RowCase {
    // Text widths of the action buttons alone; the cancel button is not listed, as its share of
    // the row is fixed.
    QList<int> textWidths;
    int row;
    int box;
};

class PayActionRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(PayActionRowTest, RowIsTheButtonsAndMarginsAndTheBoxAtLeast500)
{
    // The row is 144 for the cancel button plus text width + 80 for each action, and the box is
    // the row + 32 but at least 500. One action of 50 gives 144 + 130 = 274 and a box of 500.
    const TPayActionRowWidths w = PayActionRowWidths(GetParam().textWidths);
    EXPECT_EQ(w.row, GetParam().row);
    EXPECT_EQ(w.box, GetParam().box);
}

// The third case sits on the edge: 468 + 32 is exactly 500. The fourth passes it: 144 + 180 + 180
// = 504, so the box grows to 536.
INSTANTIATE_TEST_SUITE_P(Widths, PayActionRowTest,
                         ::testing::Values(RowCase{{}, 144, 500}, RowCase{{50}, 274, 500},
                                           RowCase{{100, 64}, 144 + 180 + 144, 500},
                                           RowCase{{100, 100}, 504, 536}));
