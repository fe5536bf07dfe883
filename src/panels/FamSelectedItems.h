#pragma once

#include "domain/BillLines.h"
#include "domain/ItemData.h"
#include "foundation/GuardedEvent.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QScrollArea;
struct TPreviewItems;
class QVBoxLayout;

namespace SelectedItems {
class TItem;
}

// The bill on the cashier screen: one row a line, with name, quantity and
// price. After every change the lines show at once and the catering server's
// price preview of the whole bill runs off the UI thread (OffUi); its prices
// and totals follow when it answers. A newer change supersedes a pending
// preview (its request is cancelled, its answer never applies). While a
// preview is pending, and after one failed, Context and the totals are empty:
// the bill has no price to be paid with. OnDataChage fires once the preview
// answered (or failed), in the order of the changes.
class TFamSelectedItems : public QWidget {
    Q_OBJECT
public:
    using TItemEvent = TGuardedEvent<void(TFamSelectedItems *Sender, const TItemData &AItem)>;
    using TNotifyEvent = TGuardedEvent<void(TFamSelectedItems *Sender)>;
    using TErrorEvent = TGuardedEvent<void(const QString &AMessage)>;

    // What a payment held back by WhenPriced gets when the preview fails.
    static const QString PricingFailed; // "账单计价失败, 请重试"

    explicit TFamSelectedItems(QWidget *AOwner = nullptr);
    ~TFamSelectedItems() override;

    // Replaces the whole bill and starts pricing it.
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

    // Every handler comes with its receiver; it is not called once the receiver is gone.
    void SetOnItemAmountChange(const QObject *AReceiver, TItemEvent::Handler e)
    {
        FOnItemAmountChange = {AReceiver, std::move(e)};
    }
    void SetOnItemDelete(const QObject *AReceiver, TItemEvent::Handler e)
    {
        FOnItemDelete = {AReceiver, std::move(e)};
    }
    void SetOnDataChage(const QObject *AReceiver, TNotifyEvent::Handler e)
    {
        FOnDataChage = {AReceiver, std::move(e)};
    }
    // Where errors of the row buttons go (the window logs and shows them);
    // without a handler they open the error box.
    void SetOnError(const QObject *AReceiver, TErrorEvent::Handler e)
    {
        FOnError = {AReceiver, std::move(e)};
    }
    // Where a failed preview's message goes (after OnDataChage); without a
    // handler it takes the way of the row buttons' errors.
    void SetOnPreviewFailed(const QObject *AReceiver, TErrorEvent::Handler e)
    {
        FOnPreviewFailed = {AReceiver, std::move(e)};
    }

    // A preview has been asked for and has not answered yet.
    bool PendingPreview() const { return !m_preview.isNull(); }
    // The figures belong to the lines shown: the bill is empty or its latest
    // preview answered. False while pending and after a failed preview.
    bool Priced() const { return FPriced; }

    // For a payment code scanned while the bill may still be pricing: with a
    // preview pending the call is held until it answers (after OnDataChage),
    // then AOnPriced runs, or AOnFailed with PricingFailed when it fails. At
    // most one call is held: a newer one replaces it (the older is dropped
    // unseen). With no preview pending it runs at once: AOnPriced when Priced(),
    // AOnFailed otherwise. Nothing runs once AReceiver is gone.
    void WhenPriced(const QObject *AReceiver, std::function<void()> AOnPriced,
                    std::function<void(const QString &)> AOnFailed);

    // The last price preview. While pending and after a failed preview Context
    // and the totals are empty: the bill has no price until a preview succeeds.
    QString Context() const { return FContext; }
    QString OrigSubTotal() const { return FOrigSubTotal; }
    QString lastTotal() const { return FlastTotal; }
    QString DiscMoneyTotal() const { return FDiscMoneyTotal; }
    QString WipeMoney() const { return FWipeMoney; }
    QString MemPriceToTal() const { return FMemPriceToTal; }
    QString PromotePriceToTal() const { return FPromotePriceToTal; }

    // The rows in display order (for the window's tests and tools).
    QList<SelectedItems::TItem *> Rows() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void RefreshPreview();
    void PreviewAnswered(const TPreviewItems &APreview);
    void PreviewFailed(const QString &AMessage);
    void SettleHeldPayment();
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
    TErrorEvent FOnError, FOnPreviewFailed;
    // The context of the pending preview; deleting it cancels that preview.
    QPointer<QObject> m_preview;
    bool FPriced = true;
    struct HeldPayment {
        QPointer<QObject> receiver;
        std::function<void()> onPriced;
        std::function<void(const QString &)> onFailed;
    };
    std::optional<HeldPayment> m_held;
    uint8_t FDiscount = 100;
    bool FEditMode = false;
    QString FContext, FOrigSubTotal, FlastTotal, FDiscMoneyTotal, FWipeMoney, FMemPriceToTal,
        FPromotePriceToTal;

    QWidget *imgNone;
    QScrollArea *slb;
    QWidget *slbContent;
    QVBoxLayout *m_rowLayout;
};
