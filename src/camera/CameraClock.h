#pragma once

#include <atomic>
#include <chrono>
#include <memory>

// The time the camera pipeline goes by: the watchdog's "3 s without a frame"
// and the worker's wait for a fresh frame. Tests drive a ManualCameraClock so
// time-outs happen when the test says, not when the machine is slow.
class CameraClock {
public:
    using duration = std::chrono::nanoseconds;
    virtual ~CameraClock() = default;
    // Monotonic; never zero.
    virtual duration now() const = 0;
    // The longest real wait before a waiter looks at now() again.
    virtual std::chrono::milliseconds recheck(duration remaining) const = 0;
};

class SteadyCameraClock : public CameraClock {
public:
    duration now() const override;
    std::chrono::milliseconds recheck(duration remaining) const override;
    static std::shared_ptr<const CameraClock> shared();
};

class ManualCameraClock : public CameraClock {
public:
    duration now() const override { return duration(m_now.load()); }
    // Waiters look again every few milliseconds of real time.
    std::chrono::milliseconds recheck(duration) const override { return std::chrono::milliseconds(5); }
    void advance(std::chrono::milliseconds by) { m_now.fetch_add(duration(by).count()); }

private:
    std::atomic<duration::rep> m_now{duration(std::chrono::hours(1)).count()};
};
