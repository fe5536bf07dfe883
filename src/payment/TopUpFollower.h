#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class TFileLog;

// Follows a top-up whose dialog stopped waiting for it (its 60 seconds ran
// out, or it was closed while waiting): the customer may have paid all the
// same, so the top-up's status is asked on for up to five minutes, and how
// it ends is logged and told to the cashier through the notice callback
// ("充值已到账" with the card's last four digits, or that it is still not
// confirmed). The card number itself is never written anywhere.
//
// It lives as a child of `parent` (the window) and asks off the UI thread;
// when the parent goes, the question in flight is dropped.
class TTopUpFollower : public QObject {
    Q_OBJECT
public:
    using TNoticeEvent = std::function<void(const QString &AText)>;

    static constexpr qint64 FollowMs = 5 * 60 * 1000;

    // Starts following at once. `log` must outlive `parent`'s children (the
    // window's own log does).
    TTopUpFollower(int64_t ATopUpCode, const QString &ACardNo, TFileLog *ALog, TNoticeEvent AOnNotice,
                   QObject *parent);
    ~TTopUpFollower() override;

    int64_t TopUpCode() const { return FTopUpCode; }

    // Milliseconds between two questions (1000); tests shorten it.
    static void SetPollIntervalMs(int ms);
    // Followers alive now (for tests and the shutdown log).
    static int Running();

    static QString PaidText(const QString &ACardNo);
    static QString UnknownText(const QString &ACardNo);

private:
    void Tick();
    void Ended(const QString &ALogText, const QString &ANotice, uint8_t ALevel);
    void Log(uint8_t ALevel, const QString &AText) const;

    int64_t FTopUpCode;
    QString FCardNo;
    TFileLog *FLog;
    TNoticeEvent FOnNotice;
    qint64 FEndAt;
    bool FAsking = false;
    bool FEnded = false;
    QString FLastError;
    QTimer *FTimer;
};
