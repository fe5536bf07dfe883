#include "mainwindow/MainBill.h"

#include "panels/FamSelectedItems.h"

#include <QLabel>

TMainBill::TMainBill(TFamSelectedItems *APanel, TTotalsView AView) : m_panel(APanel), m_view(AView) {}

void TMainBill::ResetBill()
{
    FCurrBillInfo = TCurrBillInfo{};
    m_panel->SetDiscount(FCurrBillInfo.Discount);
    m_view.rtgDiscountTag->setVisible(false);
}

void TMainBill::DiscountAllowed(bool AOn)
{
    if (!AOn)
        FCurrBillInfo.Discount = 100;
}

void TMainBill::UpdateTotals()
{
    const QString yuan = QStringLiteral("￥");
    m_view.txtAR1->setText(yuan + m_panel->OrigSubTotal());
    m_view.txtDisc->setText(yuan + m_panel->DiscMoneyTotal());
    m_view.txtMA->setText(m_panel->lastTotal());
    m_view.txtItemsCount->setText(QStringLiteral("共 %1 份").arg(m_panel->DataCount().toString(2)));
    m_view.txtPriceMember->setText(QStringLiteral("优惠%1元").arg(m_panel->MemPriceToTal()));
    m_view.txtPricePromote->setText(QStringLiteral("优惠%1元").arg(m_panel->PromotePriceToTal()));
}
