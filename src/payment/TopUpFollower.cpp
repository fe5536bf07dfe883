/*
 * Polls the status of one top-up until it is confirmed or the follow time runs out, then logs,
 * notifies and deletes itself. The constructor starts the timer and asks at once; a tick either
 * ends the follow-up or sends a question through OffUi, whose callbacks clear FAsking so that a
 * later tick may ask again. Both outcomes leave through Ended.
 */
#include "payment/TopUpFollower.h"

#include "catering/CYMember.h"
#include "catering/SecretMask.h"
#include "foundation/FileLog.h"
#include "foundation/OffUi.h"
#include "ui/UiClock.h"

#include <QTimer>
#include <atomic>

namespace {
std::atomic<int> g_pollMs{1000};
std::atomic<int> g_running{0};
} // namespace

TTopUpFollower::TTopUpFollower(int64_t ATopUpCode, const QString &ACardNo, TFileLog *ALog,
                               TNoticeEvent AOnNotice, QObject *parent)
    : QObject(parent), FTopUpCode(ATopUpCode), FCardNo(ACardNo), FLog(ALog), FOnNotice(std::move(AOnNotice)),
      FEndAt(UiClock::nowMs() + FollowMs), FTimer(new QTimer(this))
{
    ++g_running;
    Log(TFileLog::LevelNormal, QStringLiteral("充值结果未确认, 继续查询: 充值单 %1, 卡号 %2")
                                   .arg(FTopUpCode)
                                   .arg(MaskSecretValue(FCardNo)));
    // The interval is read here once, so a later SetPollIntervalMs affects just the followers
    // created after it.
    FTimer->setInterval(g_pollMs.load());
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FTimer->start();
    Tick();
}

TTopUpFollower::~TTopUpFollower()
{
    --g_running;
}

void TTopUpFollower::SetPollIntervalMs(int ms)
{
    g_pollMs.store(std::max(1, ms));
}

int TTopUpFollower::Running()
{
    return g_running.load();
}

QString TTopUpFollower::PaidText(const QString &ACardNo)
{
    return QStringLiteral("充值已到账, 卡号 %1").arg(MaskSecretValue(ACardNo));
}

QString TTopUpFollower::UnknownText(const QString &ACardNo)
{
    return QStringLiteral("充值结果未知, 请核实: 卡号 %1").arg(MaskSecretValue(ACardNo));
}

void TTopUpFollower::Log(uint8_t ALevel, const QString &AText) const
{
    if (FLog)
        FLog->Log(ALevel, AText);
}

void TTopUpFollower::Tick()
{
    // One question at a time: with a 1000 ms interval and an answer after 3500 ms, the ticks in
    // between return here, before the deadline test.
    if (FEnded || FAsking)
        return;
    if (UiClock::nowMs() >= FEndAt) {
        Ended(QStringLiteral("充值结果未知: 充值单 %1 在5分钟内没有确认").arg(FTopUpCode),
              UnknownText(FCardNo), TFileLog::LevelError);
        return;
    }
    FAsking = true;
    OffUi::run(
        this, [code = FTopUpCode] { return CYGetCrmBillStatus(code); },
        [this](bool paid) {
            FAsking = false;
            if (paid)
                Ended(QStringLiteral("充值已到账: 充值单 %1, 卡号 %2")
                          .arg(FTopUpCode)
                          .arg(MaskSecretValue(FCardNo)),
                      PaidText(FCardNo), TFileLog::LevelError);
        },
        [this](const QString &message) {
            // A failed question says nothing about the top-up: ask again.
            FAsking = false;
            // A run of the same error gives one log line; a different message is logged again.
            if (message != FLastError)
                Log(TFileLog::LevelNormal, QStringLiteral("查询充值结果失败: %1").arg(message));
            FLastError = message;
        });
}

void TTopUpFollower::Ended(const QString &ALogText, const QString &ANotice, uint8_t ALevel)
{
    // The flag and the stopped timer come before the callback, so no further question starts even
    // if the handler runs an event loop.
    FEnded = true;
    FTimer->stop();
    Log(ALevel, ALogText);
    if (FOnNotice) {
        try {
            FOnNotice(ANotice);
        } catch (const std::exception &e) {
            qWarning("top-up notice failed: %s", e.what());
        }
    }
    deleteLater();
}
