#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// The check of a typed staff code against the stored hash, with the lock
// against guessing: five wrong codes in a row shut entry for 60 seconds,
// during which even the right code is refused. The clock is injected
// (milliseconds, monotonic), so the lock can be tested without waiting.
class TStaffGate {
public:
    static constexpr int MaxWrong = 5;
    static constexpr qint64 LockMs = 60 * 1000;

    enum class TResult { Accepted, Wrong, Locked, NotConfigured };

    using TClock = std::function<qint64()>;

    // `storedHash` as StaffCode::load gives it; empty: no code configured.
    explicit TStaffGate(QString storedHash, TClock clock);

    bool Configured() const { return !m_hash.isEmpty(); }
    bool LockedNow() const;
    // Milliseconds until entry opens again; 0 when it is open.
    qint64 LockRemainingMs() const;

    // A right code resets the count of wrong ones.
    TResult Check(const QString &code);

private:
    QString m_hash;
    TClock m_clock;
    int m_wrong = 0;
    qint64 m_lockedUntil = 0;
    bool m_locked = false;
};
