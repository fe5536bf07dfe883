/*
 * Runs a bill settlement on a detached worker thread and shows its progress in a modal dialog.
 * Init stores the bill and calls DoPay, which fixes a deadline, copies the data into a shared Run
 * and starts payProcedure. The worker settles, polls for the payment status and passes a StateNote
 * to the UI thread, where SetAddOrderState turns it into a state, picture, buttons and closing
 * time. A tapped fail action leads back to DoPay; the dialog's own buttons and timer close it
 * through ClosePay. The atomics and stop signal in Run are what the two threads share.
 */
#include "payment/famAddOrder.h"

#include "audio/Sound.h"
#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/MessageBus.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "foundation/UiThread.h"
#include "outbox/Outbox.h"
#include "payment/PayActionRow.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int BoxHeight = 300;
// One day, used as the closing time where the dialog should in practice stay until someone taps.
constexpr int FarSeconds = 86400;
constexpr int SettleSeconds = 60;

std::atomic<int> g_secondMs{1000};
std::atomic<int> g_runningWorkers{0};

// A steady clock keeps deadlines unaffected when the system time is changed.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const QString TextUnknown = QStringLiteral("支付结果未知, 请核实后再操作");

// A settlement that timed out may still have been taken by the server.
bool mayHaveReachedServer(const QString &message)
{
    // The decision rests on how the message text begins, so these prefixes must stay in step with
    // the wording of the timeout errors. Any other message counts as a definite failure.
    return message.startsWith(QStringLiteral("接收超时")) || message.startsWith(QStringLiteral("请求超时")) ||
           message.startsWith(QStringLiteral("发送超时"));
}

