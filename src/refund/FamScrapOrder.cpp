#include "refund/FamScrapOrder.h"

#include "dialogs/FamErrorMessage.h"
#include "foundation/OffUi.h"
#include "panels/TouchScrollBox.h"
#include "refund/FamScrapOrderKeyboard.h"
#include "refund/ScrapOrderItems.h"
#include "refund/ScrapOrderLogic.h"
#include "ui/StyleRectangle.h"
#include "ui/ToolButton.h"

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *ScreenStyle = R"(
TToolButton[styleLookup="Style_ScrapOrder_Close"] { qproperty-normalColor: #F2F2F2; qproperty-pressedColor: #DDDDDD;
    qproperty-disabledColor: #F7F7F7; qproperty-radius: 8; color: #333333; font-size: 20px; }
TToolButton[styleLookup="Style_ScrapOrder_Done"] { qproperty-normalColor: #FF7140; qproperty-pressedColor: #E84E11;
    qproperty-disabledColor: #FFC2AC; qproperty-radius: 8; color: #FFFFFF; font-size: 20px; }
)";

QLabel *label(const char *name, int px, QWidget *parent, const char *colour = "#000000")
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-size: %1px; color: %2; background: transparent;")
                         .arg(px)
                         .arg(QString::fromLatin1(colour)));
    return l;
}

QWidget *band(const char *name, int height, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setFixedHeight(height);
    return w;
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

TFamScrapOrder::TService withDefaults(TFamScrapOrder::TService s)
{
    if (!s.ClosedAccounts)
        s.ClosedAccounts = [] { return CYGetAIClosedAccountView(QString()); };
    if (!s.BillDetail)
        s.BillDetail = [](const QString &id) { return CYGetAIBillDeatil(id); };
    if (!s.ScrapOrder)
        s.ScrapOrder = [](const QString &id) { return CYAIScrapOrder(id); };
    return s;
}

} // namespace

