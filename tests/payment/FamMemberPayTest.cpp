#include "PayFixture.h"
#include "dialogs/FamModal.h"
#include "foundation/InputMonitor.h"
#include "payment/FamMember.h"
#include "payment/FamMemberCapture.h"
#include "payment/MemberItems.h"
#include "ui/ToolButton.h"

// The pay dialog's fail action 4: a member card without enough balance is
// topped up in the member centre, then the bill is settled again with the
// action id 4.
namespace {

const QString kCard = QStringLiteral("8800000010"); // 赵强's card, balance 3.50

class MemberPayTest : public PayTest {
protected:
    void SetUp() override
    {
        PayTest::SetUp();
        cy.pay().setBalance(kCard, Currency::fromScaled(Currency::Scale)); // 1.00: too little for the bill
    }

    // As the window wires it: the member centre over the same form, and the
    // pay dialog told once whether the top-up was confirmed.
    void payWithTopUp()
    {
        pay(kCard, false);
        dialog->SetOnMemberTopUp(
            [this](const QString &ANumber, Currency AMoney, std::function<void(bool)> done) {
                member = new TFamMember(&form);
                member->SetOnClose(std::move(done));
                member->SetLog(log.get());
                member->ShowModal(&form);
                member->Init(ANumber, AMoney);
            });
    }

    template <class T> T *topModal() const
    {
        const QList<TFamModal *> open = ModalsOf(&form);
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (auto *m = qobject_cast<T *>(*it); m && !m->Released())
                return m;
        return nullptr;
    }

    QPointer<TFamMember> member;
};

} // namespace

TEST_F(MemberPayTest, ATopUpConfirmedSettlesTheBillAgainWithActionFour)
{
    payWithTopUp();
    ASSERT_TRUE(waitForState());
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psFail);
    EXPECT_EQ(dialog->StateText(), QStringLiteral("会员卡余额不足"));
    TTapButton *topUp = button(QStringLiteral("btnFailAction4"));
    ASSERT_NE(topUp, nullptr);
    topUp->click();
    ASSERT_FALSE(member.isNull());
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !member->Busy() && !member->CurrCard().isEmpty(); }));
    EXPECT_EQ(member->CurrCard(), kCard);
    // The amount the server gave with the failed status, the bill's total.
    const auto first = cy.pay().settlements();
    ASSERT_EQ(first.size(), 1u);
    const Json *total = qjson::find(first[0].context, "lastTotal");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(member->BSMoney(), Currency::parse(qjson::toText(*total)));
    ASSERT_FALSE(member->ItemButtons().isEmpty());
    member->ItemButtons().at(0)->click(); // 50.00
    member->findChild<TToolButton *>(QStringLiteral("btnOK"))->click();
    ASSERT_NE(topModal<TFamMemberGetPayCode>(), nullptr);
    DispatchInput(QStringLiteral("280000000000000031"));

    ASSERT_TRUE(testsupport::pumpUntil([this] { return settleRequests() == 2 && waitForState(); }));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->PayState(), TfamAddOrder::psSuccess);
    EXPECT_EQ(dialog->StateText(), QStringLiteral("支付成功"));
    const auto settled = cy.pay().settlements();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].actionId, 0);
    EXPECT_EQ(settled[1].actionId, 4);
    EXPECT_EQ(cy.pay().recharges().size(), 1u);
    EXPECT_TRUE(member.isNull());
    EXPECT_FALSE(allLogs().contains(QStringLiteral("280000000000000031")));
}

TEST_F(MemberPayTest, ATopUpGivenUpClosesThePayDialogWithoutASecondSettlement)
{
    payWithTopUp();
    ASSERT_TRUE(waitForState());
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psFail);
    button(QStringLiteral("btnFailAction4"))->click();
    ASSERT_FALSE(member.isNull());
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !member->Busy() && !member->CurrCard().isEmpty(); }));
    member->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
    ASSERT_TRUE(waitGone());
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(settleRequests(), 1u);
    EXPECT_TRUE(cy.pay().recharges().empty());
}
