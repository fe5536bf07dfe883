/*
 * Builds a dish tile from named style parts and fills them through SetStyleValue. SetInfo sets
 * name and prices, SetAmount the quantity badge, and resizeEvent places the parts by hand.
 * PlaceBadge runs after a change of amount or size, since the badge depends on both.
 */
#include "panels/ManualItemsItem.h"

#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"

#include <QFontMetrics>

namespace ManualItems {

namespace {
const QString Yuan = QStringLiteral("￥");
}

TItem::TItem(QWidget *AOwner) : TTapTile(QStringLiteral("Style_ManualItem"), AOwner)
{
    resize(100, 100);
    new TStyleRectangle(QStringLiteral("BG"), this);
    auto *text = new TStyleText(QStringLiteral("Text"), this);
    text->setTrimming(TStyleText::Trimming::Word);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *price = new TStyleText(QStringLiteral("Price"), this);
    price->setTrimming(TStyleText::Trimming::None);
    new TStyleRectangle(QStringLiteral("rtgSale"), this);
    auto *sale = new TStyleText(QStringLiteral("Sale"), this);
    sale->setAlignment(Qt::AlignCenter);
    sale->setTrimming(TStyleText::Trimming::None);
    auto *layAmount = new TStyleRectangle(QStringLiteral("layAmount"), this);
    auto *amount = new TStyleText(QStringLiteral("Amount"), layAmount);
    amount->setAlignment(Qt::AlignCenter);
    amount->setTrimming(TStyleText::Trimming::None);
    // These calls look the parts up by name, so they come after all parts exist; a new tile starts
    // without promotion price or badge.
    SetInfo(QString(), QString(), QString());
    SetAmount(Currency());
}

void TItem::SetInfo(const QString &AName, const QString &APrice, const QString &APromotePrice)
{
    SetStyleValue(u"Text.Text", AName);
    // The promotion price is compared as text and shows only when it is neither empty nor equal to
    // the normal price.
    const QString sale = APromotePrice == APrice ? QString() : APromotePrice;
    // The sign is added once: "12" becomes "￥12", and "￥12" stays as it is.
    SetStyleValue(u"Price.Text", APrice.startsWith(Yuan) ? APrice : Yuan + APrice);
    SetStyleValue(u"rtgSale.Visible", !sale.isEmpty());
    SetStyleValue(u"Sale.Visible", !sale.isEmpty());
    SetStyleValue(u"Sale.Text", sale);
}

void TItem::SetAmount(Currency AAmount)
{
    FAmount = AAmount;
    const bool shown = AAmount != Currency();
    SetStyleValue(u"Amount.Text", shown ? AAmount.toShortString() : QString());
    SetStyleValue(u"layAmount.Visible", shown);
    // Comes after the text is set, because the badge's width is measured from it.
    PlaceBadge();
}

void TItem::PlaceBadge()
{
    // A round badge for one or two digits, a pill for longer amounts (1.5, 12.5).
    auto *amount = StyleResource<TStyleText>(u"Amount");
    QWidget *badge = FindStyleResource(u"layAmount");
    // Text 20 wide gives a badge of 34, which starts at 165 - 34 - 6 = 125 in a tile 165 wide; up
    // to 16 it stays a 30 x 30 circle.
    const int w = qMax(30, QFontMetrics(amount->drawFont()).horizontalAdvance(amount->text()) + 14);
    badge->setGeometry(width() - w - 6, 6, w, 30);
    amount->setGeometry(0, 0, w, 30);
}

void TItem::SetIsPressed(bool AOn)
{
    if (AOn == FIsPressed)
        return;
    FIsPressed = AOn;
    if (AOn)
        PressExclusive(this);
    ApplyTrigger();
}

void TItem::resizeEvent(QResizeEvent *e)
{
    TTapTile::resizeEvent(e);
    const int w = width(), h = height();
    FindStyleResource(u"BG")->setGeometry(rect());
    // In a 165 x 104 tile the name takes x 10 to 125 and y 8 to 68, clear of the smallest badge at
    // 129 and the price at 70. The clamps keep small tiles from giving negative sizes.
    FindStyleResource(u"Text")->setGeometry(10, 8, qMax(0, w - 50), qMax(0, h - 44));
    FindStyleResource(u"Price")->setGeometry(10, h - 34, qMax(0, w - 20), 28);
    FindStyleResource(u"rtgSale")->setGeometry(w - 66, h - 32, 58, 24);
    FindStyleResource(u"Sale")->setGeometry(w - 66, h - 32, 58, 24);
    PlaceBadge();
}

} // namespace ManualItems
