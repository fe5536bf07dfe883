#pragma once

#include "domain/BillLines.h"
#include "domain/ItemData.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace SelectedItems {
class TItem;
}

// The bill on the cashier screen: one row a line, with name, quantity and
// price. After every change it asks the catering server for a price preview
// of the whole bill (a blocking call on the UI thread) and keeps the
// preview's totals and context for the window.
class TFamSelectedItems : public QWidget {
    Q_OBJECT
public:
    using TItemEvent = std::function<void(TFamSelectedItems *Sender, const TItemData &AItem)>;
    using TNotifyEvent = std::function<void(TFamSelectedItems *Sender)>;
    using TErrorEvent = std::function<void(const QString &AMessage)>;

    // The per-line texts built from the preview.
    struct _TPreviewData {
        QString Price;
        QString Discount;
    };

    explicit TFamSelectedItems(QWidget *AOwner = nullptr);
    ~TFamSelectedItems() override;

    // Replaces the whole bill and prices it. A preview failure is raised to
    // the caller after the rows are built; the lines stay, shown unpriced.
    void SetData(const QList<TItemData> &AItemData);
    QList<TItemData> GetData() const;
    void SetDiscount(uint8_t ADiscount);
    uint8_t Discount() const { return FDiscount; }
    // The first line with that key (in any tray). Raises "找不到已选品项"
    // when there is none; does nothing when the amount is the same.
    void SetItemAmount(const QString &AItemID, Currency AAmount);
    Currency DataCount() const;

    bool EditMode() const { return FEditMode; }
    void SetEditMode(bool AOn);

    void SetOnItemAmountChange(TItemEvent e) { FOnItemAmountChange = std::move(e); }
    void SetOnItemDelete(TItemEvent e) { FOnItemDelete = std::move(e); }
    void SetOnDataChage(TNotifyEvent e) { FOnDataChage = std::move(e); }
    // Where errors of the row buttons go (the window logs and shows them);
    // without a handler they open the error box.
    void SetOnError(TErrorEvent e) { FOnError = std::move(e); }

    // The last price preview. After a failed preview Context and the totals
    // are empty: the bill has no price until the next preview succeeds.
    QString Context() const { return FContext; }
    QString OrigSubTotal() const { return FOrigSubTotal; }
    QString lastTotal() const { return FlastTotal; }
    QString DiscMoneyTotal() const { return FDiscMoneyTotal; }
    QString WipeMoney() const { return FWipeMoney; }
    QString MemPriceToTal() const { return FMemPriceToTal; }
    QString PromotePriceToTal() const { return FPromotePriceToTal; }
    QList<_TPreviewData> PreviewData() const { return FPreviewData; }

    // The rows in display order (for the window's tests and tools).
    QList<SelectedItems::TItem *> Rows() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void RefreshPreview();
    void ClearPreview(const QString &AValue);
    void ItemAmountChange(SelectedItems::TItem *ARow, int8_t AChange);
    void ItemDelete(SelectedItems::TItem *ARow);
    void ReportError(const QString &AMessage);
    void ScrollToEnd();
    qsizetype RowIndex(const SelectedItems::TItem *ARow) const;

    TBillLines FItemDataList;
    QList<QPointer<SelectedItems::TItem>> m_rows; // parallel to the lines
    TItemEvent FOnItemAmountChange, FOnItemDelete;
    TNotifyEvent FOnDataChage;
    TErrorEvent FOnError;
    uint8_t FDiscount = 100;
    bool FEditMode = false;
    QString FContext, FOrigSubTotal, FlastTotal, FDiscMoneyTotal, FWipeMoney, FMemPriceToTal,
        FPromotePriceToTal;
    QList<_TPreviewData> FPreviewData;

    QWidget *imgNone;
    QScrollArea *slb;
    QWidget *slbContent;
    QVBoxLayout *m_rowLayout;
};
