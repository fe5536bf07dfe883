/*
 * Follows member top-ups through the whole window against the fake catering server. One group
 * checks when the price box opens the member centre, one starts a top-up from a bus message and
 * closes the centre before the payment is confirmed, and the last tops up from a failed bill
 * payment and sees the bill paid. Cards and pay codes enter through DispatchInput, as scanned text
 * does, so the dialog that is to take them must be open or the bill ready first. Server answers
 * arrive while events are pumped, so each step waits for a dialog's state before the next click.
 */
#include "WindowTest.h"
#include "dialogs/FamModal.h"
#include "foundation/InputMonitor.h"
#include "foundation/MessageBus.h"
#include "mainwindow/MainBill.h"
#include "panels/FamSelectedItems.h"
#include "payment/FamMember.h"
#include "payment/FamMemberCapture.h"
#include "payment/MemberItems.h"
#include "payment/TopUpFollower.h"
#include "payment/famAddOrder.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <atomic>

namespace {

const QByteArray kRechargeStatusPath = "/zq8/canyin/aiidentify/aibill/getcrmbillstatus";

// Searches from the back of the list, where the topmost dialog is, and passes over released ones,
// which can stay listed until they are deleted. Returns null if no live dialog of the type is
// open.
template <class T> T *openOn(QWidget *form)
{
    const QList<TFamModal *> open = ModalsOf(form);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (auto *m = qobject_cast<T *>(*it); m && !m->Released())
            return m;
    return nullptr;
}

struct PriceBoxCase {
    const char *name;
    bool memberPlugin;
    const char *topUpValue; // server setting 101502004
    // Expected both for the top-up label being shown and for a click on the box opening the
    // centre.
    bool opens;
};

class MemberPriceBox : public wtest::WindowTestBase, public ::testing::WithParamInterface<PriceBoxCase> {
protected:
    // Leaves the window's own settings alone and sets up the fake server, because the top-up offer
    // depends on what the server reports.
    void Configure(TSetting &) override
    {
        catering.setPluginFlag(QStringLiteral("2003070"), GetParam().memberPlugin);
        catering.setSettingValue(101502004, QString::fromLatin1(GetParam().topUpValue));
    }
};

class MemberWindow : public wtest::WindowTestBase {};

} // namespace

TEST_P(MemberPriceBox, OpensTheMemberCentreOnlyWhileItOffersTheTopUp)
{
    const PriceBoxCase &c = GetParam();
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    QWidget *box = wt::find<QWidget>(window.get(), QStringLiteral("layMemberPrice"));
    ASSERT_EQ(shown(window.get(), "labMemberTopup"), c.opens);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, 8));
    Settle();
    ASSERT_EQ(openOn<TFamMember>(window.get()) != nullptr, c.opens);
    if (!c.opens)
        return;
    // Without a member the card is asked for first.
    EXPECT_NE(openOn<TFamMemberGetNumber>(window.get()), nullptr);
    DispatchInput(QString()); // nothing read: the centre closes again
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        // An object given to deleteLater goes only when its DeferredDelete event is handled.
        // Sending those events inside the condition lets the closed dialog disappear during the
        // wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !HasModal(window.get());
    }));
}