TFamScrapOrder::TFamScrapOrder(QWidget *AOwner, TService AService)
    : TFamModal(AOwner), FService(withDefaults(std::move(AService)))
{
    setObjectName(QStringLiteral("FamScrapOrder"));
    setStyleSheet(QString::fromLatin1(ScreenStyle));
    resize(1170, 609);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 48, 8, 37);
    Rectangle_Work = new TStyleRectangle(QStringLiteral("Rectangle_Work"), this);
    Rectangle_Work->setDesignFill(QColor(0xFF161616));
    Rectangle_Work->setRadius(8);
    outer->addWidget(Rectangle_Work);
    auto *work = new QHBoxLayout(Rectangle_Work);
    work->setContentsMargins(8, 8, 8, 8);
    work->setSpacing(8);

    // Left: the chosen bill.
    rect_TsDetail = new TStyleRectangle(QStringLiteral("rect_TsDetail"), Rectangle_Work);
    rect_TsDetail->setDesignFill(Qt::white);
    rect_TsDetail->setRadius(8);
    work->addWidget(rect_TsDetail, 1);
    auto *detail = new QVBoxLayout(rect_TsDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);

    Layout_Detail_Header = band("Layout_Detail_Header", 42, rect_TsDetail);
    auto *header = new QHBoxLayout(Layout_Detail_Header);
    header->setContentsMargins(12, 0, 12, 0);
    lbl_tsCode = label("lbl_tsCode", 18, Layout_Detail_Header);
    lbl_settleTime = label("lbl_settleTime", 16, Layout_Detail_Header, "#333333");
    auto *bar = label("lbl_separator", 16, Layout_Detail_Header, "#CCCCCC");
    bar->setText(QStringLiteral("|"));
    lbl_orderCode = label("lbl_orderCode", 16, Layout_Detail_Header, "#333333");
    header->addWidget(lbl_tsCode, 1);
    header->addWidget(lbl_settleTime);
    header->addWidget(bar);
    header->addWidget(lbl_orderCode);
    detail->addWidget(Layout_Detail_Header);

    Layout_Detail_Desc = band("Layout_Detail_Desc", 111, rect_TsDetail);
    auto box = [&](const char *name, QRgb fill, const QString &caption, const char *valueName,
                   const char *colour, QLabel *&value) {
        auto *r = new TStyleRectangle(QString::fromLatin1(name), Layout_Detail_Desc);
        r->setDesignFill(QColor(fill));
        r->setRadius(8);
        r->resize(200, 100);
        auto *col = new QVBoxLayout(r);
        col->setContentsMargins(16, 12, 16, 12);
        QLabel *c = label("caption", 16, r, "#666666");
        c->setText(caption);
        value = label(valueName, 20, r, colour);
        col->addWidget(c);
        col->addWidget(value);
        return r;
    };
    rect_lastTotal = box("rect_lastTotal", 0xFFEDF4FF, QStringLiteral("结算金额"), "lbl_lastTotal", "#0063FF",
                         lbl_lastTotal);
    rect_discTotal = box("rect_discTotal", 0xFFF0FAF2, QStringLiteral("优惠金额"), "lbl_discTotal", "#00B524",
                         lbl_discTotal);
    rect_payWayName = box("rect_payWayName", 0xFFFFF4EC, QStringLiteral("结算方式"), "lbl_payWayName",
                          "#FF6600", lbl_payWayName);
    lbl_payWayName->setWordWrap(true);
    detail->addWidget(Layout_Detail_Desc);

    rect_title = new TStyleRectangle(QStringLiteral("rect_title"), rect_TsDetail);
    rect_title->setDesignFill(QColor(0xFFF9FAFE));
    rect_title->setFixedHeight(35);
    for (const QString &t :
         {QStringLiteral("序号"), QStringLiteral("品项"), QStringLiteral("数量"), QStringLiteral("辅助数量"),
          QStringLiteral("价格"), QStringLiteral("折扣"), QStringLiteral("小计"), QStringLiteral("备注")}) {
        QLabel *l = label("title", 16, rect_title, "#666666");
        l->setText(t);
        m_titles << l;
    }
    detail->addWidget(rect_title);

    m_detailContent = new QWidget;
    m_detailContent->setObjectName(QStringLiteral("detailContent"));
    VertScrollBox_OrderDetail = NewTouchScrollBox(rect_TsDetail, m_detailContent, false);
    VertScrollBox_OrderDetail->setObjectName(QStringLiteral("VertScrollBox_OrderDetail"));
    auto *detailBox = new QHBoxLayout();
    detailBox->setContentsMargins(8, 0, 0, 0);
    detailBox->addWidget(VertScrollBox_OrderDetail);
    detail->addLayout(detailBox, 1);

    Layout_Detail_Bottom = band("Layout_Detail_Bottom", 75, rect_TsDetail);
    btnClose = new TToolButton(QStringLiteral("btnClose"), QStringLiteral("关闭"),
                               QStringLiteral("Style_ScrapOrder_Close"), Layout_Detail_Bottom);
    btnScrapOrder = new TToolButton(QStringLiteral("btnScrapOrder"), QStringLiteral("退单，去修改账单"),
                                    QStringLiteral("Style_ScrapOrder_Done"), Layout_Detail_Bottom);
    connect(btnClose, &TTapButton::tapped, this, [this] { btnCloseClick(); });
    connect(btnScrapOrder, &TTapButton::tapped, this, [this] { btnScrapOrderClick(); });
    detail->addWidget(Layout_Detail_Bottom);

    // Right: the bill list.
    rectTsList = new TStyleRectangle(QStringLiteral("rectTsList"), Rectangle_Work);
    rectTsList->setDesignFill(QColor(0xFFF3F3F3));
    rectTsList->setRadius(8);
    rectTsList->setFixedWidth(512);
    work->addWidget(rectTsList);
    auto *list = new QVBoxLayout(rectTsList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    Layout_Date = band("Layout_Date", 45, rectTsList);
    auto *date = new QHBoxLayout(Layout_Date);
    lblHeader = label("lblHeader", 18, Layout_Date);
    lblHeader->setAlignment(Qt::AlignCenter);
    date->addWidget(lblHeader);
    lblHeader->installEventFilter(this);
    list->addWidget(Layout_Date);
    m_listContent = new QWidget;
    m_listContent->setObjectName(QStringLiteral("listContent"));
    VertScrollBox_OrderList = NewTouchScrollBox(rectTsList, m_listContent, false);
    VertScrollBox_OrderList->setObjectName(QStringLiteral("VertScrollBox_OrderList"));
    list->addWidget(VertScrollBox_OrderList, 1);
    FEmptyViewList = new TFamScrapOrderEmptyView(rectTsList);
    FEmptyViewList->setObjectName(QStringLiteral("FamScrapOrderEmptyViewList"));
    FEmptyViewList->hide();
    list->addWidget(FEmptyViewList, 1);
    Layout_Keyboard = band("Layout_Keyboard", 64, rectTsList);
    list->addWidget(Layout_Keyboard);

    FEmptyViewDetail = new TFamScrapOrderEmptyView(VertScrollBox_OrderDetail);
    FEmptyViewDetail->setObjectName(QStringLiteral("FamScrapOrderEmptyViewDetail"));
    FEmptyViewDetail->hide();

    for (QWidget *w :
         {Layout_Detail_Bottom, Layout_Detail_Desc, static_cast<QWidget *>(rect_title),
          static_cast<QWidget *>(VertScrollBox_OrderDetail), static_cast<QWidget *>(VertScrollBox_OrderList)})
        w->installEventFilter(this);

    tmrInitRefresh = new QTimer(this);
    tmrInitRefresh->setObjectName(QStringLiteral("tmrInitRefresh"));
    tmrInitRefresh->setSingleShot(true);
    connect(tmrInitRefresh, &QTimer::timeout, this, [this] { RefreshOrders(); });
}