// The state picture: a disc in the state's colour with its sign.
class StateIcon : public QWidget {
public:
    explicit StateIcon(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pnlICON"));
        setFixedSize(91, 91);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        SetStyleLookup(this, QStringLiteral("Style_Icon_Wait"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The style is read again at each paint, so whoever changes it calls update() afterwards.
        // A style other than success or fail gets the orange disc with three dots.
        const QString style = property("styleLookup").toString();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c(0xFF, 0x71, 0x40);
        if (style == QLatin1String("Style_Icon_Success"))
            c = QColor(0x4A, 0xC1, 0x76);
        else if (style == QLatin1String("Style_Icon_Fail"))
            c = QColor(0xFF, 0x62, 0x59);
        p.setBrush(c);
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
        QPen pen(Qt::white, 6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF m = QRectF(rect()).center();
        if (style == QLatin1String("Style_Icon_Success")) {
            p.drawLine(m + QPointF(-18, 0), m + QPointF(-5, 14));
            p.drawLine(m + QPointF(-5, 14), m + QPointF(20, -14));
        } else if (style == QLatin1String("Style_Icon_Fail")) {
            p.drawLine(m + QPointF(-16, -16), m + QPointF(16, 16));
            p.drawLine(m + QPointF(16, -16), m + QPointF(-16, 16));
        } else {
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(m + QPointF(i * 20, 0), 5, 5);
        }
    }
};

} // namespace

// What one DoPay's worker owns: its own copy of what it sends, the stop
// signal the dialog raises when it closes (so a pending hand-over is dropped
// and a request in flight ends), and the bill id once known.
struct TfamAddOrder::Run {
    QPointer<TfamAddOrder> dialog; // read on the UI thread only
    StopSignal stop;
    QString controlCode;
    QString context;
    int32_t actionId = 0;
    qint64 deadlineMs = 0;
    bool hasStored = false;
    QByteArray image;
    QString info;
    TFileLog *log = nullptr;
    // Stays 0 until the settlement has answered. ClosePay reads it on the UI thread while the
    // worker may be writing it.
    std::atomic<int64_t> bsid{0};
    // True from just before the settlement call; cleared again when the call fails in a way that
    // means nothing was settled.
    std::atomic<bool> settleSent{false};
    // Set once payProcedure has returned; until then DoPay refuses to start another worker.
    std::atomic<bool> finished{false};

    void Log(uint8_t level, const QString &text) const
    {
        if (log)
            log->Log(level, text);
    }
};

TfamAddOrder::TfamAddOrder(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(789, 673);
    rtgPayBG = new TStyleRectangle(QStringLiteral("rtgPayBG"), this);
    rtgPayBG->setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgPayBG->setDesignFill(QColor(0, 0, 0, 0xB3));

    layPayInfo = new TStyleRectangle(QStringLiteral("layPayInfo"), this);
    layPayInfo->setDesignFill(Qt::white);
    layPayInfo->setDesignStroke(QColor(0x70, 0x70, 0x70));
    layPayInfo->setStrokeThickness(1);
    layPayInfo->setRadius(16);
    layPayInfo->resize(500, BoxHeight);

    auto *col = new QVBoxLayout(layPayInfo);
    col->setContentsMargins(16, 32, 16, 24);
    col->setSpacing(12);
    auto *iconRow = new QHBoxLayout();
    iconRow->addStretch(1);
    pnlICON = new StateIcon(layPayInfo);
    iconRow->addWidget(pnlICON);
    cclA = new TStyleRectangle(QStringLiteral("cclA"), layPayInfo);
    cclA->setFixedSize(12, 12);
    cclA->setRadius(6);
    cclA->setDesignFill(QColor(0xFF, 0x71, 0x40));
    iconRow->addWidget(cclA, 0, Qt::AlignTop);
    iconRow->addStretch(1);
    col->addLayout(iconRow);

    layPayStateDesc = new QLabel(layPayInfo);
    layPayStateDesc->setObjectName(QStringLiteral("layPayStateDesc"));
    layPayStateDesc->setAlignment(Qt::AlignCenter);
    layPayStateDesc->setWordWrap(true);
    layPayStateDesc->setTextFormat(Qt::PlainText);
    QFont f = layPayStateDesc->font();
    f.setPixelSize(20);
    layPayStateDesc->setFont(f);
    col->addWidget(layPayStateDesc, 1);

    layActions = new QWidget(layPayInfo);
    layActions->setObjectName(QStringLiteral("layActions"));
    layActions->setFixedHeight(48);
    auto *actionsCol = new QHBoxLayout(layActions);
    actionsCol->setContentsMargins(0, 0, 0, 0);
    layPayFailActions = new QWidget(layActions);
    layPayFailActions->setObjectName(QStringLiteral("layPayFailActions"));
    layPayFailActions->setFixedHeight(48);
    layPayFailActions->hide();
    actionsCol->addWidget(layPayFailActions, 0, Qt::AlignCenter);
    txtPayWait = new QLabel(layActions);
    txtPayWait->setObjectName(QStringLiteral("txtPayWait"));
    txtPayWait->setAlignment(Qt::AlignCenter);
    QFont f18 = txtPayWait->font();
    f18.setPixelSize(18);
    txtPayWait->setFont(f18);
    actionsCol->addWidget(txtPayWait, 1);
    col->addWidget(layActions);

    btnMemberTopUp = new TTapButton(QStringLiteral("btnMemberTopUp"), QStringLiteral("会员充值"), this);
    SetStyleLookup(btnMemberTopUp, QStringLiteral("Style_MemberTopUp"));
    btnMemberTopUp->setFixedSize(164, 38);
    btnMemberTopUp->hide();
    connect(btnMemberTopUp, &TTapButton::tapped, this, [this] { btnMemberTopUpTap(); });

    btnClose = new TTapButton(QStringLiteral("btnClose"), QStringLiteral("×"), this);
    SetStyleLookup(btnClose, QStringLiteral("Style_MSGClose"));
    btnClose->setFixedSize(56, 56);
    btnClose->hide();
    // The state is tested here as well as the button being hidden while waiting, so a tap cannot
    // close a payment in progress.
    connect(btnClose, &TTapButton::tapped, this, [this] {
        if (FPayState != psWait)
            ClosePay();
    });

    tmrPayWait = new QTimer(this);
    tmrPayWait->setObjectName(QStringLiteral("tmrPayWait"));
    // Ticks run faster than the seconds they display: a 1000 ms second gives 300 ms, so a changed
    // number shows at most about that late. The floor of 10 ms matters when tests shorten the
    // second.
    tmrPayWait->setInterval(std::max(10, SecondMs() * 3 / 10));
    connect(tmrPayWait, &QTimer::timeout, this, [this] { tmrPayWaitTimer(); });
}

TfamAddOrder::~TfamAddOrder()
{
    // The worker may still be in a call: stop it, so its hand-overs are dropped
    // and its request ends; it owns its copy of the data, not this dialog.
    if (FRun)
        FRun->stop.requestStop();
}

void TfamAddOrder::SetSecondMs(int ms)
{
    // At least 1, because tmrPayWaitTimer divides by this value.
    g_secondMs.store(std::max(1, ms));
}

int TfamAddOrder::SecondMs()
{
    return g_secondMs.load();
}

int TfamAddOrder::RunningWorkers()
{
    return g_runningWorkers.load();
}

void TfamAddOrder::StopWorker()
{
    if (FRun)
        FRun->stop.requestStop();
}

bool TfamAddOrder::WaitWorkersEnded(int ATimeoutMs)
{
    // A stopped worker leaves its hand-overs and its request at once, so the
    // wait is short; it never needs the UI thread.
    const qint64 until = steadyMs() + ATimeoutMs;
    while (g_runningWorkers.load() > 0) {
        if (steadyMs() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

qint64 TfamAddOrder::NowMs() const
{
    return steadyMs();
}

QString TfamAddOrder::StateText() const
{
    return layPayStateDesc->text();
}

QString TfamAddOrder::CountdownText() const
{
    return txtPayWait->text();
}

void TfamAddOrder::Init(const QString &AControlCode, Currency ABSMoney, const QString &AContext,
                        TFileLog *ALog)
{
    SetStyleLookup(pnlICON, QStringLiteral("Style_Icon_Wait"));
    pnlICON->update();
    // 0 marks a first attempt; btnActionDo replaces it with the chosen action before a retry.
    FFailActionID = 0;
    FPayState = psWait;
    btnMemberTopUp->hide();
    rebuildActions({});
    FAddOrderControlCode = AControlCode;
    FBSMoney = ABSMoney;
    FContext = AContext;
    FLog = ALog;
    // The payment starts right here, so the callbacks have to be set before Init; DoPay reads
    // FOnGetStoredData immediately.
    DoPay();
}

void TfamAddOrder::DoPay()
{
    if (FClosed)
        return;
    // The state guard: a worker runs only while psWait holds, and no second
    // one starts while it does.
    if (FRun && !FRun->finished.load())
        return;
    layPayStateDesc->setText(QStringLiteral("支付中, 请等待..."));
    txtPayWait->clear();
    FPayState = psWait;
    btnClose->hide();
    rebuildActions({});
    // The countdown and the worker's polling share this instant. With the normal second it lies 60
    // * 1000 = 60000 ms ahead.
    FPayWaitTo = NowMs() + qint64(SettleSeconds) * SecondMs();
    tmrPayWait->start();

    auto run = std::make_shared<Run>();
    run->dialog = this;
    run->controlCode = FAddOrderControlCode;
    run->context = FContext;
    run->actionId = FFailActionID;
    run->deadlineMs = FPayWaitTo;
    run->log = FLog;
    // The tray paid for is the one on screen now, not a newer one that the
    // recognition may store while the payment runs.
    if (FOnGetStoredData) {
        run->hasStored = true;
        try {
            // Called on the UI thread before the worker exists, so filling the Run needs no lock.
            FOnGetStoredData(run->image, run->info);
        } catch (const std::exception &e) {
            run->Log(TFileLog::LevelError,
                     QStringLiteral("读取识别数据失败: %1").arg(QString::fromUtf8(e.what())));
            // A read that threw may have left half-filled data, so nothing is uploaded for this
            // attempt.
            run->hasStored = false;
        }
    }
    // From here on hand-overs of an earlier Run are ignored, because they compare their own Run
    // with FRun.
    FRun = run;
    // Counted before the thread starts, so a WaitWorkersEnded called right after DoPay already
    // sees this worker.
    ++g_runningWorkers;
    std::thread([run] {
        payProcedure(run);
        run->finished.store(true);
        // Comes last: once the count is 0, no worker will touch its log pointer again, which
        // WaitWorkersEnded relies on.
        --g_runningWorkers;
    }).detach();
}

// Runs on the worker thread: settle the bill, poll until a final status or the deadline, then hand
// over the result. It is static and works from the Run alone; the dialog is reached just inside
// the lambdas that run on the UI thread. An early return is either a result already shown or a
// stop.
void TfamAddOrder::payProcedure(std::shared_ptr<Run> run)
{
    // Handed to the server calls so that a stop can end a request that is under way.
    const auto abort = [run] { return run->stop.stopRequested(); };
    StateNote note;
    auto show = [&run](const StateNote &n) {
        UiThread::runSync(
            [run, n] {
                // Runs on the UI thread, where the QPointer may be read. A dialog that is gone,
                // closed or already on a newer Run gets nothing.
                if (TfamAddOrder *d = run->dialog.data(); d && d->FRun == run && !d->FClosed)
                    d->SetAddOrderState(n);
            },
            &run->stop);
    };
    auto flags = [&note] {
        // Cached by the catering module after the first answer; asked here
        // so the UI thread never waits for them.
        try {
            note.plugin2003070 = CYIsPluginEnabled(QStringLiteral("2003070"));
            // Either source is enough to offer the top-up. If the setting cannot be read, the
            // catch below falls back to the plugin's answer, which is still false when that call
            // was the one that failed.
            note.topUpOffered =
                note.plugin2003070 || CYGetSysSettingValue(101502004, QString()) == QLatin1String("1");
        } catch (const std::exception &) {
            note.topUpOffered = note.plugin2003070;
        }
    };

    TBillSettleResult settled;
    try {
        run->Log(TFileLog::LevelNormal, QStringLiteral("加单..."));
        // Set before the call, not after: if the dialog closes while the request is out, ClosePay
        // must already treat the outcome as unknown.
        run->settleSent.store(true);
        settled = CYBillSettle(run->controlCode, run->context, run->actionId, abort);
        // An id of -1 means there is no bill to follow. The throw sends it through the handler
        // below, where this text matches no timeout prefix and so shows as failed.
        if (settled.BSID == -1)
            throw QmrError(QStringLiteral("没有营业流水"));
        run->bsid.store(settled.BSID);
        run->Log(TFileLog::LevelNormal, QStringLiteral("BSID: %1").arg(settled.BSID));
    } catch (const std::exception &e) {
        const QString msg = QString::fromUtf8(e.what());
        run->Log(TFileLog::LevelError, QStringLiteral("支付异常: %1").arg(msg));
        note.kind = mayHaveReachedServer(msg) ? Shown::Unknown : Shown::Failed;
        note.desc = note.kind == Shown::Unknown ? TextUnknown : msg;
        if (note.kind == Shown::Failed)
            run->settleSent.store(false); // answered: nothing was settled
        flags();
        show(note);
        return;
    }
    note.bsid = settled.BSID;

    // Type 0 means the order was added without a payment to wait for, so polling is skipped.
    if (settled.OperationType == 0) {
        note.kind = Shown::AddOrder;
        note.desc = QStringLiteral("加单成功");
        flags();
        show(note);
        return;
    }

    run->Log(TFileLog::LevelNormal, QStringLiteral("查询支付结果..."));
    const int second = SecondMs();
    // Queries are a fifth of a second apart, 200 ms normally, and the first one waits that long
    // too.
    qint64 nextQuery = steadyMs() + second / 5;
    TPaidInfo paid;
    bool done = false;
    QString lastError;
    while (!done) {
        if (run->stop.stopRequested())
            return; // the dialog is gone; it reported the outcome as unknown
        const qint64 now = steadyMs();
        if (now >= run->deadlineMs)
            break;
        if (now < nextQuery) {
            // Sleeps at most 20 ms at a time, so the deadline is tested again soon even when the
            // next query is further off.
            run->stop.sleepFor(std::chrono::milliseconds(std::min<qint64>(nextQuery - now, 20)));
            continue;
        }
        // Counted from the start of the query: one that takes 350 ms is followed by the next
        // without a pause.
        nextQuery = now + second / 5;
        try {
            // A final answer that arrives just after the deadline still counts, because the loop
            // tests done before it looks at the time again.
            done = CYCheckSettleStatus(settled.BSID, paid, abort);
        } catch (const std::exception &e) {
            // A query that failed says nothing about the payment: ask again.
            const QString msg = QString::fromUtf8(e.what());
            if (msg != lastError)
                run->Log(TFileLog::LevelNormal, QStringLiteral("查询支付结果失败: %1").arg(msg));
            lastError = msg;
        }
    }
    if (!done) {
        run->Log(TFileLog::LevelError,
                 QStringLiteral("支付结果未知: BSID %1 在期限内没有最终状态").arg(settled.BSID));
        note.kind = Shown::Unknown;
        note.desc = TextUnknown;
        flags();
        show(note);
        return;
    }

    switch (paid.Status) {
    case TPaidInfo::StatusNotSettled:
        // Shown like an added order, as a success without the paid sound.
        note.kind = Shown::AddOrder;
        note.desc = QStringLiteral("未结");
        break;
    case TPaidInfo::StatusPaid:
        note.kind = Shown::Paid;
        note.desc = QStringLiteral("支付成功");
        break;
    case TPaidInfo::StatusFailed:
        note.kind = Shown::Failed;
        note.desc = paid.Desc;
        // These become the retry buttons. With an empty list the dialog ends in psError and can
        // just be closed.
        note.actions = paid.FailActions;
        break;
    default:
        // The server finished with a status this client does not know: the
        // money may or may not have moved.
        run->Log(TFileLog::LevelError, QStringLiteral("支付异常: 未知的支付状态: %1").arg(paid.Status));
        note.kind = Shown::Unknown;
        note.desc = QStringLiteral("未知的支付状态: %1").arg(paid.Status);
        break;
    }
    // Hand the amount and member number back with the state.
    const Currency money = paid.BSMoney;
    const QString member = paid.MemNumber;
    // Queued before the hand-over and independent of it, so a dialog that closes at this moment
    // does not lose the log of a paid tray. A failure is logged and leaves the payment result as
    // it is.
    if (note.kind == Shown::Paid && run->hasStored) {
        const QString failed = UploadRecognitionLog(run->image, run->info, settled.BSID);
        if (!failed.isEmpty())
            run->Log(TFileLog::LevelError, failed);
    }
    flags();
    // Does not use show() because the amount and number must be stored in the same UI step, before
    // the new state makes the buttons that use them available.
    UiThread::runSync(
        [run, note, money, member, kind = note.kind] {
            TfamAddOrder *d = run->dialog.data();
            if (!d || d->FRun != run || d->FClosed)
                return;
            // An amount below a default Currency is not taken over; the dialog keeps the one it
            // had.
            if (money >= Currency())
                d->FBSMoney = money;
            // After a payment the number replaces the control code even when empty. Otherwise an
            // empty one is ignored, since a retry from psFail sends FAddOrderControlCode again and
            // still needs the old code.
            if (kind == Shown::Paid || !member.isEmpty())
                d->FAddOrderControlCode = member;
            d->SetAddOrderState(note);
        },
        &run->stop);
}

QString TfamAddOrder::UploadRecognitionLog(const QByteArray &AImage, const QString &AInfo, int64_t ABSID)
{
    try {
        // Queued: the outbox's thread delivers it, and keeps it while the server is away.
        OutboxModule::UploadLog(AImage, AInfo, ABSID);
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("AI回传日志失败: %1").arg(QString::fromUtf8(e.what()));
    }
}

// Replaces the row of fail actions; an empty list removes it and brings back the countdown label.
// The cancel button comes first, then one button for each action in the server's order.
void TfamAddOrder::rebuildActions(const QList<TPayFailAction> &actions)
{
    qDeleteAll(FActionButtons);
    FActionButtons.clear();
    layPayFailActions->setVisible(!actions.isEmpty());
    txtPayWait->setVisible(actions.isEmpty()); // the row sits alone in the middle
    if (actions.isEmpty())
        return;
    auto *cancel =
        new TTapButton(QStringLiteral("btnCancelPay"), QStringLiteral("放弃支付"), layPayFailActions);
    SetStyleLookup(cancel, QStringLiteral("Style_Cancel"));
    cancel->setGeometry(0, 0, 128, 48);
    connect(cancel, &TTapButton::tapped, this, [this] { ClosePay(); });
    cancel->show();
    FActionButtons.append(cancel);
    QList<int> textWidths;
    const QFontMetrics fm(font());
    // Start of the running position, 144. Each button sits 16 further right, so a first text 40
    // wide gives a button of 104 from 160 to 264, and the next one starts at 280.
    int x = 128 + 16;
    for (const TPayFailAction &a : actions) {
        const int w = fm.horizontalAdvance(a.Name) + 64;
        // The bare text width without the 64 of padding, which is what PayActionRowWidths takes to
        // size the row and the box.
        textWidths.append(w - 64);
        auto *b = new TTapButton(QStringLiteral("btnFailAction%1").arg(a.ID), a.Name, layPayFailActions);
        SetStyleLookup(b, QStringLiteral("Style_FailAction"));
        b->setProperty("tag", a.ID);
        b->setGeometry(x + 16, 0, w, 48);
        x += 16 + w;
        const int32_t id = a.ID;
        connect(b, &TTapButton::tapped, this, [this, id] { btnActionDo(id); });
        b->show();
        FActionButtons.append(b);
    }
    const TPayActionRowWidths widths = PayActionRowWidths(textWidths);
    layPayFailActions->setFixedWidth(widths.row);
    layPayInfo->resize(widths.box, BoxHeight);
}

// Runs on the UI thread and is the one place where a worker's result becomes visible. It first
// clears what the previous state left, then sets the new state and closing time, and restarts the
// timer last.
void TfamAddOrder::SetAddOrderState(const StateNote &note)
{
    rebuildActions({});
    tmrPayWait->stop();
    // The default width. It must come before rebuildActions below, which sets its own width to fit
    // the buttons.
    layPayInfo->resize(560, BoxHeight);
    layPayStateDesc->setText(note.desc);
    txtPayWait->clear();
    FPlugin2003070 = note.plugin2003070;
    const int second = SecondMs();
    if (note.kind == Shown::Failed || note.kind == Shown::Unknown) {
        SetStyleLookup(pnlICON, QStringLiteral("Style_Icon_Fail"));
        cclA->setDesignFill(QColor(0xFF, 0x62, 0x59));
        // A failure does not close by itself for a day, and tmrPayWaitTimer shows no number while
        // more than 300 seconds are left.
        FPayWaitTo = NowMs() + qint64(FarSeconds) * second;
        // psFail is the one state in which btnActionDo accepts a tap, so it is entered just when
        // there are choices. An unknown outcome goes to psError, which offers no retry that could
        // charge twice.
        if (note.kind == Shown::Failed && !note.actions.isEmpty()) {
            FPayState = psFail;
            rebuildActions(note.actions);
            btnClose->hide();
        } else {
            FPayState = psError;
            btnClose->show();
        }
        if (note.kind == Shown::Unknown)
            ReportUnknown(note.bsid);
    } else {
        FPayState = psSuccess;
        SetStyleLookup(pnlICON, QStringLiteral("Style_Icon_Success"));
        cclA->setDesignFill(QColor(0x4A, 0xC1, 0x76));
        btnMemberTopUp->setVisible(note.topUpOffered);
        btnClose->show();
        const QString cue = note.kind == Shown::Paid ? SoundCue::PaySuccess : SoundCue::AddOrderSuccess;
        if (FPlay)
            FPlay(cue);
        else
            PlaySound(cue);
        const uint32_t autoClose = Settings::Snapshot().AutoClose_SuccessPay;
        // A setting of 0 turns automatic closing off in practice; 5 closes about five seconds
        // after the success appears.
        FPayWaitTo = NowMs() + qint64(autoClose == 0 ? FarSeconds : autoClose) * second;
    }
    pnlICON->update();
    // The box may have changed size without the dialog doing so, so the layout is redone by hand;
    // the null event skips the base class.
    resizeEvent(nullptr);
    tmrPayWait->start();
}

void TfamAddOrder::tmrPayWaitTimer()
{
    const qint64 left = FPayWaitTo - NowMs();
    // Truncation gives one extra second of grace: at 1000 ms per second, -400 yields 0 and the
    // dialog stays, while -1000 yields -1 and closes it. While waiting, this gives the worker time
    // to deliver its unknown result after the shared deadline.
    const qint64 s = left / SecondMs(); // truncated toward zero
    if (left < 0 && s < 0) {
        ClosePay();
        return;
    }
    if (left < 0) {
        // Less than a whole second past the deadline: the close waits for it.
        txtPayWait->setText(FPayState == psWait ? QStringLiteral("0") : QStringLiteral("1"));
        return;
    }
    // Waiting rounds down and the other states round up: 4700 ms left reads 4 while paying, but 5
    // before an automatic close.
    if (FPayState == psWait)
        txtPayWait->setText(QString::number(s));
    else if (s > 300)
        txtPayWait->clear();
    else
        txtPayWait->setText(QString::number(s + 1));
}

void TfamAddOrder::btnActionDo(int32_t AID)
{
    // Actions count just in psFail, so a late tap cannot start a second payment from another
    // state.
    if (FPayState != psFail || FClosed)
        return;
    // Kept for DoPay, which sends it to the server as the action id of the next settlement.
    FFailActionID = AID;
    if (AID == 4) {
        if (!FOnMemberTopUp) {
            ClosePay();
            return;
        }
        // The choices go away while the top-up runs, so no other action can be tapped meanwhile.
        rebuildActions({});
        // The answer may come after the dialog is gone, so the callback holds a guarded pointer
        // instead of this.
        QPointer<TfamAddOrder> self(this);
        FOnMemberTopUp(FAddOrderControlCode, FBSMoney, [self](bool ok) {
            if (!self || self->FClosed)
                return;
            if (ok)
                self->DoPay();
            else
                self->ClosePay();
        });
        return;
    }
    DoPay();
}

void TfamAddOrder::btnMemberTopUpTap()
{
    if (FPayState != psSuccess)
        return;
    // Published before closing, with the number and amount that the worker's hand-over may have
    // updated.
    TMessageBus::Instance().PublishMemberTopUp({FAddOrderControlCode, FBSMoney});
    ClosePay();
}

void TfamAddOrder::ReportUnknown(int64_t ABSID)
{
    // At most one report for a dialog, whether it comes from the shown state or from closing.
    if (FUnknownReported)
        return;
    FUnknownReported = true;
    if (FOnResultUnknown)
        FOnResultUnknown(ABSID);
}

void TfamAddOrder::ClosePay()
{
    if (FClosed)
        return;
    // Set before any callback runs, so a handler that leads back here returns at once and
    // hand-overs still on their way are dropped.
    FClosed = true;
    tmrPayWait->stop();
    FPayWaitTo = 0;
    if (FRun) {
        // Closed while a settlement may be under way: nobody knows yet how it ends.
        if (FPayState == psWait && FRun->settleSent.load() && !FRun->finished.load())
            ReportUnknown(FRun->bsid.load());
        FRun->stop.requestStop();
    }
    if (FOnClose) {
        const bool paid = FPayState == psSuccess;
        // Moved out and cleared first, so the handler runs once and stays alive during its own
        // call even if it sets a new one.
        TPayCloseEvent onClose = std::move(FOnClose);
        FOnClose = nullptr;
        try {
            onClose(paid);
        } catch (const std::exception &e) {
            qWarning("pay dialog close handler failed: %s", e.what());
        }
    }
    Release();
}

void TfamAddOrder::mouseReleaseEvent(QMouseEvent *e)
{
    TFamModal::mouseReleaseEvent(e);
    // A tap outside the box closes the dialog, except during a payment or when the plugin flag
    // from the last state is set.
    if (FPayState != psWait && !FPlugin2003070 && !layPayInfo->geometry().contains(e->position().toPoint()))
        ClosePay();
}

void TfamAddOrder::resizeEvent(QResizeEvent *e)
{
    if (e)
        TFamModal::resizeEvent(e);
    rtgPayBG->setGeometry(rect());
    const QSize box = layPayInfo->size();
    // Centres the box, and the two buttons follow its position. In a 789 x 673 dialog a 560 x 300
    // box lands at 114, 186; the top-up button then sits at y 186 - 38 - 8 = 140 and the close
    // button at y 485 + 24 = 509.
    layPayInfo->move((width() - box.width()) / 2, (height() - box.height()) / 2);
    btnMemberTopUp->move(layPayInfo->geometry().right() - btnMemberTopUp->width(),
                         layPayInfo->y() - btnMemberTopUp->height() - 8);
    btnClose->move((width() - btnClose->width()) / 2, layPayInfo->geometry().bottom() + 24);
}
