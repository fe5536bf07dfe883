#pragma once

#include "catering/CYSettle.h"
#include "dialogs/FamModal.h"
#include "foundation/Currency.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QWidget;
class TFileLog;
class TStyleRectangle;
class TTapButton;

// The pay dialog: settles the bill on the catering server from a worker
// thread and shows the customer how it goes (waiting, paid or order added,
// failed with the server's choices, failed without them).
//
// Money is at stake, so three rules hold beyond the plain flow:
// - a payment whose outcome is not known (no final status before the
//   deadline, a settlement that timed out, the dialog closed while waiting)
//   is never shown as failed: it reads "支付结果未知, 请核实后再操作" and the
//   opener is told through OnResultUnknown so it can keep following the bill;
// - one worker at a time: a retry can only start from psFail, and the worker
//   sets psWait before it starts;
// - the worker holds its own copy of everything it sends, and its state
//   hand-overs are dropped once the dialog is gone, so closing the dialog
//   during a slow call is safe.
class TfamAddOrder : public TFamModal {
    Q_OBJECT
public:
    enum TPayState { psWait, psSuccess, psFail, psError };

    using TPayCloseEvent = std::function<void(bool APaid)>;
    // Fills the image stream and the recognition answer of the tray to pay.
    using TPayGetStoredDataEvent = std::function<void(QByteArray &AStream, QString &AInfo)>;
    // BSID 0: the settlement was sent but its id never came back.
    using TPayUnknownEvent = std::function<void(int64_t ABSID)>;
    // Fail action 4: top up the member card, then call `done` with whether it worked.
    using TPayTopUpEvent =
        std::function<void(const QString &ANumber, Currency AMoney, std::function<void(bool)> done)>;

    explicit TfamAddOrder(QWidget *AOwner = nullptr);
    ~TfamAddOrder() override;

    void Init(const QString &AControlCode, Currency ABSMoney, const QString &AContext, TFileLog *ALog);

    void SetOnClose(TPayCloseEvent e) { FOnClose = std::move(e); }
    void SetOnGetStoredData(TPayGetStoredDataEvent e) { FOnGetStoredData = std::move(e); }
    void SetOnResultUnknown(TPayUnknownEvent e) { FOnResultUnknown = std::move(e); }
    void SetOnMemberTopUp(TPayTopUpEvent e) { FOnMemberTopUp = std::move(e); }
    // Plays a sound cue by name; the sound module's player unless replaced.
    void SetSoundPlayer(std::function<void(const QString &)> play) { FPlay = std::move(play); }

    TPayState PayState() const { return FPayState; }
    int32_t FailActionID() const { return FFailActionID; }
    QString StateText() const;
    QString CountdownText() const;

    // Hands the recognition log of a paid tray (its picture and answer) with
    // the bill id to the outbox, which sends it to the AI server. A failure
    // gives the line to log (it changes nothing else); success an empty text.
    // Never waits for the network. The one place a paid tray is uploaded from.
    static QString UploadRecognitionLog(const QByteArray &AImage, const QString &AInfo, int64_t ABSID);

    // For an owner that is going away: the worker's calls end at once and
    // its later states are dropped; the dialog itself stays until released.
    void StopWorker();
    // Waits (without serving events) until no pay worker runs, at most
    // ATimeoutMs. True when none runs. An owner whose log the workers write
    // to calls it before freeing that log.
    static bool WaitWorkersEnded(int ATimeoutMs);

    // Length of one second of the dialog's clock in milliseconds (1000). Tests
    // shrink it so the 60-second settlement window passes quickly.
    static void SetSecondMs(int ms);
    static int SecondMs();
    // Pay workers still running (for tests and the shutdown log).
    static int RunningWorkers();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    struct Run;
    enum class Shown { AddOrder, Paid, Failed, Unknown };
    struct StateNote {
        Shown kind = Shown::Failed;
        QString desc;
        QList<TPayFailAction> actions;
        bool topUpOffered = false;
        bool plugin2003070 = false;
        int64_t bsid = 0;
    };

    void DoPay();
    void SetAddOrderState(const StateNote &note);
    void tmrPayWaitTimer();
    void btnActionDo(int32_t AID);
    void btnMemberTopUpTap();
    void ClosePay();
    void ReportUnknown(int64_t ABSID);
    qint64 NowMs() const;
    void rebuildActions(const QList<TPayFailAction> &actions);
    static void payProcedure(std::shared_ptr<Run> run);

    TFileLog *FLog = nullptr;
    qint64 FPayWaitTo = 0; // milliseconds on the dialog's steady clock
    TPayState FPayState = psWait;
    TPayCloseEvent FOnClose;
    TPayGetStoredDataEvent FOnGetStoredData;
    TPayUnknownEvent FOnResultUnknown;
    TPayTopUpEvent FOnMemberTopUp;
    std::function<void(const QString &)> FPlay;
    QString FAddOrderControlCode;
    Currency FBSMoney;
    QString FContext;
    QList<TTapButton *> FActionButtons;
    int32_t FFailActionID = 0;
    bool FPlugin2003070 = false;
    bool FClosed = false;
    bool FUnknownReported = false;
    std::shared_ptr<Run> FRun; // the worker of the latest DoPay

    TStyleRectangle *rtgPayBG;
    TStyleRectangle *layPayInfo;
    QWidget *pnlICON;
    TStyleRectangle *cclA;
    QLabel *layPayStateDesc;
    QWidget *layActions;
    QWidget *layPayFailActions;
    QLabel *txtPayWait;
    TTapButton *btnMemberTopUp;
    TTapButton *btnClose;
    QTimer *tmrPayWait;
};
