#pragma once

#include "domain/ItemData.h"

#include <QList>
#include <cstdint>

class QLabel;
class QWidget;
class TFamSelectedItems;

// The bill under way on the cashier screen: the trays collected so far, the
// tray number of new lines and the whole-bill discount, and the totals area
// that shows what the bill panel priced.
class TMainBill {
public:
    struct TCurrBillInfo {
        QList<TItemData> LockedItemData;
        uint8_t CurrGroup = 0;
        uint8_t Discount = 100; // percent; 100: none
    };

    // The controls of the totals area the bill writes to.
    struct TTotalsView {
        QLabel *txtAR1 = nullptr;
        QLabel *txtDisc = nullptr;
        QLabel *txtMA = nullptr;
        QLabel *txtItemsCount = nullptr;
        QLabel *txtPriceMember = nullptr;
        QLabel *txtPricePromote = nullptr;
        QWidget *rtgDiscountTag = nullptr;
    };

    TMainBill(TFamSelectedItems *APanel, TTotalsView AView);

    // No locked lines, tray 0, no discount; the panel takes the discount and
    // the discount tag is hidden.
    void ResetBill();
    // Drops the whole-bill discount when the setting is off.
    void DiscountAllowed(bool AOn);
    // The panel's OnDataChage: the totals of its last preview.
    void UpdateTotals();

    const TCurrBillInfo &CurrBillInfo() const { return FCurrBillInfo; }

private:
    TFamSelectedItems *m_panel;
    TTotalsView m_view;
    TCurrBillInfo FCurrBillInfo;
};