void TFamScrapOrder::Init()
{
    rect_TsDetail->setStrokeThickness(0);
    rectTsList->setStrokeThickness(0);
    rectTsList->setFixedWidth(512);
    FModifyOrder = false;

    FEmptyViewDetail->Layout1()->hide();

    FKeyboard = new TFamScrapOrderKeyboard(Layout_Keyboard);
    FKeyboard->setObjectName(QStringLiteral("FamScrapOrderKeyboardMain"));
    auto *kb = new QVBoxLayout(Layout_Keyboard);
    kb->setContentsMargins(0, 0, 0, 0);
    kb->addWidget(FKeyboard);
    FKeyboard->SetOnKeyboardSearch(this, [this](const QString &t) { FilterOrders(t); });
    FKeyboard->SetOnKeyboardVisible(this, [this](bool AShow) {
        Layout_Keyboard->setFixedHeight(int(AShow ? FKeyboard->MaxHeight() : FKeyboard->MinHeight()));
    });
    FKeyboard->Init();
    FKeyboard->show();
    Layout_Keyboard->setFixedHeight(int(FKeyboard->MinHeight()));
    Layout_Keyboard->show();

    lblHeader->setText(today());
    for (QLabel *l : {lbl_lastTotal, lbl_discTotal, lbl_payWayName, lbl_settleTime, lbl_orderCode})
        l->clear();
    lbl_tsCode->setText(QStringLiteral("结算流水："));
    ShowNoOrders();

    // The screen is on view before the first request goes out.
    tmrInitRefresh->start(InitRefreshMs);
}

void TFamScrapOrder::ShowNoOrders()
{
    ShowListEmpty(QStringLiteral("暂无退单"));
    ShowDetailEmpty(QStringLiteral("暂无退单"));
    Layout_Date->hide();
    Layout_Keyboard->hide();
    rect_title->hide();
}

