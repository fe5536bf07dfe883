/*
 * Builds one row with name, quantity, price and edit buttons, and turns taps into calls to the
 * owner's callbacks. A tap on plus or minus only reports +1 or -1; the shown quantity changes when
 * SetAmount is called. Deleting, or pressing minus at a quantity of 1 or less, notifies the owner
 * and then releases the row, after which further taps are ignored.
 */
#include "panels/SelectedItemsItem.h"

#include "dialogs/FamErrorMessage.h"
#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"
#include "ui/TapButton.h"

#include <QHBoxLayout>

namespace SelectedItems {

namespace {
TTapButton *rowButton(const QString &name, QWidget *parent, TTapButton::TapOn on)
{
    auto *b = new TTapButton(parent, on);
    b->setObjectName(name);
    b->setFixedSize(56, 56);
    return b;
}
} // namespace

TItem::TItem(QWidget *AOwner) : TStyledControl(QStringLiteral("Style_SelectedItem"), AOwner)
{
    setFixedHeight(RowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Kept out of the row layout because it lies behind all the other elements; resizeEvent gives
    // it its size. Mouse events pass through it to the row.
    auto *bg = new TStyleRectangle(QStringLiteral("BG"), this);
    bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bg = bg;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(6);

    auto *name = new TStyleText(QStringLiteral("ItemName"), this);
    name->setTrimming(TStyleText::Trimming::Character);
    row->addWidget(name, 1);

    auto *layAmount = new TStyleLayout(QStringLiteral("layAmount"), this);
    auto *amountRow = new QHBoxLayout(layAmount);
    amountRow->setContentsMargins(0, 0, 0, 0);
    amountRow->setSpacing(0);
    // Decrease and delete act on the press, increase on the release: a press
    // that removes the row must not wait for a release the row will not see.
    TTapButton *dec = rowButton(QStringLiteral("AmountD"), layAmount, TTapButton::TapOn::Press);
    auto *amount = new TStyleText(QStringLiteral("Amount"), layAmount);
    amount->setAlignment(Qt::AlignCenter);
    amount->setTrimming(TStyleText::Trimming::None);
    amount->setFixedWidth(52);
    TTapButton *inc = rowButton(QStringLiteral("AmountA"), layAmount, TTapButton::TapOn::Release);
    amountRow->addWidget(dec);
    amountRow->addWidget(amount);
    amountRow->addWidget(inc);
    row->addWidget(layAmount);

    auto *price = new TStyleText(QStringLiteral("Price"), this);
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    price->setFixedWidth(120);
    row->addWidget(price);

    auto *layDelete = new TStyleLayout(QStringLiteral("layDelete"), this);
    auto *delRow = new QHBoxLayout(layDelete);
    delRow->setContentsMargins(4, 0, 0, 0);
    TTapButton *del = rowButton(QStringLiteral("Delete"), layDelete, TTapButton::TapOn::Press);
    delRow->addWidget(del);
    row->addWidget(layDelete);

    connect(inc, &TTapButton::tapped, this, [this] { AmountAClick(); });
    connect(dec, &TTapButton::tapped, this, [this] { AmountDClick(); });
    connect(del, &TTapButton::tapped, this, [this] { DeleteClick(); });

    // Both calls address elements by name, so they come after the children have been created.
    SetEditMode(false);
    SetAmount(Currency());
}

void TItem::SetAmount(Currency AAmount)
{
    FAmount = AAmount;
    SetStyleValue(u"Amount.Text", QStringLiteral("x") + AAmount.toShortString());
}

QString TItem::ItemName() const
{
    return StyleValue(u"ItemName.Text").toString();
}

void TItem::SetItemName(const QString &AName)
{
    SetStyleValue(u"ItemName.Text", AName);
}

QString TItem::Price() const
{
    return StyleValue(u"Price.Text").toString();
}

void TItem::SetPrice(const QString &APrice)
{
    SetStyleValue(u"Price.Text", APrice);
}

// In edit mode the quantity area is 164 wide: two buttons of 56 plus the 52 of the text, with no
// spacing. Otherwise the buttons are hidden and 52 is enough for the text alone.
void TItem::SetEditMode(bool AOn)
{
    FEditMode = AOn;
    // The row's layout keeps the element order (name, quantity, price,
    // delete), so only visibility and widths change here.
    SetStyleValue(u"AmountD.Visible", AOn);
    SetStyleValue(u"AmountA.Visible", AOn);
    if (AOn) {
        SetStyleValue(u"AmountD.Width", 56);
        SetStyleValue(u"AmountA.Width", 56);
        SetStyleValue(u"layAmount.Width", 164);
    } else {
        SetStyleValue(u"layAmount.Width", 52);
    }
    SetStyleValue(u"Delete.Visible", AOn);
}

// Deletion is deferred because this can run inside the tapped signal of one of the row's own
// buttons, which must outlive its handler. The flag covers the time until the event loop deletes
// the row and makes repeated calls harmless.
void TItem::Release()
{
    if (m_released)
        return;
    m_released = true;
    deleteLater();
}

void TItem::AmountAClick()
{
    if (!m_released && FOnAmountChange)
        GuardedCall(this, [this] { FOnAmountChange(this, +1); });
}

void TItem::AmountDClick()
{
    if (m_released)
        return;
    // Strictly greater than 1, so the row is never asked to go to zero or below: 2 reports -1, 1.5
    // reports -1 and would leave 0.5, while 1 or 0.5 deletes the row.
    if (FAmount > *Currency::fromUnits(1)) {
        if (FOnAmountChange)
            GuardedCall(this, [this] { FOnAmountChange(this, -1); });
        return;
    }
    DeleteClick();
}

void TItem::DeleteClick()
{
    if (m_released)
        return;
    // The owner is told first, while the row is still intact. Its callback may call Release
    // itself, but must not delete the row directly, since Release below still uses it. Without a
    // callback the row is removed all the same.
    if (FOnDelete)
        GuardedCall(this, [this] { FOnDelete(this); });
    Release();
}

void TItem::resizeEvent(QResizeEvent *)
{
    m_bg->setGeometry(rect());
    // Keeps the background below its siblings so that it does not cover the texts and buttons.
    m_bg->lower();
}

} // namespace SelectedItems
