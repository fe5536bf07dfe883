/*
 * Renders the pay dialog while it waits, after a paid code and after two kinds of failure, and
 * saves a PNG of each. A test scripts the fake catering server where the default answer does not
 * fit, starts a payment with pay(), waits for the state it wants and then calls shoot(). Besides
 * the pictures it checks which buttons the state offers.
 */
#include "../ui/WidgetTest.h"
#include "PayFixture.h"
#include "ui/AppStyle.h"
#include "ui/Screenshot.h"

#include <QImage>

// The pay dialog in each state it shows the customer, rendered to PNG
// (build/.../shots, or $QMR_SHOT_DIR) so it can be looked at.
namespace {

class PayLook : public PayTest {
protected:
    void SetUp() override
    {
        AppStyle::Apply();
        PayTest::SetUp();
    }
    // Pumps events for 30 ms first so that pending layout and painting are done. A failed save is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    QImage shoot(const QString &name)
    {
        testsupport::pumpFor(30);
        EXPECT_TRUE(Screenshot::SavePng(&form, wt::shotPath(name)));
        return Screenshot::Render(&form);
    }
};

} // namespace

TEST_F(PayLook, Waiting)
{
    // The -1 keeps the payment pending, so the dialog is still waiting when the picture is taken.
    cy.pay().setScript({QStringLiteral("25"), 1, -1, 1, QStringLiteral("支付成功"), Json::array()});
    pay(QStringLiteral("250000000000000001"));
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !dialog->CountdownText().isEmpty(); }));
    const QImage shot = shoot(QStringLiteral("pay_waiting"));
    EXPECT_EQ(dialog->StateText(), QStringLiteral("支付中, 请等待..."));
    // The dimmed backdrop at the corner, the white box in the middle.
    EXPECT_LT(qGray(shot.pixel(4, 4)), 80);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2 - 140), QColor(Qt::white));
}

TEST_F(PayLook, PaidWithTheTopUpButton)
{
    cy.setPluginFlag(QStringLiteral("2003070"), true);
    pay(QStringLiteral("180000000000000001"));
    ASSERT_TRUE(waitForState());
    EXPECT_TRUE(button(QStringLiteral("btnMemberTopUp"))->isVisible());
    EXPECT_TRUE(button(QStringLiteral("btnClose"))->isVisible());
    shoot(QStringLiteral("pay_paid"));
}

TEST_F(PayLook, FailedWithTwoActions)
{
    pay(QStringLiteral("990000000000000001"));
    ASSERT_TRUE(waitForState());
    // psFail is the failure that offers actions; a failure without them ends in psError.
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psFail);
    shoot(QStringLiteral("pay_failed_actions"));
    EXPECT_FALSE(button(QStringLiteral("btnClose"))->isVisible());
    EXPECT_FALSE(button(QStringLiteral("btnMemberTopUp"))->isVisible());
}

TEST_F(PayLook, FailedWithoutActions)
{
    cy.pay().setScript({QStringLiteral("24"), 1, 0, 2, QStringLiteral("余额不足"), Json::array()});
    pay(QStringLiteral("240000000000000001"));
    ASSERT_TRUE(waitForState());
    ASSERT_EQ(dialog->PayState(), TfamAddOrder::psError);
    shoot(QStringLiteral("pay_failed"));
    // Without actions the cancel button does not exist at all, so the lookup gives nullptr rather
    // than a hidden button.
    EXPECT_EQ(button(QStringLiteral("btnCancelPay")), nullptr);
}
