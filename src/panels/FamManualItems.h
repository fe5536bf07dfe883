#pragma once

#include "catering/CateringTypes.h"
#include "foundation/Currency.h"
#include "foundation/GuardedEvent.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QScrollArea;

namespace ManualItems {
class TItem;

// The grid's geometry for a width: 165 x 104 tiles, at least four columns,
// as many more as the spare width holds, the margin between tiles the same
// both ways and the last column touching the right edge.
struct TGridGeometry {
    int ColCount = 4;
    int RowCount = 3;
    float ItemWidth = 165;
    float ItemHeight = 104;
    float MarginWidth = 0;
    float MarginHeight = 0;

    static TGridGeometry ForWidth(float AWidth);
    // Top-left corner of tile i.
    QPointF Position(int i) const;
    // The height the tiles of `count` items take.
    float ContentHeight(int count) const;
};
} // namespace ManualItems

// The scrolling grid of dish tiles of manual picking: name, price, promotion
// price and the quantity already on the bill; a tap adds the dish to the bill.
class TFamManualItems : public QWidget {
    Q_OBJECT
public:
    // AAmount comes in as 0 and goes out as the dish's new quantity on the bill.
    using TSelectedEvent = TGuardedEvent<void(TFamManualItems *Sender, const QString &AItemKey,
                                              const QString &AItemName, Currency &AAmount)>;
    using TGetItemAmountEvent =
        TGuardedEvent<void(TFamManualItems *Sender, const QString &AItemKey, Currency &AAmount)>;
    using TErrorEvent = TGuardedEvent<void(TFamManualItems *Sender, const QString &AMessage)>;

    explicit TFamManualItems(QWidget *AOwner = nullptr);
    ~TFamManualItems() override;

    // Shows the items, one tile each (duplicates too; a duplicate key is
    // reported through OnError with "品项[%s]与[%s] ID重复").
    void SetData(const QList<TBusinessItem> &AData);
    // The shown quantity of the (first) tile of that key; unknown keys are ignored.
    void UpdateAmount(const QString &AItemKey, Currency AAmount);
    // Removes the tiles and forgets the data.
    void Clear();

    void SetOnSelected(const QObject *AReceiver, TSelectedEvent::Handler e)
    {
        FOnSelected = {AReceiver, std::move(e)};
    }
    void SetOnGetItemAmount(const QObject *AReceiver, TGetItemAmountEvent::Handler e)
    {
        FOnGetItemAmount = {AReceiver, std::move(e)};
    }
    void SetOnError(const QObject *AReceiver, TErrorEvent::Handler e)
    {
        FOnError = {AReceiver, std::move(e)};
    }

    const QList<TBusinessItem> &Data() const { return FData; }
    // The tiles in data order.
    QList<ManualItems::TItem *> Items() const;
    const ManualItems::TGridGeometry &Geometry() const { return m_geometry; }
    QScrollArea *ScrollBox() const { return slb; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void ItemTap(ManualItems::TItem *AItem);
    void LayoutItems();
    void ReportError(const QString &AMessage);

    QList<QPointer<ManualItems::TItem>> FItems;
    QList<TBusinessItem> FData;
    QHash<QString, qsizetype> FDataDic;
    ManualItems::TGridGeometry m_geometry;
    TSelectedEvent FOnSelected;
    TGetItemAmountEvent FOnGetItemAmount;
    TErrorEvent FOnError;

    QScrollArea *slb;
    QWidget *slbContent;
};
