#include "camera/LatestFrameSlot.h"

LatestFrameSlot::LatestFrameSlot(std::function<void()> requestRepaint)
    : m_requestRepaint(std::move(requestRepaint))
{
}

void LatestFrameSlot::setRepaintRequest(std::function<void()> requestRepaint)
{
    std::lock_guard lock(m_mutex);
    m_requestRepaint = std::move(requestRepaint);
}

void LatestFrameSlot::Publish(QImage image, bool geometryChanged)
{
    std::optional<Frame> old;
    std::function<void()> ask;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_frame);
        if (old) {
            ++m_replaced;
            geometryChanged = geometryChanged || old->geometryChanged;
        }
        m_frame = Frame{std::move(image), ++m_published, geometryChanged};
        if (!m_repaintRequested) {
            m_repaintRequested = true;
            ask = m_requestRepaint;
        }
    }
    // The replaced image is released here, outside the lock.
    old.reset();
    if (ask)
        ask();
}

std::optional<LatestFrameSlot::Frame> LatestFrameSlot::Take()
{
    std::lock_guard lock(m_mutex);
    m_repaintRequested = false;
    std::optional<Frame> frame = std::move(m_frame);
    m_frame.reset();
    return frame;
}

bool LatestFrameSlot::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_frame.has_value();
}

uint64_t LatestFrameSlot::published() const
{
    std::lock_guard lock(m_mutex);
    return m_published;
}

uint64_t LatestFrameSlot::replaced() const
{
    std::lock_guard lock(m_mutex);
    return m_replaced;
}

void LatestFrameSlot::Clear()
{
    std::optional<Frame> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_frame);
        m_frame.reset();
    }
}
