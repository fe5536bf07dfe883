#include "../ui/WidgetTest.h"
#include "MemberFixture.h"
#include "ui/Screenshot.h"

#include <QImage>

// The member centre as the cashier sees it, rendered to PNG (build/.../shots,
// or $QMR_SHOT_DIR) so it can be looked at.
TEST_F(MemberTest, LookOfTheMemberCentreWithThreeItemsAndTwoCards)
{
    cy.answerDataOnce(kMemberPath,
                      Json{{"cardList", Json::array({Json{{"cardNo", "8800000001"},
                                                          {"cardTypeName", "金卡"},
                                                          {"balanceMoney", 50},
                                                          {"validateEndTime", "2030-12-31 23:59:59"}},
                                                     Json{{"cardNo", "8800000002"},
                                                          {"cardTypeName", "储值卡"},
                                                          {"balanceMoney", 5},
                                                          {"validateEndTime", "2027-06-30 23:59:59"}}})}});
    form.resize(900, 860);
    open(QStringLiteral("13900000001"));
    ASSERT_TRUE(loaded());
    ASSERT_EQ(dialog->MemberCards().size(), 2);
    ASSERT_EQ(dialog->ItemButtons().size(), 3);
    dialog->ItemButtons().at(1)->click();
    testsupport::pumpFor(30);
    ASSERT_TRUE(Screenshot::SavePng(&form, wt::shotPath(QStringLiteral("member_centre"))));
    const QImage shot = Screenshot::Render(&form);
    // The dimmed backdrop at the corner; the card picture and the chosen
    // item in the brand's orange.
    EXPECT_LT(qGray(shot.pixel(4, 4)), 160);
    const QWidget *card = dialog->findChild<QWidget *>(QStringLiteral("layCard"));
    const QPoint inCard = card->mapTo(&form, QPoint(card->width() - 10, card->height() / 2));
    EXPECT_EQ(shot.pixelColor(inCard), QColor(0xFF, 0x7A, 0x45));
    EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("btnSelectCard"))->isVisible());

    // The card choice over it, the shown card checked.
    dialog->findChild<TTapButton *>(QStringLiteral("btnSelectCard"))->click();
    ASSERT_NE(topModal<TFamMemberCards>(), nullptr);
    testsupport::pumpFor(30);
    ASSERT_TRUE(Screenshot::SavePng(&form, wt::shotPath(QStringLiteral("member_cards"))));
}
