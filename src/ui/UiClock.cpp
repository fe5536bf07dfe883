/*
 * Returns milliseconds from a replaceable source, or from a timer started on first use when none
 * is set.
 */
#include "ui/UiClock.h"

#include <QElapsedTimer>

namespace {
std::function<qint64()> &source()
{
    static std::function<qint64()> s;
    return s;
}
} // namespace

qint64 UiClock::nowMs()
{
    if (const auto &s = source())
        return s();
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

UiClock::ScopedOverride::ScopedOverride(std::function<qint64()> s) : m_previous(std::move(source()))
{
    source() = std::move(s);
}

UiClock::ScopedOverride::~ScopedOverride()
{
    // Nested overrides must end in reverse order for each to restore its predecessor.
    source() = std::move(m_previous);
}
