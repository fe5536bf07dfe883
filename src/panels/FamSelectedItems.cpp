#include "panels/FamSelectedItems.h"

#include "catering/CateringItems.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/OffUi.h"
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
        // The picture lies over the scroll box, so touches have to pass through it.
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
        // In a frame 600 high, a text 20 high gets its top at (600 + 128 - 20) / 2 = 354 and its
        // centre at 364.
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
        // Fitted into 132 x 120 with its proportions kept: 264 x 200 becomes 132 x 100. With the
        // text's top at 354 the picture spans 242 to 342; in a low frame its top stops at 0.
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
    // The stretch stays the last layout item and takes the spare height, so a short bill keeps its
    // rows at the top.
    m_rowLayout->addStretch(1);
    slb = NewTouchScrollBox(this, slbContent, true);

    // The scroll box was created later and would otherwise cover the picture.
    imgNone->raise();
    imgNone->show();
}

const QString TFamSelectedItems::PricingFailed = QStringLiteral("账单计价失败, 请重试");

TFamSelectedItems::~TFamSelectedItems()
{
    // Before the rows go: a preview that is still out must find nothing to write to.
    delete m_preview;
}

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
        row->SetOnAmountChange(this, [this](TItem *r, int8_t change) { ItemAmountChange(r, change); });
        row->SetOnDelete(this, [this](TItem *r) { ItemDelete(r); });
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
    // Both lookups are checked before anything changes, so a failed search leaves the bill as it
    // was.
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
    // Kept as well as passed on, because SetData gives it to the rows it builds later.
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

// The callers pass "0" for an empty bill and an empty string for a bill whose pricing failed.
void TFamSelectedItems::ClearPreview(const QString &AValue)
{
    FOrigSubTotal = FlastTotal = FDiscMoneyTotal = FWipeMoney = FMemPriceToTal = FPromotePriceToTal = AValue;
}

void TFamSelectedItems::RefreshPreview()
{
    // Only the latest bill's answer may apply: the older request goes with its context.
    delete m_preview;
    FContext.clear();
    if (FItemDataList.IsEmpty()) {
        ClearPreview(QStringLiteral("0"));
        FPriced = true;
        FOnDataChage(this);
        SettleHeldPayment();
        return;
    }
    // Nothing of the last figures stays to pay with while the new ones are out.
    ClearPreview(QString());
    FPriced = false;
    m_preview = new QObject(this);
    const QList<TSelectedItem> request = BillPreview::ToSelectedItems(FItemDataList.GetData());
    const uint8_t discount = FDiscount;
    OffUi::run(
        m_preview,
        [request, discount] {
            TPreviewItems preview;
            CYGetBillPrice(request, discount, preview);
            return preview;
        },
        [this](const TPreviewItems &preview) { PreviewAnswered(preview); },
        [this](const QString &message) { PreviewFailed(message); });
}

void TFamSelectedItems::PreviewAnswered(const TPreviewItems &APreview)
{
    delete m_preview;
    FContext = APreview.Context;
    FOrigSubTotal = APreview.OrigSubTotal;
    FlastTotal = APreview.lastTotal;
    FDiscMoneyTotal = APreview.DiscMoneyTotal;
    FWipeMoney = APreview.WipeMoney;
    FMemPriceToTal = APreview.MemPriceToTal;
    FPromotePriceToTal = APreview.PromotePriceToTal;
    FPriced = true;
    // Every change superseded this preview, so the lines are still the ones it priced.
    const QStringList prices = BillPreview::MatchPrices(FItemDataList.GetData(), APreview.Items);
    for (qsizetype i = 0; i < m_rows.size() && i < prices.size(); ++i) {
        if (m_rows[i])
            m_rows[i]->SetPrice(prices[i]);
    }
    FOnDataChage(this);
    SettleHeldPayment();
}

void TFamSelectedItems::PreviewFailed(const QString &AMessage)
{
    delete m_preview;
    // No price for a bill that changed: empty totals and context keep the
    // window from taking payment on the last bill's figures.
    ClearPreview(QString());
    FPriced = false;
    for (const QPointer<TItem> &row : std::as_const(m_rows))
        if (row)
            row->SetPrice(QStringLiteral("-"));
    FOnDataChage(this);
    // A handler whose receiver has gone takes the message with it; only a
    // panel that was never given one shows it itself.
    if (FOnPreviewFailed.Assigned())
        FOnPreviewFailed(AMessage);
    else
        ReportError(AMessage);
    SettleHeldPayment();
}

void TFamSelectedItems::WhenPriced(const QObject *AReceiver, std::function<void()> AOnPriced,
                                   std::function<void(const QString &)> AOnFailed)
{
    if (!AReceiver)
        return;
    m_held = HeldPayment{const_cast<QObject *>(AReceiver), std::move(AOnPriced), std::move(AOnFailed)};
    SettleHeldPayment();
}

void TFamSelectedItems::SettleHeldPayment()
{
    // A handler of this round may have changed the bill again: then the call waits for that preview.
    if (!m_held || PendingPreview())
        return;
    HeldPayment held = std::move(*m_held);
    m_held.reset();
    if (!held.receiver)
        return;
    if (FPriced) {
        if (held.onPriced)
            held.onPriced();
    } else if (held.onFailed) {
        held.onFailed(PricingFailed);
    }
}

qsizetype TFamSelectedItems::RowIndex(const TItem *ARow) const
{
    return ARow ? FItemDataList.IndexOfId(ARow->LineId()) : -1;
}

// Steps the amount by AChange whole units. An overflow or a result below 1 is dropped silently: 2
// with -1 gives 1, but 1.5 with -1 would give 0.5 and stays 1.5. Without a handler the buttons
// change nothing.
void TFamSelectedItems::ItemAmountChange(TItem *ARow, int8_t AChange)
{
    if (!FOnItemAmountChange)
        return;
    try {
        const qsizetype i = RowIndex(ARow);
        if (i < 0)
            throw QmrError(NotFound);
        // A copy, because SetAmount and the handler may change the list under a reference.
        const TBillLines::Line line = FItemDataList.Lines()[i];
        const auto amount = line.Data.Amount.checkedAdd(Currency::fromScaled(AChange * Currency::Scale));
        if (!amount || *amount < *Currency::fromUnits(1))
            return;
        FItemDataList.SetAmount(line.Id, *amount);
        ARow->SetAmount(*amount);
        TItemData changed = line.Data;
        changed.Amount = *amount;
        // Line and row already hold the new amount here; pricing waits for the handler, so it
        // covers what that changes too.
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
    if (FOnError.Assigned())
        FOnError(AMessage);
    else
        TFamErrorMessage::CreateModalShow(this, AMessage);
}

// With this as the timer's context, the call is dropped if the widget is destroyed first.
void TFamSelectedItems::ScrollToEnd()
{
    // After the new rows are laid out, glide to the last one.
    QTimer::singleShot(0, this, [this] {
        slbContent->adjustSize();
        QScrollBar *bar = slb->verticalScrollBar();
        QScroller::scroller(slb->viewport())->scrollTo(QPointF(0, bar->maximum()), 300);
    });
}
