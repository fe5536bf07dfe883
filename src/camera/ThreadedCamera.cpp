#include "camera/ThreadedCamera.h"

#include "foundation/QmrError.h"

#include <utility>

ThreadedCamera::~ThreadedCamera()
{
    stopThread();
}

void ThreadedCamera::Open(int width, int height)
{
    std::lock_guard lock(m_mutex);
    if (m_opened)
        throw QmrError(QStringLiteral("摄像头已打开"));
    m_opened = true;
    m_thread = std::thread([this, width, height] { run(width, height); });
}

void ThreadedCamera::SetEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
    }
    m_cv.notify_all();
}

bool ThreadedCamera::Enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

TCameraSettings ThreadedCamera::CaptureSettings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void ThreadedCamera::setCaptureSettings(TCameraSettings settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = std::move(settings);
}

void ThreadedCamera::stopThread()
{
    {
        // Raised under the mutex the enable wait uses, so the wake cannot be missed.
        std::lock_guard lock(m_mutex);
        m_stop.requestStop();
    }
    m_cv.notify_all();
    interruptRead();
    if (m_thread.joinable())
        m_thread.join();
}

void ThreadedCamera::run(int width, int height)
{
    QString error;
    bool opened = false;
    try {
        opened = openOnThread(width, height, error);
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!opened) {
        if (!stopping() && m_onError) {
            try {
                m_onError(error.isEmpty() ? QStringLiteral("无法打开%1").arg(Description()) : error);
            } catch (...) {
                qWarning("camera %s: the open failure [%s] was not taken: %s", qUtf8Printable(Description()),
                         qUtf8Printable(error), qUtf8Printable(currentErrorText()));
            }
        }
        closeOnThread();
        return;
    }
    // A failure that repeats with every frame is logged the first time only.
    bool readFailureLogged = false;
    bool handlerFailureLogged = false;
    while (!stopping()) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_enabled || stopping(); });
        }
        if (stopping())
            break;
        cv::Mat frame;
        bool got = false;
        try {
            got = readOnThread(frame);
        } catch (...) {
            // A frame that cannot be read is a lost frame, not the end of the source.
            if (!std::exchange(readFailureLogged, true))
                qWarning("camera %s: a frame could not be read: %s (later ones are not logged)",
                         qUtf8Printable(Description()), qUtf8Printable(currentErrorText()));
            got = false;
            pause(std::chrono::milliseconds(50));
        }
        if (!got)
            continue;
        if (frame.empty() || stopping() || !Enabled()) {
            frameDone();
            continue;
        }
        if (m_onFrame) {
            try {
                m_onFrame(frame);
            } catch (...) {
                if (!std::exchange(handlerFailureLogged, true))
                    qWarning("camera %s: a frame was not taken: %s (later ones are not logged)",
                             qUtf8Printable(Description()), qUtf8Printable(currentErrorText()));
            }
        }
        frameDone();
    }
    closeOnThread();
}
