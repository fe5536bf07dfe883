/*
 * Builds the refund screen's three display widgets: the bill card, the bill line row and the empty
 * surface. A card keeps the bill given to SetTSInfo and passes it to its handler when a click ends
 * on it; the highlight changes only through SetChecked, not through the click. A row takes its
 * texts from SetScInfo and its column positions from AdjustLabelPos, and needs both before it
 * reads properly. The empty surface centres its picture and message at each resize.
 */
#include "refund/ScrapOrderItems.h"

#include "refund/ScrapOrderLogic.h"
#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr QRgb Orange = 0xFFFF7140;

// Makes a label that mouse events pass through, so a click on a card's text reaches the card
// itself. Plain text format keeps markup characters in bill data from being rendered.
QLabel *text(const char *name, int px, QWidget *parent, const char *colour = "#000000")
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("font-size: %1px; color: %2; background: transparent;")
                         .arg(px)
                         .arg(QString::fromLatin1(colour)));
    return l;
}

} // namespace

TFamScrapOrderTsItem::TFamScrapOrderTsItem(QWidget *AOwner) : QWidget(AOwner)
{
    resize(413, CardHeight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 8, 4);
    Rectangle1 = new TStyleRectangle(QStringLiteral("Rectangle1"), this);
    Rectangle1->setDesignFill(Qt::white);
    Rectangle1->setDesignStroke(QColor(Orange));
    Rectangle1->setStrokeThickness(2);
    Rectangle1->setRadius(8);
    outer->addWidget(Rectangle1);
    auto *col = new QVBoxLayout(Rectangle1);
    col->setContentsMargins(12, 6, 12, 6);
    auto *upper = new QHBoxLayout();
    txt_tsCode = text("txt_tsCode", 16, Rectangle1);
    txt_settleTime = text("txt_settleTime", 14, Rectangle1, "#666666");
    txt_settleTime->setText(QStringLiteral("00-00-00 00:00"));
    // The stretch gives the settlement number the spare width and keeps the time at the right
    // edge.
    upper->addWidget(txt_tsCode, 1);
    upper->addWidget(txt_settleTime);
    auto *lower = new QHBoxLayout();
    txt_lastTotal = text("txt_lastTotal", 14, Rectangle1);
    auto *bar = text("txt_bar", 14, Rectangle1, "#CCCCCC");
    bar->setText(QStringLiteral("|"));
    txt_orderCode = text("txt_orderCode", 14, Rectangle1);
    lower->addWidget(txt_lastTotal);
    lower->addWidget(bar);
    lower->addWidget(txt_orderCode, 1);
    col->addLayout(upper);
    col->addLayout(lower);
}

void TFamScrapOrderTsItem::SetTSInfo(const TTsItem &ATsItem)
{
    // The whole bill is kept, not just the four texts shown, because mouseReleaseEvent hands it to
    // the handler.
    FTsItem = ATsItem;
    txt_tsCode->setText(QStringLiteral("结算流水：") + ATsItem.tsCode);
    txt_lastTotal->setText(QStringLiteral("金额：") + ATsItem.lastTotal);
    txt_orderCode->setText(QStringLiteral("牌号：") + ATsItem.orderCode);
    txt_settleTime->setText(ATsItem.settleTime);
}

void TFamScrapOrderTsItem::SetChecked(bool AChecked)
{
    m_checked = AChecked;
    // An unchecked card gets a white stroke on its white fill: the frame vanishes but keeps its
    // thickness.
    Rectangle1->setStrokeColor(AChecked ? QColor(Orange) : QColor(Qt::white));
    // setStyleSheet replaces the whole sheet, so the size and background from the constructor must
    // be repeated here with the colour.
    txt_tsCode->setStyleSheet(QStringLiteral("font-size: 16px; background: transparent; color: %1;")
                                  .arg(AChecked ? QStringLiteral("#FF7140") : QStringLiteral("#000000")));
}

void TFamScrapOrderTsItem::mousePressEvent(QMouseEvent *e)
{
    // A plain QWidget ignores a press; accepting it makes the card the receiver of the matching
    // release.
    e->accept();
}

void TFamScrapOrderTsItem::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // A release outside the card does nothing, so a press can be cancelled by dragging off.
    if (rect().contains(e->position().toPoint()) && FOnView)
        FOnView(this, FTsItem);
}

