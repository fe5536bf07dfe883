/*
 * Counts wrong staff codes and shuts entry for a while when too many come in a row. Check clears
 * an expired lock itself on the next try, so no timer is needed.
 */
#include "foundation/StaffGate.h"

#include "foundation/StaffCode.h"

#include <utility>

TStaffGate::TStaffGate(QString storedHash, TClock clock)
    : m_hash(std::move(storedHash)), m_clock(std::move(clock))
{
}

bool TStaffGate::LockedNow() const
{
    return m_locked && m_clock() < m_lockedUntil;
}

qint64 TStaffGate::LockRemainingMs() const
{
    return LockedNow() ? m_lockedUntil - m_clock() : 0;
}

TStaffGate::TResult TStaffGate::Check(const QString &code)
{
    if (!Configured())
        return TResult::NotConfigured;
    if (LockedNow())
        return TResult::Locked;
    if (m_locked) {
        // The lock has run out: a fresh series of tries.
        m_locked = false;
        m_wrong = 0;
    }
    if (StaffCode::matches(m_hash, code)) {
        m_wrong = 0;
        return TResult::Accepted;
    }
    // The fifth wrong code sets the lock and already answers Locked, so a series gives Wrong four
    // times at most.
    if (++m_wrong >= MaxWrong) {
        m_locked = true;
        m_lockedUntil = m_clock() + LockMs;
        return TResult::Locked;
    }
    return TResult::Wrong;
}
