#include "camera/ImageHandOver.h"

ImageHandOver::ImageHandOver(std::shared_ptr<const CameraClock> clock) : m_clock(std::move(clock)) {}

std::optional<cv::Mat> ImageHandOver::Request(uint64_t afterFrame, std::chrono::milliseconds timeout)
{
    std::lock_guard one(m_requestMutex);
    std::unique_lock lock(m_mutex);
    if (m_cancelled)
        return std::nullopt;
    m_answer.reset();
    m_after = afterFrame;
    m_waiting = true;
    m_cv.notify_all();
    const auto deadline = m_clock->now() + timeout;
    while (!m_answer && !m_cancelled) {
        const auto now = m_clock->now();
        if (now >= deadline)
            break;
        m_cv.wait_for(lock, m_clock->recheck(deadline - now));
    }
    m_waiting = false;
    std::optional<cv::Mat> answer = std::move(m_answer);
    m_answer.reset();
    return m_cancelled ? std::nullopt : std::move(answer);
}

bool ImageHandOver::Offer(uint64_t frameNumber, const cv::Mat &clip)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_waiting || m_answer || frameNumber <= m_after)
            return false;
        m_answer = clip.clone();
    }
    m_cv.notify_all();
    return true;
}

void ImageHandOver::Cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_cv.notify_all();
}

void ImageHandOver::Resume()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
}

bool ImageHandOver::requestWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool ImageHandOver::waitRequestWaiting(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_waiting; });
}
