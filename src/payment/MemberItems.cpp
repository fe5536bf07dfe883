/*
 * Builds the two kinds of tile on a common base that makes them checkable and paints their frame
 * from the checked state. The base constructor creates the vertical layout, and the subclasses
 * stack their labels in it through addText, in the order of the calls. Each label gets an object
 * name by which its text can be set later.
 */
#include "payment/MemberItems.h"

#include "ui/StyledControl.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

TMemberTile::TMemberTile(const QString &styleLookup, QWidget *parent) : QAbstractButton(parent)
{
    SetStyleLookup(this, styleLookup);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
}

QLabel *TMemberTile::addText(const QString &name, int pixelSize, bool bold)
{
    auto *l = new QLabel(this);
    l->setObjectName(name);
    // Markup characters in a text show as they are instead of being taken for rich text.
    l->setTextFormat(Qt::PlainText);
    // A press on the text lands on the tile.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    // The cast is unchecked and relies on the QVBoxLayout set in the constructor.
    static_cast<QVBoxLayout *>(layout())->addWidget(l);
    return l;
}

void TMemberTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    p.setPen(QPen(on ? QColor(0xFF, 0x71, 0x40) : QColor(0xE4, 0xE4, 0xE4), on ? 2 : 1));
    p.setBrush(on ? QColor(0xFF, 0xF3, 0xEE) : QColor(Qt::white));
    // Drawn 1 inside the edge so that the outer half of the 2 wide checked border is not cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

TTopUpItemButton::TTopUpItemButton(QWidget *parent) : TMemberTile(QStringLiteral("Style_TopUpItem"), parent)
{
    setFixedSize(Width, Height);
    // Together with the stretch at the end, this centres the two lines vertically.
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
    QLabel *topUp = addText(QStringLiteral("Text_TopUp"), 24, true);
    topUp->setAlignment(Qt::AlignCenter);
    topUp->setStyleSheet(QStringLiteral("color: #333333;"));
    QLabel *giving = addText(QStringLiteral("Text_Giving"), 16, false);
    giving->setAlignment(Qt::AlignCenter);
    giving->setStyleSheet(QStringLiteral("color: #FF7140;"));
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
}

QPoint TTopUpItemButton::Pos(int index)
{
    // Index 4 is column 1 of row 1, at (156, 112).
    return QPoint((index % PerRow) * (Width + Gap), (index / PerRow) * (Height + Gap));
}

TMemberCardButton::TMemberCardButton(QWidget *parent)
    : TMemberTile(QStringLiteral("Style_MemberCard"), parent)
{
    // Only the height is fixed; the width is left to whoever places the tile.
    setFixedHeight(Height);
    layout()->setContentsMargins(20, 16, 20, 16);
    QLabel *name = addText(QStringLiteral("CardName"), 22, true);
    name->setStyleSheet(QStringLiteral("color: #333333;"));
    QLabel *number = addText(QStringLiteral("CardNumber"), 18, false);
    number->setStyleSheet(QStringLiteral("color: #666666;"));
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
}
