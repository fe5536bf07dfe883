#include "camera/ScriptedCamera.h"

ScriptedCamera::ScriptedCamera() = default;

ScriptedCamera::~ScriptedCamera()
{
    stopThread();
}

void ScriptedCamera::Push(const cv::Mat &frame)
{
    {
        std::lock_guard lock(m_lock);
        if (m_lossy)
            ++m_lost;
        else
            m_queue.push_back(frame.clone());
    }
    m_changed.notify_all();
}

void ScriptedCamera::Stream(const cv::Mat &frame)
{
    {
        std::lock_guard lock(m_lock);
        m_stream = frame.clone();
    }
    m_changed.notify_all();
}

void ScriptedCamera::SetStalled(bool stalled)
{
    {
        std::lock_guard lock(m_lock);
        m_stalled = stalled;
    }
    m_changed.notify_all();
}

void ScriptedCamera::SetLossy(bool lossy)
{
    std::lock_guard lock(m_lock);
    m_lossy = lossy;
}

void ScriptedCamera::FailOpen(const QString &message)
{
    std::lock_guard lock(m_lock);
    m_failOpen = message;
}

void ScriptedCamera::HoldOpen(bool hold)
{
    {
        std::lock_guard lock(m_lock);
        m_holdOpen = hold;
    }
    m_changed.notify_all();
}

void ScriptedCamera::SetReportedSettings(TCameraSettings settings)
{
    std::lock_guard lock(m_lock);
    m_reported = std::move(settings);
}

int ScriptedCamera::requestedWidth() const
{
    std::lock_guard lock(m_lock);
    return m_width;
}

int ScriptedCamera::requestedHeight() const
{
    std::lock_guard lock(m_lock);
    return m_height;
}

int ScriptedCamera::delivered() const
{
    std::lock_guard lock(m_lock);
    return m_delivered;
}

int ScriptedCamera::lost() const
{
    std::lock_guard lock(m_lock);
    return m_lost;
}

bool ScriptedCamera::waitOpening(std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [this] { return m_opening || m_opened; });
}

bool ScriptedCamera::waitOpened(std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [this] { return m_opened; });
}

bool ScriptedCamera::waitDelivered(int count, std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [this, count] { return m_delivered >= count; });
}

bool ScriptedCamera::waitDrained(std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [this] { return m_queue.empty() && !m_inHandler; });
}

bool ScriptedCamera::openOnThread(int width, int height, QString &error)
{
    TCameraSettings reported;
    {
        std::unique_lock lock(m_lock);
        m_width = width;
        m_height = height;
        m_opening = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holdOpen || m_interrupted; });
        m_opening = false;
        if (m_interrupted)
            return false;
        if (!m_failOpen.isEmpty()) {
            error = m_failOpen;
            m_changed.notify_all();
            return false;
        }
        reported = m_reported;
    }
    setCaptureSettings(std::move(reported));
    {
        std::lock_guard lock(m_lock);
        m_opened = true;
    }
    m_changed.notify_all();
    return true;
}

bool ScriptedCamera::readOnThread(cv::Mat &frame)
{
    std::unique_lock lock(m_lock);
    m_changed.wait(
        lock, [this] { return ((!m_queue.empty() || !m_stream.empty()) && !m_stalled) || m_interrupted; });
    if (m_interrupted)
        return false;
    if (m_queue.empty()) {
        frame = m_stream; // shared: the handler only reads it
    } else {
        frame = std::move(m_queue.front());
        m_queue.pop_front();
    }
    m_inHandler = true;
    return true;
}

void ScriptedCamera::frameDone()
{
    {
        std::lock_guard lock(m_lock);
        m_inHandler = false;
        ++m_delivered;
    }
    m_changed.notify_all();
}

void ScriptedCamera::interruptRead()
{
    {
        std::lock_guard lock(m_lock);
        m_interrupted = true;
    }
    m_changed.notify_all();
}