// Either switch is enough by itself: the plugin with the setting at "0", or the setting at "1"
// without the plugin. Only with both off does the box stay shut.
INSTANTIATE_TEST_SUITE_P(Cases, MemberPriceBox,
                         ::testing::Values(PriceBoxCase{"MemberPlugin", true, "0", true},
                                           PriceBoxCase{"TopUpSetting", false, "1", true},
                                           PriceBoxCase{"Neither", false, "0", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemberWindow, TheTopUpMessageOpensTheCentreForThatMemberAndALateTopUpReachesTheErrorLine)
{
    // Atomic, because the route's handler reads it while the test body sets it, and the two need
    // not run on the same thread.
    std::atomic<bool> paid{false};
    catering.setRoute(kRechargeStatusPath, [&](const FakeCateringServer::Call &) {
        return FakeCateringServer::ok(Json{{"payStatus", paid.load() ? 200 : 100}});
    });
    // A short interval, so that the follower notices the changed status soon after `paid` is set.
    TTopUpFollower::SetPollIntervalMs(40);
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    TMessageBus::Instance().PublishMemberTopUp({QStringLiteral("8800000010"), Currency::fromScaled(120000)});
    TFamMember *member = openOn<TFamMember>(window.get());
    ASSERT_NE(member, nullptr);
    // Turns null by itself when the dialog is destroyed, which is how the test notices the
    // deletion; the plain pointer must not be used after that.
    QPointer<TFamMember> alive(member);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !member->Busy() && !member->CurrCard().isEmpty(); }));
    EXPECT_EQ(member->CurrCard(), QStringLiteral("8800000010"));
    EXPECT_EQ(member->BSMoney(), Currency::fromScaled(120000));

    ASSERT_FALSE(member->ItemButtons().isEmpty());
    member->ItemButtons().at(0)->click();
    member->findChild<TToolButton *>(QStringLiteral("btnOK"))->click();
    ASSERT_NE(openOn<TFamMemberGetPayCode>(window.get()), nullptr);
    DispatchInput(QStringLiteral("280000000000000021"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return member->State() == TFamMember::psWait; }));
    // Closed before the payment is confirmed: followed, and told when it arrives.
    member->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }));
    // The dialog is already gone here, so the follower does not depend on it to keep running.
    ASSERT_EQ(TTopUpFollower::Running(), 1);
    // Set only after the dialog's destruction, so the confirmation can reach staff through the
    // follower alone.
    paid = true;
    ASSERT_TRUE(testsupport::pumpUntil([] { return TTopUpFollower::Running() == 0; }));
    // Read without pumping again: the text must already be in place when the follower stops
    // counting as running.
    EXPECT_EQ(textOf(window.get(), "txtASyncErrorMessage"),
              TTopUpFollower::PaidText(QStringLiteral("8800000010")));
    // The interval is shared by the whole process, so later tests would otherwise go on polling
    // every 40 ms.
    TTopUpFollower::SetPollIntervalMs(1000);
}

namespace {

class MemberPayWindow : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        // With 0 the paid dialog is expected to stay open, so the test can find it and close it
        // itself.
        s.AutoClose_SuccessPay = 0;
    }
};

} // namespace

TEST_F(MemberPayWindow, AMemberCardShortOfBalanceIsToppedUpThroughTheFailActionAndTheBillPaid)
{
    const QString card = QStringLiteral("8800000010");
    catering.pay().setBalance(card, Currency::fromScaled(Currency::Scale)); // 1.00
    ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
    ASSERT_TRUE(WaitShopLoaded());
    window->SetUIMode(TUIMode::UIM_Manual);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    window->Bill()->AddManualItem(QStringLiteral("A001"), QStringLiteral("红烧肉"));
    // The card is offered only once the bill has its price and its context, so that the input
    // starts a payment.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return window->SelectItems()->Priced() && !window->SelectItems()->Context().isEmpty(); },
        wtest::Deadline));

    DispatchInput(card); // a member card read by the device manager
    TfamAddOrder *pay = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            pay = openOn<TfamAddOrder>(window.get());
            // The failed state alone is not enough: the payment's worker must have ended too
            // before the next action is clicked.
            return pay && pay->PayState() == TfamAddOrder::psFail && TfamAddOrder::RunningWorkers() == 0;
        },
        wtest::Deadline));
    auto *action = pay->findChild<TTapButton *>(QStringLiteral("btnFailAction4"));
    ASSERT_NE(action, nullptr);
    action->click();

    TFamMember *member = openOn<TFamMember>(window.get());
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !member->Busy() && !member->CurrCard().isEmpty(); },
                                       wtest::Deadline));
    EXPECT_EQ(member->CurrCard(), card);
    ASSERT_FALSE(member->ItemButtons().isEmpty());
    member->ItemButtons().at(0)->click();
    member->findChild<TToolButton *>(QStringLiteral("btnOK"))->click();
    ASSERT_NE(openOn<TFamMemberGetPayCode>(window.get()), nullptr);
    DispatchInput(QStringLiteral("280000000000000041"));

    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            // Looked up afresh on each pass instead of reusing `pay`, so the check holds whichever
            // dialog carries the second attempt.
            TfamAddOrder *d = openOn<TfamAddOrder>(window.get());
            return d && d->PayState() == TfamAddOrder::psSuccess && TfamAddOrder::RunningWorkers() == 0;
        },
        wtest::Deadline));
    const auto settled = catering.pay().settlements();
    // The first settlement is the one that failed for lack of balance, the second the retry after
    // the top-up. Its action id 4 matches the button btnFailAction4 clicked above. The size is
    // asserted because the next lines index into the list.
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[1].actionId, 4);
    EXPECT_EQ(settled[1].status, 1);
    ASSERT_EQ(catering.pay().recharges().size(), 1u);
    EXPECT_TRUE(catering.pay().recharges()[0].paid);
    openOn<TfamAddOrder>(window.get())->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    // Paid: the window starts over with an empty bill.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return window->SelectItems()->GetData().isEmpty(); }, wtest::Deadline));
}