void TFamScrapOrder::SetBusy(bool ABusy)
{
    m_busy += ABusy ? 1 : -1;
    btnScrapOrder->setEnabled(m_busy == 0 && !FCurrTsId.isEmpty());
}

void TFamScrapOrder::RefreshOrders()
{
    if (m_closed)
        return;
    for (QLabel *l : {lbl_lastTotal, lbl_discTotal, lbl_payWayName})
        l->clear();
    lbl_tsCode->setText(QStringLiteral("结算流水："));
    lbl_settleTime->setText(QStringLiteral("结算时间："));
    lbl_orderCode->setText(QStringLiteral("牌号："));
    // A newer refresh drops the older answer.
    if (m_listRequest) {
        delete m_listRequest;
        SetBusy(false);
    }
    m_listRequest = new QObject(this);
    SetBusy(true);
    OffUi::run(
        m_listRequest.data(), [get = FService.ClosedAccounts] { return get(); },
        [this](const TAIClosedAccount &AAccount) {
            delete m_listRequest;
            SetBusy(false);
            FAIClosedAccount = AAccount;
            FTsList = AAccount.tsList;
            if (!FTsList.isEmpty())
                ShowOrderItem();
        },
        [this](const QString &AMessage) {
            delete m_listRequest;
            SetBusy(false);
            TFamErrorMessage::CreateModalShow(this, AMessage);
        });
}

void TFamScrapOrder::FilterOrders(const QString &AText)
{
    FTsList = ScrapOrder::Filter(FAIClosedAccount.tsList, AText);
    ShowOrderItem();
}

void TFamScrapOrder::ShowOrderItem()
{
    ClearDetailRows();
    qDeleteAll(FOrderItemList);
    FOrderItemList.clear();
    if (FTsList.isEmpty()) {
        // Nothing listed: no bill is current, and no detail still on its way counts.
        delete m_detailRequest;
        FCurrTsId.clear();
        lblHeader->setText(QStringLiteral("搜索0个结果"));
        ShowListEmpty(QStringLiteral("暂无搜索结果"));
        ShowDetailEmpty(QStringLiteral("暂无搜索结果"));
        return;
    }
    lblHeader->setText(today());
    HideListEmpty();
    HideDetailEmpty();
    for (int i = 0; i < FTsList.size(); ++i) {
        auto *card = new TFamScrapOrderTsItem(m_listContent);
        card->setObjectName(QStringLiteral("FrameItemInfo_%1").arg(i));
        card->SetTSInfo(FTsList[i]);
        card->SetOnViewChargebackOrderDetail(
            this, [this](TFamScrapOrderTsItem *c, const TTsItem &b) { ShowOrderDetail(c, b); });
        card->SetChecked(false);
        card->show();
        FOrderItemList << card;
    }
    PlaceCards();
    ShowOrderDetail(FOrderItemList.first(), FTsList.first());
}

void TFamScrapOrder::PlaceCards()
{
    const int w = VertScrollBox_OrderList->viewport()->width();
    for (int i = 0; i < FOrderItemList.size(); ++i)
        FOrderItemList[i]->setGeometry(0, TFamScrapOrderTsItem::CardHeight * i, w,
                                       TFamScrapOrderTsItem::CardHeight);
    m_listContent->resize(w, TFamScrapOrderTsItem::CardHeight * int(FOrderItemList.size()));
}

