#pragma once

#include "catering/CYMember.h"
#include "dialogs/FamModal.h"
#include "foundation/Currency.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QLabel;
class QScrollArea;
class QTimer;
class TFileLog;
class TFamErrorMessage;
class TStyleRectangle;
class TTapButton;
class TToolButton;
class TTopUpItemButton;

// The member centre ("会员中心"): one of the member's cards with its balance,
// the top-up items the catering server allows for it, the referrer, and the
// top-up itself paid with the customer's payment code, then the wait of up to
// 60 seconds for the server to confirm it (the countdown on the button).
//
// Every catering call runs off the UI thread; while one runs the dialog says
// so and offers nothing that would start a second. Money moves here, so:
// - "立即充值" acts only when no top-up is being sent or waited for;
// - a top-up the dialog stops waiting for (the 60 seconds ran out, or the
//   dialog was closed while waiting) is followed in the background for five
//   more minutes and its outcome logged and told through OnNotice;
// - OnClose is called exactly once, true only when the top-up was confirmed;
// - neither the card number nor the payment code is written to a log.
class TFamMember : public TFamModal {
    Q_OBJECT
public:
    enum TPayState { psNone, psWait, psSuccess, psFail, psTimeout };

    using TMemberCloseProc = std::function<void(bool ASuccess)>;
    using TNoticeEvent = std::function<void(const QString &AText)>;

    static constexpr qint64 WaitMs = 60000;

    explicit TFamMember(QWidget *AOwner = nullptr);
    ~TFamMember() override;

    // Starts over: with a member code the member is loaded at once, without
    // one the member card is asked for first.
    void Init(const QString &AMemberCode, Currency ABSMoney);
    void SetOnClose(TMemberCloseProc e) { FOnClose = std::move(e); }
    // The window's error line, for the outcome of a top-up followed after the wait.
    void SetOnNotice(TNoticeEvent e) { FOnNotice = std::move(e); }
    // Not owned; must outlive the dialog's owner.
    void SetLog(TFileLog *ALog) { FLog = ALog; }

    TPayState State() const { return FState; }
    QList<TCardInfo> MemberCards() const { return FMemberCards; }
    QString CurrCard() const { return FCurrCard; }
    QList<TTopUpItem> TopUpItems() const { return FTopUpItems; }
    int32_t CurrTopUp() const { return FCurrTopUp; }
    int64_t TopUpCode() const { return FTopUpCode; }
    QString ReferrerID() const { return FReferrerID; }
    Currency BSMoney() const { return FBSMoney; }
    // A catering call of the dialog is under way.
    bool Busy() const { return !FLoadCtx.isNull() || FSending || FReferrersLoading; }
    QList<TTopUpItemButton *> ItemButtons() const { return FItemButtons; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void LoadMember(const QString &ANumber);
    void ShowCard(int AIndex, const QList<TTopUpItem> &AItems);
    void LoadCard(int AIndex);
    void ShowTopUpItems();
    void SetReferrer(const TReferrer &AReferrer);
    void LoadReferrers();
    void btnSelectCardTap();
    void btnReferrerTap();
    void btnOKTap();
    void SendTopUp(const QString &APayCode);
    void tmrPayWaitTimer();
    void QueryStatus();
    void FollowInBackground();
    void ShowError(const QString &AMessage);
    void UpdateOK();
    void SetWaitText(const QString &AText);
    void CloseMember();
    QWidget *Form() const;
    void Log(uint8_t ALevel, const QString &AText) const;

    TPayState FState = psNone;
    Currency FBSMoney;
    QList<TCardInfo> FMemberCards;
    QString FCurrCard;
    QList<TTopUpItem> FTopUpItems;
    int32_t FCurrTopUp = -1;
    int64_t FTopUpCode = -1;
    qint64 FTopUpSW = 0; // UiClock milliseconds when the top-up was accepted
    TMemberCloseProc FOnClose;
    QString FReferrerID;

    TNoticeEvent FOnNotice;
    TFileLog *FLog = nullptr;
    QString FTopUpCard;    // the card the awaited top-up goes to
    bool FSending = false; // the top-up request is under way
    bool FReferrersLoading = false;
    bool FCapturing = false; // the pay-code capture is open
    bool FQuerying = false;  // a status question is under way
    bool FQueryErrorShown = false;
    bool FClosed = false;
    QString FLastQueryError;
    // Contexts of the reads in flight (member or card, status, referrers);
    // deleting one drops its answer.
    QPointer<QObject> FLoadCtx, FQueryCtx, FReferrerCtx;
    QPointer<TFamErrorMessage> FQueryErrorBox;
    QList<TTopUpItemButton *> FItemButtons;

    TStyleRectangle *rtgBG;
    TStyleRectangle *layForm;
    QWidget *layCard;
    QLabel *txtCardName, *txtCardNumber, *txtMoney, *txtEndDate;
    TTapButton *btnSelectCard;
    QScrollArea *slbTopUpItems;
    QWidget *slbContent;
    TTapButton *btnReferrer;
    QLabel *txtReferrer;
    TToolButton *btnOK;
    QLabel *txtState;
    QTimer *tmrPayWait;
};
