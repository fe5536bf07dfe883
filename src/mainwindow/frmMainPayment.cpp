// The cashier window's payment flow: the scanner's key buffer, a finished
// input becoming a payment, cash, the end of a payment, and the follow-up of
// a settlement whose outcome the pay dialog could not learn.

#include "catering/CYSettle.h"
#include "dialogs/FamModal.h"
#include "dialogs/famCash.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "mainwindow/MainBill.h"
#include "mainwindow/frmMain.h"
#include "outbox/Outbox.h"
#include "panels/FamSelectedItems.h"
#include "payment/PayInput.h"
#include "payment/famAddOrder.h"
#include "recognition/WorkingThread.h"
#include "ui/ToolButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

const QString RefusedUnknown = QStringLiteral("上一笔支付结果未知, 请核实");

// Longer than any payment code: a stuck key cannot grow the buffer without
// end (such a text is dropped as too long anyway).
constexpr qsizetype KeyBuffLimit = 4096;

bool printable(const QString &AText)
{
    return !AText.isEmpty() && std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.isPrint(); });
}

} // namespace

void TfrmMain::WirePayment()
{
    connect(tmrKeyBuff, &QTimer::timeout, this, [this] { tmrKeyBuffTimer(); });
    connect(btnCash, &TTapButton::tapped, this, [this] { btnCashTap(); });
}

bool TfrmMain::ScannerKey(QKeyEvent *e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Enter itself adds nothing to the code (its text is a carriage return).
    if (e->type() == QEvent::KeyPress)
        FormKeyDown(enter ? QString() : e->text());
    else if (!e->isAutoRepeat())
        FormKeyUp(enter ? 13 : e->key());
    // The scanner's characters and its Enter are taken, so the Enter of a
    // code never presses a focused button. A field staff are typing into
    // keeps its keys (its text is dropped by the buffer after 500 ms, or goes
    // to its dialog's input handler on Enter, which ignores it).
    QWidget *focus = QApplication::focusWidget();
    const bool typing = focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
    return !typing && (enter || printable(e->text()));
}

void TfrmMain::FormKeyDown(const QString &AKeyChar)
{
    if (AKeyChar.isEmpty() || AKeyChar.at(0).isNull())
        return;
    tmrKeyBuff->stop();
    if (FKeyBuff.size() < KeyBuffLimit)
        FKeyBuff += AKeyChar;
    tmrKeyBuff->start();
}

void TfrmMain::FormKeyUp(int AKey)
{
    if (AKey != 13)
        return;
    tmrKeyBuff->stop();
    const QString raw = std::exchange(FKeyBuff, QString());
    const std::optional<QString> text = ScannedInputText(raw);
    if (!text) {
        FLog->Log(DroppedInputLogLine(raw));
        return;
    }
    // Also when empty: each receiver decides what an empty text means.
    DispatchInput(*text);
}

void TfrmMain::tmrKeyBuffTimer()
{
    tmrKeyBuff->stop();
    if (!FKeyBuff.isEmpty())
        FLog->Log(DroppedInputLogLine(FKeyBuff));
    FKeyBuff.clear();
}

void TfrmMain::OnInputText(const QString &AInput, bool &AHandle)
{
    AHandle = true;
    DoPay(AInput, false);
}

void TfrmMain::OnReadCardNo(const QString &ACardNo)
{
    // A card read by the device manager counts like a scanned code, and is
    // checked like one.
    const std::optional<QString> text = ScannedInputText(ACardNo);
    if (!text) {
        FLog->Log(DroppedInputLogLine(ACardNo));
        return;
    }
    DispatchInput(*text);
}

bool TfrmMain::RefusedWhileUnknown()
{
    if (!m_payUnknown)
        return false;
    // The same bill must not be settled twice while the server may still
    // complete the first settlement.
    SetErrorMessage(RefusedUnknown, false);
    return true;
}