void TFamScrapOrder::ShowOrderDetail(TFamScrapOrderTsItem *ACard, const TTsItem &ABill)
{
    if (m_closed)
        return;
    // Until this bill's detail is in, no bill is the scrap's.
    FCurrTsId.clear();
    lbl_tsCode->setText(QStringLiteral("结算流水：") + ABill.tsCode);
    lbl_settleTime->setText(QStringLiteral("结算时间：") + ABill.settleTime);
    lbl_orderCode->setText(QStringLiteral("牌号：") + ABill.orderCode);
    lbl_lastTotal->setText(ABill.lastTotal);
    lbl_discTotal->setText(ABill.discTotal);
    for (TFamScrapOrderTsItem *c : FOrderItemList)
        c->SetChecked(false);
    ACard->SetChecked(true);

    if (m_detailRequest) {
        delete m_detailRequest;
        SetBusy(false);
    }
    btnScrapOrder->hide();
    m_detailRequest = new QObject(this);
    SetBusy(true);
    OffUi::run(
        m_detailRequest.data(), [get = FService.BillDetail, id = ABill.tsId] { return get(id); },
        [this, ABill](const TAIBillDeatil &ADetail) {
            delete m_detailRequest;
            ApplyDetail(ABill, ADetail);
            SetBusy(false);
        },
        [this](const QString &AMessage) {
            delete m_detailRequest;
            SetBusy(false);
            TFamErrorMessage::CreateModalShow(this, AMessage);
        });
}

void TFamScrapOrder::ApplyDetail(const TTsItem &ABill, const TAIBillDeatil &ADetail)
{
    ClearDetailRows();
    const int W = rect_title->width() - 12;
    if (ADetail.scList.isEmpty()) {
        ShowDetailEmpty(QStringLiteral("暂无订单明细数据"));
    } else {
        HideDetailEmpty();
        for (int i = 0; i < ADetail.scList.size(); ++i) {
            auto *row = new TFamScrapOrderScItem(m_detailContent);
            row->setObjectName(QStringLiteral("FrameItemDetail_%1").arg(i));
            row->move(0, TFamScrapOrderScItem::RowHeight * i);
            row->AdjustLabelPos(float(W));
            row->SetScInfo(i, ADetail.scList[i]);
            row->show();
            FDetailItemList << row;
        }
        m_detailContent->resize(W, TFamScrapOrderScItem::RowHeight * int(FDetailItemList.size()));
    }
    const int names = qMax(1, int(ADetail.pwList.size()));
    lbl_payWayName->setText(ScrapOrder::PayWayNames(ADetail.pwList));
    lbl_payWayName->setStyleSheet(QStringLiteral("font-size: %1px; color: #FF6600; background: transparent;")
                                      .arg(ScrapOrder::PayWayFontSize(names)));
    // Only now is this bill the one the scrap acts on.
    FCurrTsId = ABill.tsId;
    btnScrapOrder->setVisible(!FEmptyViewDetail->isVisibleTo(VertScrollBox_OrderDetail));
}

void TFamScrapOrder::ClearDetailRows()
{
    qDeleteAll(FDetailItemList);
    FDetailItemList.clear();
}

void TFamScrapOrder::ShowListEmpty(const QString &AText)
{
    if (!FEmptyViewList->isHidden())
        return;
    FEmptyViewList->SetEmptyDesc(AText);
    VertScrollBox_OrderList->hide();
    FEmptyViewList->show();
}

void TFamScrapOrder::HideListEmpty()
{
    if (FEmptyViewList->isHidden())
        return;
    FEmptyViewList->hide();
    Layout_Date->show();
    Layout_Keyboard->show();
    VertScrollBox_OrderList->show();
}

void TFamScrapOrder::ShowDetailEmpty(const QString &AText)
{
    if (!FEmptyViewDetail->isHidden())
        return;
    FEmptyViewDetail->SetEmptyDesc(AText);
    FEmptyViewDetail->setGeometry(VertScrollBox_OrderDetail->rect());
    FEmptyViewDetail->show();
    FEmptyViewDetail->raise();
    for (QWidget *w : {static_cast<QWidget *>(lbl_tsCode), static_cast<QWidget *>(lbl_lastTotal),
                       static_cast<QWidget *>(lbl_discTotal), static_cast<QWidget *>(lbl_payWayName),
                       static_cast<QWidget *>(btnScrapOrder), static_cast<QWidget *>(rect_title)})
        w->hide();
}