TFamScrapOrderScItem::TFamScrapOrderScItem(QWidget *AOwner) : QWidget(AOwner)
{
    resize(1039, RowHeight);
    auto *bg = new TStyleRectangle(QStringLiteral("Rectangle_Row"), this);
    bg->setDesignFill(Qt::white);
    bg->setDesignStroke(QColor(0xFFF5F5F5));
    bg->setStrokeSides(8);
    bg->setStrokeThickness(1);
    bg->setGeometry(rect());
    // The order of creation is the order of ScrapOrder::Columns, and both AdjustLabelPos and
    // SetScInfo address the labels by that index. They have no position until AdjustLabelPos runs.
    for (const char *n : {"lbl_index", "lbl_name", "lbl_lastQty", "lbl_auxiliaryUnitQty", "lbl_lastPrice",
                          "lbl_discScale", "lbl_lastSubtotal", "lbl_discFlg"}) {
        QLabel *l = text(n, 16, this, "#333333");
        l->setWordWrap(false);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_labels << l;
    }
}

// Use this and not a bare resize to change a row's width: the row has no layout or resize handler,
// so the labels and background would stay behind.
void TFamScrapOrderScItem::AdjustLabelPos(float AContainWidth)
{
    const QList<ScrapOrder::TColumn> cols = ScrapOrder::Columns(int(AContainWidth));
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels[i]->setGeometry(cols[i].x, 0, cols[i].width, RowHeight);
    resize(int(AContainWidth), RowHeight);
    // Fitted after the resize because rect() must already give the new width.
    if (auto *bg = findChild<QWidget *>(QStringLiteral("Rectangle_Row")))
        bg->setGeometry(rect());
}

void TFamScrapOrderScItem::SetScInfo(int AScIdx, const TScItem &AScItem)
{
    // Counted from 0, as the catering system's own screen does.
    m_labels[0]->setText(QString::number(AScIdx));
    m_labels[1]->setText(AScItem.name);
    // The values follow label order from index 2, so values[0], the quantity, goes to m_labels[2]
    // and values[5], the remark, to m_labels[7]. These are trimmed; the name is shown as it comes.
    const QString values[6] = {AScItem.lastQty,   AScItem.auxiliaryUnitQty, AScItem.lastPrice,
                               AScItem.discScale, AScItem.lastSubtotal,     AScItem.discFlg};
    for (int i = 0; i < 6; ++i)
        m_labels[2 + i]->setText(values[i].trimmed());
}

TFamScrapOrderEmptyView::TFamScrapOrderEmptyView(QWidget *AOwner) : QWidget(AOwner)
{
    m_rect = new TStyleRectangle(QStringLiteral("Rectangle_Empty"), this);
    m_rect->setDesignFill(QColor(0xFFF3F3F3));
    m_rect->setRadius(8);
    m_layout1 = new QWidget(m_rect);
    m_layout1->setObjectName(QStringLiteral("Layout1"));
    auto *col = new QVBoxLayout(m_layout1);
    auto *picture = new QLabel(m_layout1);
    picture->setPixmap(AppStyle::Picture(QStringLiteral("empty_bill")));
    picture->setAlignment(Qt::AlignCenter);
    txtEmptyMsg = text("txtEmptyMsg", 22, m_layout1, "#999999");
    txtEmptyMsg->setText(QStringLiteral("暂无搜索结果"));
    txtEmptyMsg->setAlignment(Qt::AlignCenter);
    col->addWidget(picture);
    col->addWidget(txtEmptyMsg);
}

void TFamScrapOrderEmptyView::SetEmptyDesc(const QString &AEmptyDesc)
{
    txtEmptyMsg->setText(AEmptyDesc);
}

QString TFamScrapOrderEmptyView::EmptyDesc() const
{
    return txtEmptyMsg->text();
}

void TFamScrapOrderEmptyView::resizeEvent(QResizeEvent *)
{
    m_rect->setGeometry(rect());
    // The group takes its natural size first, since the centring depends on it. In a view 400
    // wide, a group of 100 goes to x = 150; a group wider than the view gets a negative x and
    // overhangs both sides equally.
    m_layout1->adjustSize();
    m_layout1->move((width() - m_layout1->width()) / 2, (height() - m_layout1->height()) / 2);
}