void TfrmMain::DoPay(const QString &AText, bool AForce)
{
    if (AText.isEmpty())
        return;
    if (!AForce && (HasWorkingState(wsInit) || HasModal(this)))
        return;
    if (RefusedWhileUnknown())
        return;
    if (FFamSelectItems->PendingPreview()) {
        // The figures are on their way: the code waits for them (one code at
        // most, the newest), then pays, or is dropped when pricing fails.
        FLog->Log(QStringLiteral("账单计价中, 付款码等待计价结果"));
        QPointer<TfrmMain> self(this);
        FFamSelectItems->WhenPriced(
            this,
            [self, AText, AForce] {
                if (self)
                    self->DoPay(AText, AForce);
            },
            [self](const QString &AMessage) {
                if (self)
                    self->SetErrorMessage(AMessage, false);
            });
        return;
    }
    const QString context = FFamSelectItems->Context();
    if (context.isEmpty()) {
        // No priced bill. After a failed preview the customer is told why
        // nothing happens; an empty bill takes the code silently.
        if (!FFamSelectItems->Priced())
            SetErrorMessage(TFamSelectedItems::PricingFailed, false);
        return;
    }

    tmrKeyBuff->stop();
    FLog->Log(QStringLiteral("开始支付, 应付金额: %1").arg(FFamSelectItems->lastTotal()));
    ClearAsyncError();
    const bool manual = FUIMode == TUIMode::UIM_Manual;
    if (!manual)
        UploadCorrections();
    // What the tray tells of the recognition, counted once it is paid.
    const Quality::Tray quality = TrayQuality();

    try {
        auto *dialog = new TfamAddOrder(this);
        dialog->setObjectName(QStringLiteral("famAddOrder"));
        // The tray paid for is the one stored now: a newer tray the worker
        // stores while the payment runs (or before a retry) is not this bill's.
        // A hand-made bill has no recognition data, nor has a bill before the
        // worker stored any.
        std::optional<TWorkingThread::TStoredResult> tray;
        if (!manual) {
            TWorkingThread::TStoredResult stored = FIRT->Stored();
            if (!stored.IMG.isEmpty())
                tray = std::move(stored);
        }
        if (tray) {
            dialog->SetOnGetStoredData([tray = *tray](QByteArray &AStream, QString &AInfo) {
                AStream = tray.IMG;
                AInfo = tray.AiRInfo;
            });
        }
        QPointer<TfrmMain> self(this);
        dialog->SetOnClose([self, quality](bool APaid) {
            if (!self || !APaid)
                return;
            OutboxModule::RecordPaidTray(quality);
            self->PaySucceeded();
        });
        dialog->SetOnResultUnknown([self, tray, quality](int64_t ABSID) {
            if (self)
                self->OnPayResultUnknown(ABSID, tray, quality);
        });
        // Fail action 4: the member tops the card up, then the bill is settled again.
        dialog->SetOnMemberTopUp(
            [self](const QString &ANumber, Currency AMoney, std::function<void(bool)> done) {
                if (self)
                    self->OpenMemberTopUp(ANumber, AMoney, std::move(done));
            });
        dialog->ShowModal(this);
        dialog->Init(AText, Currency::parse(FFamSelectItems->OrigSubTotal()).value_or(Currency()), context,
                     FLog.get());
    } catch (const std::exception &e) {
        SetErrorMessage(errorText(e), true);
    }
}

void TfrmMain::PaySucceeded()
{
    // The screen is cleared for the next customer.
    m_bill->ResetBill();
    SetUIMode(TUIMode::UIM_AI);
}

void TfrmMain::btnCashTap()
{
    if (FUIMode != TUIMode::UIM_Manual)
        return;
    const QString text = FFamSelectItems->lastTotal().trimmed();
    if (text.isEmpty())
        return;
    try {
        const std::optional<Currency> due = Currency::parse(text);
        if (!due)
            throw QmrError(QStringLiteral("无效的待支付金额: ") + text);
        if (RefusedWhileUnknown())
            return;
        auto *cash = new TfamCash(this);
        cash->setObjectName(QStringLiteral("famCash"));
        QPointer<TfrmMain> self(this);
        cash->SetOnSubmit([self, due = *due](Currency AReceived, Currency AChange) {
            // Forced: the cash dialog is still on the window at this moment.
            if (self)
                self->DoPay(CashPayCode(AReceived, due, AChange), true);
        });
        cash->ShowModal(this);
        cash->Init(*due);
    } catch (const std::exception &e) {
        SetErrorMessage(errorText(e), true);
    }
}

// ---- a settlement whose outcome is unknown ---------------------------------

namespace {

// The follow-up asks about once a second; a shortened follow-up (tests) asks
// proportionally more often.
int followUpInterval(int ALimitMs)
{
    return std::clamp(ALimitMs / 10, 10, 1000);
}

// How the log and the error line name the bill of an unknown outcome.
QString billName(int64_t ABSID)
{
    return ABSID > 0 ? QStringLiteral("BSID %1").arg(ABSID) : QStringLiteral("结算单号未返回");
}

} // namespace

void TfrmMain::OnPayResultUnknown(int64_t ABSID, const std::optional<TWorkingThread::TStoredResult> &ATray,
                                  const Quality::Tray &AQuality)
{
    if (m_closed)
        return;
    EndUnknownPayment();
    TUnknownPayment unknown;
    unknown.BSID = ABSID;
    unknown.Tray = ATray;
    unknown.Evidence = AQuality;
    unknown.Until = QDeadlineTimer(std::max(0, m_services.PayFollowUpMs));
    m_payUnknown = std::move(unknown);
    m_payFollowUp = new QObject(this);
    FLog->Log(TFileLog::LevelError, ABSID > 0 ? QStringLiteral("支付结果未知 (BSID %1), 继续查询支付状态").arg(ABSID)
                                              : QStringLiteral("支付结果未知 (结算单号未返回), 暂停收款待核实"));
    ScheduleUnknownPoll(followUpInterval(m_services.PayFollowUpMs));
}

