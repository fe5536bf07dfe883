#pragma once

#include "catering/CYRefund.h"
#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"

#include <QList>
#include <QPointer>
#include <functional>

class QLabel;
class QScrollArea;
class QTimer;
class TFamScrapOrderEmptyView;
class TFamScrapOrderKeyboard;
class TFamScrapOrderScItem;
class TFamScrapOrderTsItem;
class TStyleRectangle;
class TToolButton;

// The refund screen: the bills this equipment settled as cards on the right
// (searchable by plate or settlement number on its keyboard), the chosen
// bill's header, sums and lines on the left, and "退单，去修改账单" to scrap it.
//
// The catering requests run off the UI thread (a scrap may wait 20 s): while
// one runs the screen shows it and its buttons wait, so no second scrap can
// start. The scrap acts only on the bill whose detail is on screen: the bill
// becomes current when its detail has arrived, a detail that arrives after
// another card was chosen is dropped, and after a failed detail the scrap
// button stays hidden until a bill's detail loads.
class TFamScrapOrder : public TFamModal {
    Q_OBJECT
public:
    using TScrapOrderCloseProc = TGuardedEvent<void(bool AModifyOrder)>;

    // The three catering operations; the defaults are the real ones. Each runs
    // on a pool thread.
    struct TService {
        std::function<TAIClosedAccount()> ClosedAccounts;
        std::function<TAIBillDeatil(const QString &tsId)> BillDetail;
        std::function<TAIScrapOrderReturn(const QString &tsId)> ScrapOrder;
    };
    static constexpr int InitRefreshMs = 500;

    explicit TFamScrapOrder(QWidget *AOwner = nullptr, TService AService = {});

    void Init();
    // Not called once AReceiver is gone.
    void SetOnClose(const QObject *AReceiver, TScrapOrderCloseProc::Handler p)
    {
        FOnClose = {AReceiver, std::move(p)};
    }
    bool ModifyOrder() const { return FModifyOrder; }
    const QString &CurrTsId() const { return FCurrTsId; }
    // A request of the screen is running.
    bool Busy() const { return m_busy > 0; }
    const QList<TFamScrapOrderTsItem *> &OrderItems() const { return FOrderItemList; }
    const QList<TFamScrapOrderScItem *> &DetailItems() const { return FDetailItemList; }
    TFamScrapOrderKeyboard *Keyboard() const { return FKeyboard; }
    TFamScrapOrderEmptyView *EmptyViewList() const { return FEmptyViewList; }
    TFamScrapOrderEmptyView *EmptyViewDetail() const { return FEmptyViewDetail; }

    void RefreshOrders();
    void FilterOrders(const QString &AText);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void ShowOrderItem();
    void ShowOrderDetail(TFamScrapOrderTsItem *ACard, const TTsItem &ABill);
    void ApplyDetail(const TTsItem &ABill, const TAIBillDeatil &ADetail);
    void ShowNoOrders();
    void ShowListEmpty(const QString &AText);
    void HideListEmpty();
    void ShowDetailEmpty(const QString &AText);
    void HideDetailEmpty();
    void ClearDetailRows();
    void btnScrapOrderClick();
    void btnCloseClick();
    void DoClose();
    void SetBusy(bool ABusy);
    void LayoutDetailBottom();
    void LayoutDetailDesc();
    void LayoutTitle();
    void PlaceCards();

    TService FService;
    QString FCurrTsId;
    TFamScrapOrderEmptyView *FEmptyViewList = nullptr;
    TFamScrapOrderEmptyView *FEmptyViewDetail = nullptr;
    TFamScrapOrderKeyboard *FKeyboard = nullptr;
    TAIClosedAccount FAIClosedAccount;
    QList<TTsItem> FTsList;
    QList<TFamScrapOrderTsItem *> FOrderItemList;
    QList<TFamScrapOrderScItem *> FDetailItemList;
    bool FModifyOrder = false;
    TScrapOrderCloseProc FOnClose;
    int m_busy = 0;
    bool m_closed = false;
    // Contexts of the requests in flight; deleting one drops its answer.
    QPointer<QObject> m_listRequest, m_detailRequest;

    TStyleRectangle *Rectangle_Work, *rectTsList, *rect_TsDetail, *rect_title;
    QWidget *Layout_Date, *Layout_Keyboard, *Layout_Detail_Header, *Layout_Detail_Desc, *Layout_Detail_Bottom;
    QLabel *lblHeader, *lbl_tsCode, *lbl_settleTime, *lbl_orderCode, *lbl_lastTotal, *lbl_discTotal,
        *lbl_payWayName;
    TStyleRectangle *rect_lastTotal, *rect_discTotal, *rect_payWayName;
    QList<QLabel *> m_titles;
    QScrollArea *VertScrollBox_OrderList, *VertScrollBox_OrderDetail;
    QWidget *m_listContent, *m_detailContent;
    TToolButton *btnClose, *btnScrapOrder;
    QTimer *tmrInitRefresh;
};
