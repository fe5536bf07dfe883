#include "camera/CameraClock.h"

CameraClock::duration SteadyCameraClock::now() const
{
    // Offset so that a running clock is never zero (zero marks "stopped").
    return std::chrono::steady_clock::now().time_since_epoch() + std::chrono::hours(1);
}

std::chrono::milliseconds SteadyCameraClock::recheck(duration remaining) const
{
    return std::chrono::ceil<std::chrono::milliseconds>(remaining);
}

std::shared_ptr<const CameraClock> SteadyCameraClock::shared()
{
    static const auto clock = std::make_shared<const SteadyCameraClock>();
    return clock;
}
