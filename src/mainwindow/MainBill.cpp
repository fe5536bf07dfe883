/*
 * Turns recognised, corrected and hand-picked dishes into bill lines, gives them to the panel for
 * pricing and copies the panel's totals into the labels. Lines pass through a map keyed by tray
 * and dish, then SetSelectedData hands the bill over. The payment sound is a small state machine:
 * a recognised bill starts the timer, SoundTimerTimeout plays the cue or leaves it waiting, and
 * DataChanged or PreviewFailed settles a waiting one. Between trays LockCurrentTray must run
 * before StartNextTray, which shows the locked lines again.
 */
#include "mainwindow/MainBill.h"

#include "audio/Sound.h"
#include "domain/SearchBusinessItems.h"
#include "foundation/QmrError.h"
#include "panels/FamSelectedItems.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace {

const Currency One = Currency::fromScaled(Currency::Scale);
const QString SetDataFailed = QStringLiteral("更新已选品项失败: ");

} // namespace

TMainBill::TMainBill(TFamSelectedItems *APanel, TTotalsView AView, TWindow AWindow)
    : m_panel(APanel), m_view(AView), m_window(std::move(AWindow))
{
}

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

void TMainBill::DataChanged()
{
    UpdateTotals();
    // A cue still in Timing is left alone, so a price that arrives early does not sound before the
    // delay is over.
    if (m_payCue == TPayCue::AwaitingPrice && !m_panel->PendingPreview()) {
        if (PayCueReady())
            PlayPayCue();
        else
            m_payCue = TPayCue::None;
    }
}

void TMainBill::PreviewFailed(const QString &AMessage)
{
    // A bill without a price is no bill to pay: no cue that says otherwise.
    m_payCue = TPayCue::None;
    if (m_window.SoundTimer)
        m_window.SoundTimer->stop();
    if (m_window.ShowError)
        m_window.ShowError(SetDataFailed + AMessage);
}

void TMainBill::SoundTimerTimeout()
{
    // Stopped by hand, so one start gives one timeout even if the timer repeats.
    if (m_window.SoundTimer)
        m_window.SoundTimer->stop();
    if (m_payCue != TPayCue::Timing)
        return;
    // The price is still on its way: DataChanged picks the cue up from here.
    if (m_panel->PendingPreview())
        m_payCue = TPayCue::AwaitingPrice;
    else if (PayCueReady())
        PlayPayCue();
    else
        m_payCue = TPayCue::None;
}

bool TMainBill::PayCueReady() const
{
    // An empty bill gets no cue, even when it counts as priced.
    return m_panel->Priced() && !m_panel->GetData().isEmpty();
}

void TMainBill::PlayPayCue()
{
    // Cleared first, so a later DataChanged cannot play the same bill's cue again.
    m_payCue = TPayCue::None;
    PlaySound(SoundCue::Notify_Pay);
}

QString TMainBill::MergeKey(const TItemData &AItem)
{
    // Key "A7" gives "(G:0)A7" in tray 0 and "(G:1)A7" in tray 1, so the same dish on two trays
    // stays two lines.
    return QStringLiteral("(G:%1)%2").arg(AItem.GroupIndex).arg(AItem.Key);
}

Currency TMainBill::MergeItem(TMergeMap &ADict, TItemData AItem)
{
    const QString key = MergeKey(AItem);
    const auto found = ADict.constFind(key);
    if (found != ADict.constEnd()) {
        // An overflowing sum throws before the insert below, which leaves the map as it was.
        const std::optional<Currency> sum = AItem.Amount.checkedAdd(found->Amount);
        if (!sum)
            throw std::overflow_error("数量超出范围");
        AItem.Amount = *sum;
    }
    // The insert replaces the stored line: the amount is the sum, but every other field comes from
    // the item merged last.
    ADict.insert(key, AItem);
    return AItem.Amount;
}

void TMainBill::MergeItems(TMergeMap &ADict, const QList<TItemData> &AItems)
{
    for (const TItemData &item : AItems)
        MergeItem(ADict, item);
}

QList<TItemData> TMainBill::WithLocked(const TMergeMap &ADict) const
{
    // The map gives its lines sorted by key text, not in order of recognition; the locked lines
    // follow as they are, unmerged.
    QList<TItemData> lines = ADict.values();
    lines += FCurrBillInfo.LockedItemData;
    return lines;
}