void TfrmMain::ScheduleUnknownPoll(int AMs)
{
    QObject *context = m_payFollowUp;
    if (!context)
        return;
    QTimer::singleShot(std::max(1, AMs), context, [this, context] {
        if (context == m_payFollowUp)
            PollUnknownPayment();
    });
}

void TfrmMain::PollUnknownPayment()
{
    if (!m_payUnknown || !m_payFollowUp)
        return;
    const int64_t bsid = m_payUnknown->BSID;
    if (m_payUnknown->Until.hasExpired()) {
        EndUnknownPayment();
        SetErrorMessage(QStringLiteral("上一笔支付结果未知 (%1), 已停止查询, 请核实").arg(billName(bsid)), false);
        return;
    }
    if (bsid <= 0) {
        // Without a bill id there is nothing to ask: the wait only runs out.
        ScheduleUnknownPoll(int(std::min<qint64>(m_payUnknown->Until.remainingTime(), INT32_MAX)));
        return;
    }
    QObject *context = m_payFollowUp;
    OffUi::run(
        context,
        [bsid] {
            TPaidInfo info;
            const bool finished = CYCheckSettleStatus(bsid, info);
            return std::make_pair(finished, info);
        },
        [this, context](const std::pair<bool, TPaidInfo> &AAnswer) {
            if (context == m_payFollowUp)
                UnknownPaymentAnswered(AAnswer.first, AAnswer.second);
        },
        [this, context](const QString &AMessage) {
            if (context != m_payFollowUp || !m_payUnknown)
                return;
            // A failed query says nothing about the payment: ask again.
            const QString note = QStringLiteral("查询支付结果失败: ") + AMessage;
            if (note != m_payUnknown->LastNote)
                FLog->Log(note);
            m_payUnknown->LastNote = note;
            ScheduleUnknownPoll(followUpInterval(m_services.PayFollowUpMs));
        });
}

void TfrmMain::UnknownPaymentAnswered(bool AFinished, const TPaidInfo &AInfo)
{
    if (!m_payUnknown)
        return;
    const int64_t bsid = m_payUnknown->BSID;
    const auto askAgain = [this] { ScheduleUnknownPoll(followUpInterval(m_services.PayFollowUpMs)); };
    if (!AFinished) {
        askAgain();
        return;
    }
    switch (AInfo.Status) {
    case TPaidInfo::StatusPaid:
    case TPaidInfo::StatusNotSettled: {
        const bool paid = AInfo.Status == TPaidInfo::StatusPaid;
        const std::optional<TWorkingThread::TStoredResult> tray = m_payUnknown->Tray;
        const Quality::Tray quality = m_payUnknown->Evidence;
        EndUnknownPayment();
        if (paid)
            OutboxModule::RecordPaidTray(quality);
        if (paid && tray) {
            const QString failed = TfamAddOrder::UploadRecognitionLog(tray->IMG, tray->AiRInfo, bsid);
            if (!failed.isEmpty())
                FLog->Log(TFileLog::LevelError, failed);
        }
        // As a payment that succeeded in the dialog: the screen is cleared.
        PaySucceeded();
        // After the mode switch, which empties the error line.
        SetErrorMessage(paid ? QStringLiteral("上一笔支付已成功 (BSID %1)").arg(bsid)
                             : QStringLiteral("上一笔账单已加单, 未结 (BSID %1)").arg(bsid),
                        false);
        return;
    }
    case TPaidInfo::StatusFailed:
        // The bill stays on screen for another try.
        EndUnknownPayment();
        SetErrorMessage(QStringLiteral("上一笔支付失败 (BSID %1): %2").arg(bsid).arg(AInfo.Desc), false);
        return;
    default: {
        const QString note = QStringLiteral("未知的支付状态: %1 (BSID %2)").arg(AInfo.Status).arg(bsid);
        if (note != m_payUnknown->LastNote)
            FLog->Log(TFileLog::LevelError, note);
        m_payUnknown->LastNote = note;
        askAgain();
        return;
    }
    }
}

void TfrmMain::EndUnknownPayment()
{
    m_payUnknown.reset();
    // Later: this may run inside a delivery to that very context. Every
    // delivery checks it is still the current one.
    if (m_payFollowUp)
        m_payFollowUp->deleteLater();
    m_payFollowUp = nullptr;
}

void TfrmMain::StopUnknownPayment(const QString &AWhy)
{
    if (!m_payUnknown)
        return;
    const int64_t bsid = m_payUnknown->BSID;
    EndUnknownPayment();
    if (FLog)
        FLog->Log(TFileLog::LevelError,
                  QStringLiteral("上一笔支付结果未知 (%1): %2, 不再查询").arg(billName(bsid), AWhy));
}
