#pragma once

#include "domain/BillLines.h"
#include "foundation/Currency.h"
#include "foundation/GuardedEvent.h"
#include "ui/StyledControl.h"

#include <functional>

class TTapButton;

namespace SelectedItems {

class TItem;

// A row's +1 or -1.
using TItemAmountChangeEvent = TGuardedEvent<void(TItem *Sender, int8_t AChange)>;
using TItemNotifyEvent = TGuardedEvent<void(TItem *Sender)>;

// One row of the bill panel, built from the style "Style_SelectedItem" with
// the elements BG, ItemName, layAmount (AmountD, Amount, AmountA), Price and
// layDelete (Delete). The row takes no press itself, only its buttons do.
class TItem : public TStyledControl {
    Q_OBJECT
public:
    static constexpr int RowHeight = 78;

    explicit TItem(QWidget *AOwner = nullptr);

    QString Key() const { return FKey; }
    void SetKey(const QString &AKey) { FKey = AKey; }
    // The bill line this row shows (its own line, whatever other rows hold the same key).
    TBillLines::LineId LineId() const { return FLineId; }
    void SetLineId(TBillLines::LineId id) { FLineId = id; }

    Currency Amount() const { return FAmount; }
    // Shows "x" and the amount in its shortest form (x1.5, x2).
    void SetAmount(Currency AAmount);

    QString ItemName() const;
    void SetItemName(const QString &AName);
    QString Price() const;
    void SetPrice(const QString &APrice);

    bool EditMode() const { return FEditMode; }
    void SetEditMode(bool AOn);

    void SetOnAmountChange(const QObject *AReceiver, TItemAmountChangeEvent::Handler e)
    {
        FOnAmountChange = {AReceiver, std::move(e)};
    }
    void SetOnDelete(const QObject *AReceiver, TItemNotifyEvent::Handler e)
    {
        FOnDelete = {AReceiver, std::move(e)};
    }

    // Deferred free; a released row ignores its buttons.
    void Release();
    bool Released() const { return m_released; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void AmountAClick();
    void AmountDClick();
    void DeleteClick();

    QString FKey;
    TBillLines::LineId FLineId = 0;
    Currency FAmount;
    bool FEditMode = false;
    TItemAmountChangeEvent FOnAmountChange;
    TItemNotifyEvent FOnDelete;
    bool m_released = false;
    QWidget *m_bg;
};

} // namespace SelectedItems
