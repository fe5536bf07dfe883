#pragma once

#include <QtGlobal>
#include <functional>

// The monotonic clock behind every on-screen countdown (error box, next-tray
// notice). Tests replace it so a countdown can be run through without waiting
// for it in real time.
namespace UiClock {

// Milliseconds of a monotonic clock; only differences are meaningful.
qint64 nowMs();

// Replaces the clock until the object goes away (UI thread, tests only).
class ScopedOverride {
public:
    explicit ScopedOverride(std::function<qint64()> source);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

private:
    std::function<qint64()> m_previous;
};

} // namespace UiClock
