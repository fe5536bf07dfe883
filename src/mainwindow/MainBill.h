#pragma once

#include "ai/AiRecords.h"
#include "domain/ItemData.h"
#include "domain/RecognitionItem.h"
#include "recognition/PredictList.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class QWidget;
class TFamSelectedItems;

// The bill under way on the cashier screen: the trays collected so far, the
// tray number of new lines and the whole-bill discount, how recognised
// rectangles become bill lines, and the totals area that shows what the bill
// panel priced. Everything here runs on the UI thread.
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

    // What the bill asks of the window.
    struct TWindow {
        // The window is following the recognition (UIM_AI).
        std::function<bool()> FollowsRecognition;
        // The error box (with confirmation).
        std::function<void(const QString &)> ShowError;
        std::function<void()> ClearAsyncError;
        // Restarted after every new recognised bill; its timeout calls SoundTimerTimeout.
        QTimer *SoundTimer = nullptr;
    };

    using TMergeMap = QMap<QString, TItemData>;

    TMainBill(TFamSelectedItems *APanel, TTotalsView AView, TWindow AWindow);

    // No locked lines, tray 0, no discount; the panel takes the discount and
    // the discount tag is hidden.
    void ResetBill();
    // Drops the whole-bill discount when the setting is off.
    void DiscountAllowed(bool AOn);
    // The totals of the panel's last preview.
    void UpdateTotals();
    // The panel's OnDataChage: the totals, and the "Notify_Pay" of a
    // recognised bill that waited for its price.
    void DataChanged();
    // The panel's failed preview: the error box with the prefix
    // "更新已选品项失败: ", and no "Notify_Pay" for that bill.
    void PreviewFailed(const QString &AMessage);
    // The sound timer ran out: "Notify_Pay" once the bill on the panel has its
    // price (now, or when its preview answers); never for a bill left without.
    void SoundTimerTimeout();

    // "(G:%d)%s": lines of one dish in one tray are one line.
    static QString MergeKey(const TItemData &AItem);
    // Adds AItem to the map (amounts of equal keys summed); gives the sum.
    static Currency MergeItem(TMergeMap &ADict, TItemData AItem);
    static void MergeItems(TMergeMap &ADict, const QList<TItemData> &AItems);

    // The lines of a final result, or of the rectangles on screen (with their
    // corrections), in the current tray, followed by the earlier trays. Only
    // a final result (a new recognised bill) starts the sound timer.
    QList<TItemData> LinesOf(const TAiPredictDataArray &AData) const;
    QList<TItemData> LinesOf(const QList<TRecognitionItem> &AItems) const;
    void DoSetSelectedItems(const TAiPredictDataArray &AData);
    void DoSetSelectedItems(const QList<TRecognitionItem> &AItems);
    // Gives the bill to the panel; errors go to the error box with the
    // prefix "更新已选品项失败: ". Gives whether the panel took it.
    bool SetSelectedData(const QList<TItemData> &AData);

    // "下一盘", before the window clears the screen: the panel's lines (which
    // already hold the earlier trays) become the locked lines.
    void LockCurrentTray();
    // After the screen is cleared: the locked lines on the panel, and a new tray.
    void StartNextTray();

    // The whole-bill discount in percent; the tag shows below 100.
    void SetDiscount(int APercent);

    // A dish tapped in manual picking: one more of it in the current tray.
    // Gives its new amount.
    Currency AddManualItem(const QString &AKey, const QString &AName);
    // The amount of the first line with that key; false when there is none.
    bool GetItemAmount(const QString &AKey, Currency &AAmount) const;

    void SetSoundTimer(QTimer *ATimer) { m_window.SoundTimer = ATimer; }
    const TCurrBillInfo &CurrBillInfo() const { return FCurrBillInfo; }

private:
    QList<TItemData> WithLocked(const TMergeMap &ADict) const;
    bool PayCueReady() const;
    void PlayPayCue();

    // Where the "Notify_Pay" of the last recognised bill stands.
    enum class TPayCue : uint8_t { None, Timing, AwaitingPrice };

    TFamSelectedItems *m_panel;
    TTotalsView m_view;
    TWindow m_window;
    TCurrBillInfo FCurrBillInfo;
    TPayCue m_payCue = TPayCue::None;
};
