/*
 * Fills a horizontally laid row with one button per class name and reports the name of the tapped
 * one. SetData gives each button its index into FData; real taps and Select both end in ItemTap,
 * which turns that index back into a name. LayoutItems positions the buttons after each fill and
 * whenever the viewport changes size.
 */
#include "panels/FamManualItemClass.h"

#include "dialogs/FamErrorMessage.h"
#include "panels/ManualItemClassItem.h"
#include "panels/TouchScrollBox.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using ManualItemClass::TItem;

TFamManualItemClass::TFamManualItemClass(QWidget *AOwner) : QWidget(AOwner)
{
    setFixedHeight(FrameHeight);
    slbContent = new QWidget;
    slb = NewTouchScrollBox(this, slbContent, false);
    // LayoutItems measures the viewport, so it is the viewport's resize that has to be watched.
    slb->viewport()->installEventFilter(this);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(slb);
}

TFamManualItemClass::~TFamManualItemClass() = default;

bool TFamManualItemClass::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == slb->viewport() && e->type() == QEvent::Resize)
        LayoutItems();
    return QWidget::eventFilter(watched, e);
}

void TFamManualItemClass::Clear()
{
    // Deferred: the strip may be refilled from a button's own tap.
    for (const QPointer<TItem> &b : std::as_const(FItems))
        if (b)
            b->Release();
    FItems.clear();
    FData.clear();
    FPressedIndex = -1;
}

void TFamManualItemClass::SetData(const QString &ADataKey, const QStringList &AData)
{
    Clear();
    FDataKey = ADataKey;
    FData = AData;
    for (qsizetype i = 0; i < FData.size(); ++i) {
        auto *b = new TItem(slbContent);
        b->SetDataIndex(uint32_t(i));
        b->SetText(FData[i]);
        connect(b, &TItem::tapped, this, [this, b] { ItemTap(b); });
        b->show();
        FItems.append(b);
    }
    LayoutItems();
}

void TFamManualItemClass::LayoutItems()
{
    const int h = slb->viewport()->height();
    const int step = TItem::ItemWidth + ItemSpacing;
    // Each button brings its right gap, the last one too; the content is never narrower than the
    // viewport.
    slbContent->resize(qMax(slb->viewport()->width(), int(FItems.size()) * step), h);
    const int y = qMax(0, (h - TItem::ItemHeight) / 2);
    for (qsizetype i = 0; i < FItems.size(); ++i)
        if (FItems[i])
            FItems[i]->setGeometry(int(i) * step, y, TItem::ItemWidth, TItem::ItemHeight);
}

QList<TItem *> TFamManualItemClass::Items() const
{
    QList<TItem *> out;
    for (const QPointer<TItem> &b : FItems)
        if (b)
            out.append(b);
    return out;
}

void TFamManualItemClass::ItemTap(TItem *AItem)
{
    if (!FOnSelected || AItem->Released())
        return;
    const qsizetype i = qsizetype(AItem->DataIndex());
    if (i >= FData.size())
        return;
    AItem->SetIsPressed(true);
    FPressedIndex = int32_t(i);
    // The name is copied and FPressedIndex set before the call, because the handler may call
    // SetData: that replaces FData and resets the index to -1, which must not be overwritten
    // afterwards.
    const QString name = FData[i];
    GuardedCall(this, [this, name] { FOnSelected(this, name); });
}

void TFamManualItemClass::Select(int32_t AIndex)
{
    // An index in range whose button is gone does nothing. With 300 buttons, 255 is the last index
    // that can be selected; 256 taps the pressed button again.
    if (AIndex >= 0 && AIndex < FItems.size() && AIndex <= 255) {
        if (FItems[AIndex])
            ItemTap(FItems[AIndex]);
    } else if (FPressedIndex >= 0 && FPressedIndex < FItems.size() && FItems[FPressedIndex]) {
        ItemTap(FItems[FPressedIndex]);
    }
}
