/*
 * A tile made of a background and a text, found again by their style names when values are set or
 * the size changes. Both children ignore the mouse, so a tap reaches the tile itself.
 */
#include "panels/ManualItemClassItem.h"

#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"

namespace ManualItemClass {

TItem::TItem(QWidget *AOwner) : TTapTile(QStringLiteral("Style_ManualItemClass"), AOwner)
{
    resize(ItemWidth, ItemHeight);
    auto *bg = new TStyleRectangle(QStringLiteral("BG"), this);
    bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *text = new TStyleText(QStringLiteral("Text"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setTrimming(TStyleText::Trimming::Character);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TItem::SetText(const QString &AText)
{
    SetStyleValue(u"Text.Text", AText);
}

QString TItem::Text() const
{
    return StyleValue(u"Text.Text").toString();
}

void TItem::SetIsPressed(bool AOn)
{
    // Returning early for an unchanged value spares the other buttons and the style another pass.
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
    FindStyleResource(u"BG")->setGeometry(rect());
    // Six pixels stay free at each side, so a tile 101 wide leaves 89 for the name before it is
    // trimmed.
    FindStyleResource(u"Text")->setGeometry(rect().adjusted(6, 0, -6, 0));
}

} // namespace ManualItemClass
