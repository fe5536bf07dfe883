#include "panels/FamSelectedItems.h"

#include "catering/CateringItems.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/QmrError.h"
#include "panels/SelectedItemsItem.h"
#include "panels/TouchScrollBox.h"
#include "ui/AppStyle.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QVBoxLayout>

using SelectedItems::TItem;

namespace {

const QString NotFound = QStringLiteral("找不到已选品项");

// The empty-bill picture with "暂无菜品" beneath it.
class EmptyBill : public QWidget {
public:
    explicit EmptyBill(QWidget *parent)
        : QWidget(parent), m_picture(AppStyle::Picture(QStringLiteral("empty_bill")))
    {
        setObjectName(QStringLiteral("imgNone"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_text = new QLabel(QStringLiteral("暂无菜品"), this);
        m_text->setObjectName(QStringLiteral("Text1"));
        m_text->setAlignment(Qt::AlignCenter);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Centred in the frame less a 128 px top margin, i.e. 64 px below the middle.
        const QSize s = m_text->sizeHint();
        m_text->setGeometry((width() - s.width()) / 2, (height() + 128 - s.height()) / 2, s.width(),
                            s.height());
    }
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.setOpacity(0.8);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize s = m_picture.size().scaled(QSize(132, 120), Qt::KeepAspectRatio);
        // Above the text so the two never overlap.
        const int bottom = m_text->geometry().top() - 12;
        const QRect r((width() - s.width()) / 2, qMax(0, bottom - s.height()), s.width(), s.height());
        p.drawPixmap(r, m_picture);
    }

private:
    QPixmap m_picture;
    QLabel *m_text;
};

} // namespace

TFamSelectedItems::TFamSelectedItems(QWidget *AOwner) : QWidget(AOwner)
{
    imgNone = new EmptyBill(this);

    slbContent = new QWidget;
    m_rowLayout = new QVBoxLayout(slbContent);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addStretch(1);
    slb = NewTouchScrollBox(this, slbContent, true);

    imgNone->raise();
    imgNone->show();
}

TFamSelectedItems::~TFamSelectedItems() = default;

void TFamSelectedItems::resizeEvent(QResizeEvent *)
{
    imgNone->setGeometry(rect());
    slb->setGeometry(rect());
}

void TFamSelectedItems::SetData(const QList<TItemData> &AItemData)
{
    for (const QPointer<TItem> &row : std::as_const(m_rows))
        if (row) {
            // Deferred: SetData may run inside a handler of one of these rows.
            m_rowLayout->removeWidget(row);
            row->hide();
            row->Release();
        }
    m_rows.clear();
    FItemDataList.SetData(AItemData);
    imgNone->setVisible(FItemDataList.IsEmpty());

    for (const TBillLines::Line &line : FItemDataList.Lines()) {
        const TItemData &d = line.Data;
        auto *row = new TItem(slbContent);
        row->SetEditMode(FEditMode);
        row->SetKey(d.Key);
        row->SetLineId(line.Id);
        row->SetItemName(d.Name);
        row->SetAmount(d.Amount);
        row->SetStyleValue(u"BG.Fill.Color",
                           d.GroupIndex % 2 ? QStringLiteral("#FFECECEC") : QStringLiteral("#FFFFFFFF"));
        row->SetStyleValue(u"ItemName.TextSettings.FontColor",
                           d.Default ? QStringLiteral("#FF000000") : QStringLiteral("#FFFF7140"));
        row->SetStyleValue(u"ItemName.TextSettings.Font.Style",
                           d.Locked ? QStringLiteral("Regular") : QStringLiteral("Bold"));
        row->SetOnAmountChange([this](TItem *r, int8_t change) { ItemAmountChange(r, change); });
        row->SetOnDelete([this](TItem *r) { ItemDelete(r); });
        m_rowLayout->insertWidget(m_rowLayout->count() - 1, row);
        m_rows.append(row);
    }
    ScrollToEnd();
    RefreshPreview();
}

QList<TItemData> TFamSelectedItems::GetData() const
{
    return FItemDataList.GetData();
}

void TFamSelectedItems::SetDiscount(uint8_t ADiscount)
{
    FDiscount = ADiscount;
    RefreshPreview();
}

void TFamSelectedItems::SetItemAmount(const QString &AItemID, Currency AAmount)
{
    const qsizetype i = FItemDataList.IndexOfKey(AItemID);
    TItem *row = nullptr;
    for (const QPointer<TItem> &r : std::as_const(m_rows))
        if (r && r->Key() == AItemID) {
            row = r;
            break;
        }
    if (i < 0 || !row)
        throw QmrError(NotFound);
    const TBillLines::Line &line = FItemDataList.Lines()[i];
    if (line.Data.Amount == AAmount)
        return;
    FItemDataList.SetAmount(line.Id, AAmount);
    row->SetAmount(AAmount);
    RefreshPreview();
}

Currency TFamSelectedItems::DataCount() const
{
    return FItemDataList.DataCount();
}

void TFamSelectedItems::SetEditMode(bool AOn)
{
    FEditMode = AOn;
    for (const QPointer<TItem> &row : std::as_const(m_rows))
        if (row)
            row->SetEditMode(AOn);
}

QList<TItem *> TFamSelectedItems::Rows() const
{
    QList<TItem *> out;
    for (const QPointer<TItem> &row : m_rows)
        if (row)
            out.append(row);
    return out;
}

void TFamSelectedItems::ClearPreview(const QString &AValue)
{
    FOrigSubTotal = FlastTotal = FDiscMoneyTotal = FWipeMoney = FMemPriceToTal = FPromotePriceToTal = AValue;
}

void TFamSelectedItems::RefreshPreview()
{
    FContext.clear();
    if (FItemDataList.IsEmpty()) {
        ClearPreview(QStringLiteral("0"));
    } else {
        const QList<TItemData> lines = FItemDataList.GetData();
        TPreviewItems preview;
        try {
            CYGetBillPrice(BillPreview::ToSelectedItems(lines), FDiscount, preview);
        } catch (...) {
            // No price for a bill that changed: empty totals and context keep
            // the window from taking payment on the last bill's figures.
            ClearPreview(QString());
            for (const QPointer<TItem> &row : std::as_const(m_rows))
                if (row)
                    row->SetPrice(QStringLiteral("-"));
            if (FOnDataChage)
                FOnDataChage(this);
            throw;
        }
        FContext = preview.Context;
        FOrigSubTotal = preview.OrigSubTotal;
        FlastTotal = preview.lastTotal;
        FDiscMoneyTotal = preview.DiscMoneyTotal;
        FWipeMoney = preview.WipeMoney;
        FMemPriceToTal = preview.MemPriceToTal;
        FPromotePriceToTal = preview.PromotePriceToTal;
        const QStringList prices = BillPreview::MatchPrices(lines, preview.Items);
        for (qsizetype i = 0; i < m_rows.size() && i < prices.size(); ++i) {
            if (m_rows[i])
                m_rows[i]->SetPrice(prices[i]);
        }
    }
    if (FOnDataChage)
        FOnDataChage(this);
}

qsizetype TFamSelectedItems::RowIndex(const TItem *ARow) const
{
    return ARow ? FItemDataList.IndexOfId(ARow->LineId()) : -1;
}

void TFamSelectedItems::ItemAmountChange(TItem *ARow, int8_t AChange)
{
    if (!FOnItemAmountChange)
        return;
    try {
        const qsizetype i = RowIndex(ARow);
        if (i < 0)
            throw QmrError(NotFound);
        const TBillLines::Line line = FItemDataList.Lines()[i];
        const auto amount = line.Data.Amount.checkedAdd(Currency::fromScaled(AChange * Currency::Scale));
        if (!amount || *amount < *Currency::fromUnits(1))
            return;
        FItemDataList.SetAmount(line.Id, *amount);
        ARow->SetAmount(*amount);
        TItemData changed = line.Data;
        changed.Amount = *amount;
        FOnItemAmountChange(this, changed);
        RefreshPreview();
    } catch (const std::exception &e) {
        ReportError(errorText(e));
    }
}

void TFamSelectedItems::ItemDelete(TItem *ARow)
{
    try {
        const qsizetype i = RowIndex(ARow);
        if (i < 0)
            return;
        const TBillLines::Line line = FItemDataList.Lines()[i];
        if (FOnItemDelete)
            FOnItemDelete(this, line.Data);
        // The handler may have replaced the bill; then this line is gone already.
        const qsizetype at = FItemDataList.IndexOfId(line.Id);
        if (at < 0)
            return;
        FItemDataList.Remove(line.Id);
        m_rows.removeAt(at);
        m_rowLayout->removeWidget(ARow);
        ARow->hide(); // the row frees itself right after this handler
        RefreshPreview();
    } catch (const std::exception &e) {
        ReportError(errorText(e));
    }
}

void TFamSelectedItems::ReportError(const QString &AMessage)
{
    if (FOnError)
        FOnError(AMessage);
    else
        TFamErrorMessage::CreateModalShow(this, AMessage);
}

void TFamSelectedItems::ScrollToEnd()
{
    // After the new rows are laid out, glide to the last one.
    QTimer::singleShot(0, this, [this] {
        slbContent->adjustSize();
        QScrollBar *bar = slb->verticalScrollBar();
        QScroller::scroller(slb->viewport())->scrollTo(QPointF(0, bar->maximum()), 300);
    });
}
