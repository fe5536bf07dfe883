/*
 * Shows a list of dishes as a scrolling grid of tiles and keeps each tile's quantity in step with
 * what the handlers report. SetData replaces the data, creates the tiles, asks FOnGetItemAmount
 * for each quantity and ends in LayoutItems, which also runs when the viewport is resized. A tap
 * goes through ItemTap to FOnSelected, which hands back the new quantity. A tile's DataIndex is
 * its dish's place in FData. Handlers may reload or delete the panel while it is calling them, so
 * its state is checked again after such calls.
 */
#include "panels/FamManualItems.h"

#include "dialogs/FamErrorMessage.h"
#include "foundation/QmrError.h"
#include "panels/ManualItemsItem.h"
#include "panels/TouchScrollBox.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using ManualItems::TItem;

namespace ManualItems {

// Starts from four columns and turns the spare width into more. For 966 the four tiles take 660
// and leave margins of 102; the spare 306 holds one more tile, so there are five columns with
// margins of (966 - 825) / 4 = 35.25.
TGridGeometry TGridGeometry::ForWidth(float AWidth)
{
    TGridGeometry g;
    if (AWidth < 4 * g.ItemWidth) {
        // Too narrow for four tiles (the manual area of a 1024-wide screen):
        // a negative margin would lay the tiles over each other, so fewer
        // columns, at least one, still meeting both edges.
        g.ColCount = std::max(1, int(AWidth / g.ItemWidth));
        // A single column has no gap to share out, and the division would be by zero. A width of
        // 500 gives three columns with margins of 2.5.
        g.MarginWidth = g.ColCount > 1 ? (AWidth - float(g.ColCount) * g.ItemWidth) / float(g.ColCount - 1) : 0;
        g.MarginHeight = g.MarginWidth;
        return g;
    }
    g.MarginWidth = (AWidth - 4 * g.ItemWidth) / 3;
    const int extra = int(std::trunc(3 * g.MarginWidth / g.ItemWidth));
    if (extra > 0) {
        g.ColCount = 4 + extra;
        g.MarginWidth = (AWidth - float(g.ColCount) * g.ItemWidth) / float(g.ColCount - 1);
    }
    g.MarginHeight = g.MarginWidth;
    return g;
}

// Fills row by row. With five columns in a width of 966, tile 4 starts at 4 * 200.25 = 801 and
// ends at 966, and tile 7 is in column 2 of row 1.
QPointF TGridGeometry::Position(int i) const
{
    const int col = i % ColCount, row = i / ColCount;
    return QPointF(col * (ItemWidth + MarginWidth), row * (ItemHeight + MarginHeight));
}

float TGridGeometry::ContentHeight(int count) const
{
    // Zero rows would otherwise give a height of minus one margin.
    if (count <= 0)
        return 0;
    // Rounds up so a part-filled row counts: 11 items in five columns need 3 rows, 3 * 104 plus
    // two margins high.
    const int rows = (count + ColCount - 1) / ColCount;
    return rows * ItemHeight + (rows - 1) * MarginHeight;
}

} // namespace ManualItems

TFamManualItems::TFamManualItems(QWidget *AOwner) : QWidget(AOwner)
{
    slbContent = new QWidget;
    slb = NewTouchScrollBox(this, slbContent, false);
    // The grid depends on the viewport's width, so the viewport's own resize is what triggers a
    // new layout.
    slb->viewport()->installEventFilter(this);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(slb);
}

TFamManualItems::~TFamManualItems() = default;

bool TFamManualItems::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == slb->viewport() && e->type() == QEvent::Resize)
        LayoutItems();
    return QWidget::eventFilter(watched, e);
}

void TFamManualItems::Clear()
{
    // Deferred: Clear runs inside a tile's own tap when the handler reloads the grid.
    for (const QPointer<TItem> &tile : std::as_const(FItems))
        if (tile)
            tile->Release();
    FItems.clear();
    FData.clear();
    FDataDic.clear();
}