void TFamScrapOrder::HideDetailEmpty()
{
    if (FEmptyViewDetail->isHidden())
        return;
    FEmptyViewDetail->hide();
    for (QWidget *w : {static_cast<QWidget *>(lbl_tsCode), static_cast<QWidget *>(lbl_lastTotal),
                       static_cast<QWidget *>(lbl_discTotal), static_cast<QWidget *>(lbl_payWayName),
                       static_cast<QWidget *>(rect_title)})
        w->show();
    // The scrap button comes back with a bill's detail (ApplyDetail).
}

void TFamScrapOrder::btnScrapOrderClick()
{
    if (m_closed || FCurrTsId.isEmpty() || Busy())
        return;
    // Nothing else on the screen acts while the scrap runs: no second scrap,
    // no other bill, no close that would lose its answer.
    Rectangle_Work->setEnabled(false);
    btnScrapOrder->setText(QStringLiteral("正在退单…"));
    SetBusy(true);
    OffUi::run(
        this, [scrap = FService.ScrapOrder, id = FCurrTsId] { return scrap(id); },
        [this](const TAIScrapOrderReturn &) {
            SetBusy(false);
            FModifyOrder = true;
            DoClose();
        },
        [this](const QString &AMessage) {
            SetBusy(false);
            Rectangle_Work->setEnabled(true);
            btnScrapOrder->setText(QStringLiteral("退单，去修改账单"));
            TFamErrorMessage::CreateModalShow(this, AMessage);
        });
}

void TFamScrapOrder::btnCloseClick()
{
    if (Busy() && !Rectangle_Work->isEnabled())
        return;
    FModifyOrder = false;
    DoClose();
}

void TFamScrapOrder::DoClose()
{
    if (m_closed)
        return;
    m_closed = true;
    tmrInitRefresh->stop();
    delete m_listRequest;
    delete m_detailRequest;
    hide();
    ReleaseThen([cb = FOnClose, modified = FModifyOrder] { cb(modified); });
}

void TFamScrapOrder::LayoutDetailBottom()
{
    const int h = Layout_Detail_Bottom->height() - 24;
    btnClose->setGeometry(12, 12, 150, h);
    btnScrapOrder->setGeometry(btnClose->geometry().right() + 1 + 12, 12,
                               Layout_Detail_Bottom->width() - 150 - 36, h);
}

void TFamScrapOrder::LayoutDetailDesc()
{
    const int w = (Layout_Detail_Desc->width() - 32) / 3;
    int x = 8;
    for (TStyleRectangle *r : {rect_lastTotal, rect_discTotal, rect_payWayName}) {
        r->setGeometry(x, 0, w, 100);
        x += w + 8;
    }
}

void TFamScrapOrder::LayoutTitle()
{
    const QList<ScrapOrder::TColumn> cols = ScrapOrder::Columns(rect_title->width() - 12);
    for (int i = 0; i < m_titles.size(); ++i)
        m_titles[i]->setGeometry(8 + cols[i].x, 0, cols[i].width, rect_title->height());
}

bool TFamScrapOrder::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Resize) {
        if (watched == Layout_Detail_Bottom)
            LayoutDetailBottom();
        else if (watched == Layout_Detail_Desc)
            LayoutDetailDesc();
        else if (watched == rect_title)
            LayoutTitle();
        else if (watched == VertScrollBox_OrderDetail)
            FEmptyViewDetail->setGeometry(VertScrollBox_OrderDetail->rect());
        else if (watched == VertScrollBox_OrderList)
            PlaceCards();
    } else if (watched == lblHeader && e->type() == QEvent::MouseButtonRelease) {
        RefreshOrders();
        return true;
    }
    return TFamModal::eventFilter(watched, e);
}