QList<TItemData> TMainBill::LinesOf(const TAiPredictDataArray &AData) const
{
    // Each prediction counts as one portion: three of the same dish end as one line with amount 3.
    TMergeMap dict;
    for (const TAiPredictData &d : AData) {
        TItemData line;
        line.Key = d.Food.ID;
        line.Name = SearchBusinessItems::GetItemName(d.Food.ID);
        line.Default = true;
        line.Amount = One;
        line.GroupIndex = FCurrBillInfo.CurrGroup;
        MergeItem(dict, line);
    }
    return WithLocked(dict);
}

QList<TItemData> TMainBill::LinesOf(const QList<TRecognitionItem> &AItems) const
{
    TMergeMap dict;
    for (const TRecognitionItem &r : AItems) {
        TItemData line;
        line.Key = r.Data.Key;
        line.Name = r.Data.Name;
        line.Default = !r.IsCorrected();
        line.Amount = One;
        line.GroupIndex = FCurrBillInfo.CurrGroup;
        MergeItem(dict, line);
    }
    return WithLocked(dict);
}

void TMainBill::DoSetSelectedItems(const TAiPredictDataArray &AData)
{
    const QList<TItemData> lines = LinesOf(AData);
    const bool taken = SetSelectedData(lines);
    // 500 ms after the last of several quick recognised bills, once; hand
    // changes and corrections do not start it.
    if (taken && !lines.isEmpty() && m_window.SoundTimer &&
        m_window.FollowsRecognition && m_window.FollowsRecognition()) {
        // Also replaces an AwaitingPrice left by the bill before, so the new bill waits out its
        // own delay.
        m_payCue = TPayCue::Timing;
        m_window.SoundTimer->stop();
        m_window.SoundTimer->start();
    }
    if (m_window.ClearAsyncError)
        m_window.ClearAsyncError();
}

void TMainBill::DoSetSelectedItems(const QList<TRecognitionItem> &AItems)
{
    SetSelectedData(LinesOf(AItems));
    if (m_window.ClearAsyncError)
        m_window.ClearAsyncError();
}

bool TMainBill::SetSelectedData(const QList<TItemData> &AData)
{
    // A throw from the panel becomes an error box and false, which keeps DoSetSelectedItems from
    // starting the sound for a refused bill.
    try {
        m_panel->SetData(AData);
        return true;
    } catch (const std::exception &e) {
        if (m_window.ShowError)
            m_window.ShowError(SetDataFailed + errorText(e));
        return false;
    }
}

void TMainBill::LockCurrentTray()
{
    // The panel's lines already hold the earlier trays: they are the whole
    // locked bill, not something to add to it again.
    TMergeMap dict;
    MergeItems(dict, m_panel->GetData());
    QList<TItemData> locked = dict.values();
    for (TItemData &line : locked)
        line.Locked = true;
    FCurrBillInfo.LockedItemData = locked;
}

void TMainBill::StartNextTray()
{
    SetSelectedData(FCurrBillInfo.LockedItemData);
    // Stops at 255: a wrap to 0 would give new lines the merge keys of the first tray.
    if (FCurrBillInfo.CurrGroup < UINT8_MAX)
        ++FCurrBillInfo.CurrGroup;
}

void TMainBill::SetDiscount(int APercent)
{
    // Clamped before the narrowing: 300 becomes 100, where the bare cast would give 44.
    FCurrBillInfo.Discount = uint8_t(std::clamp(APercent, 0, 100));
    m_panel->SetDiscount(FCurrBillInfo.Discount);
    m_view.rtgDiscountTag->setVisible(FCurrBillInfo.Discount < 100);
}

Currency TMainBill::AddManualItem(const QString &AKey, const QString &AName)
{
    if (m_window.ClearAsyncError)
        m_window.ClearAsyncError();
    // The panel's lines include the locked trays, so the merged map is the whole bill and
    // WithLocked is not used here.
    const QList<TItemData> current = m_panel->GetData();
    TItemData line;
    line.Key = AKey;
    line.Name = AName;
    line.Amount = One;
    line.Default = true;
    // One past the last line's index, or 0 on an empty bill; a dish already in this tray takes the
    // new index too, as merging replaces its line.
    line.Index = current.isEmpty() ? 0 : uint16_t(current.last().Index + 1);
    line.GroupIndex = FCurrBillInfo.CurrGroup;
    TMergeMap dict;
    MergeItems(dict, current);
    const Currency amount = MergeItem(dict, line);
    SetSelectedData(dict.values());
    return amount;
}

bool TMainBill::GetItemAmount(const QString &AKey, Currency &AAmount) const
{
    // The tray is not compared, so a dish on several trays reports its first line only; without a
    // match AAmount keeps its value.
    for (const TItemData &line : m_panel->GetData()) {
        if (line.Key == AKey) {
            AAmount = line.Amount;
            return true;
        }
    }
    return false;
}