void TFamManualItems::SetData(const QList<TBusinessItem> &AData)
{
    Clear();
    FData = AData;
    // Only the first index of a repeated key is stored, which is why UpdateAmount reaches the
    // first such tile.
    for (qsizetype i = 0; i < FData.size(); ++i) {
        const TBusinessItem &item = FData[i];
        auto it = FDataDic.constFind(item.Key);
        if (it != FDataDic.cend())
            ReportError(QStringLiteral("品项[%1]与[%2] ID重复").arg(item.Name, FData[it.value()].Name));
        else
            FDataDic.insert(item.Key, i);
    }
    QPointer<TFamManualItems> self(this);
    // The loop reads this copy, so `item` stays valid if a handler replaces FData.
    const QList<TBusinessItem> data = FData;
    try {
        for (qsizetype i = 0; i < data.size(); ++i) {
            const TBusinessItem &item = data[i];
            auto *tile = new TItem(slbContent);
            tile->SetDataIndex(int32_t(i));
            tile->SetInfo(item.Name, item.Price, item.PromotePrice);
            connect(tile, &TItem::tapped, this, [this, tile] { ItemTap(tile); });
            // Listed before its quantity is asked for, so that if the handler throws, LayoutItems
            // still places this tile.
            FItems.append(tile);
            tile->show();
            Currency amount;
            if (FOnGetItemAmount) {
                FOnGetItemAmount(this, item.Key, amount);
                if (!self)
                    return;
            }
            tile->SetAmount(amount);
        }
    } catch (...) {
        if (self)
            LayoutItems(); // the tiles made so far stay in order, not piled up
        // The caller gets the failure; FData then holds the full list while FItems ends at the
        // tile that failed.
        throw;
    }
    LayoutItems();
}

void TFamManualItems::LayoutItems()
{
    m_geometry = ManualItems::TGridGeometry::ForWidth(float(slb->viewport()->width()));
    const int w = slb->viewport()->width();
    // Rounded up so that a fraction of a pixel is not cut from the last row.
    slbContent->resize(w, int(std::ceil(m_geometry.ContentHeight(int(FItems.size())))));
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        // A tile that has gone leaves its cell empty; the others keep their positions.
        if (!FItems[i])
            continue;
        const QPointF p = m_geometry.Position(int(i));
        const int x0 = qRound(p.x()), y0 = qRound(p.y());
        FItems[i]->setGeometry(x0, y0, qRound(p.x() + m_geometry.ItemWidth) - x0,
                               qRound(p.y() + m_geometry.ItemHeight) - y0);
    }
}

void TFamManualItems::UpdateAmount(const QString &AItemKey, Currency AAmount)
{
    auto it = FDataDic.constFind(AItemKey);
    if (it == FDataDic.cend())
        return;
    for (const QPointer<TItem> &tile : std::as_const(FItems))
        if (tile && tile->DataIndex() == it.value()) {
            tile->SetAmount(AAmount);
            return;
        }
}

QList<TItem *> TFamManualItems::Items() const
{
    QList<TItem *> out;
    for (const QPointer<TItem> &tile : FItems)
        if (tile)
            out.append(tile);
    return out;
}

void TFamManualItems::ItemTap(TItem *AItem)
{
    // A released tile can still deliver a tap, and its index would then refer to data that has
    // been replaced.
    if (!FOnSelected || AItem->Released() || AItem->DataIndex() < 0 || AItem->DataIndex() >= FData.size())
        return;
    AItem->SetIsPressed(true);
    // Copied because the handler receives references to the key and name and may reload FData
    // while using them.
    const TBusinessItem item = FData[AItem->DataIndex()];
    QPointer<TFamManualItems> self(this);
    QPointer<TItem> tile(AItem);
    Currency amount;
    try {
        FOnSelected(this, item.Key, item.Name, amount);
    } catch (const std::exception &e) {
        // After a failure the tile keeps its old quantity; the message is shown only if the panel
        // still exists.
        if (self)
            ReportError(errorText(e));
        return;
    }
    // The handler may have reloaded this grid (or dropped it): the tile is
    // then released and its amount no longer anyone's.
    if (!self || !tile || tile->Released())
        return;
    tile->SetAmount(amount);
}

void TFamManualItems::ReportError(const QString &AMessage)
{
    if (FOnError.Assigned())
        FOnError(this, AMessage); // nothing when its receiver has gone
    else
        TFamErrorMessage::CreateModalShow(this, AMessage);
}
