#pragma once

#include "camera/CameraSource.h"
#include "foundation/UiThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The thread every source runs: open on the thread, then read frames while
// enabled and hand each to the frame handler. A subclass supplies opening and
// reading and must call stopThread() first thing in its destructor, so the
// thread never calls into a half-destroyed object.
class ThreadedCamera : public CameraSource {
public:
    void Open(int width, int height) final;
    void SetEnabled(bool enabled) final;
    bool Enabled() const final;
    TCameraSettings CaptureSettings() const override;

protected:
    ThreadedCamera() = default;
    ~ThreadedCamera() override;

    // Ends the thread and waits for it; safe to call more than once.
    void stopThread();
    bool stopping() const { return m_stop.stopRequested(); }

    // On the source's thread. False (with a message) when it cannot open.
    virtual bool openOnThread(int width, int height, QString &error) = 0;
    // Blocks until the next frame is due (and returns early when stopping);
    // false when there is none now. A source that fails repeatedly pauses
    // itself through pause() so it does not spin.
    virtual bool readOnThread(cv::Mat &frame) = 0;
    virtual void closeOnThread() {}
    // Wakes a blocking read when the thread is being stopped.
    virtual void interruptRead() {}
    // After the frame handler returned from a frame (or threw).
    virtual void frameDone() {}

    // Sleeps on the source's thread; returns early (false) when stopping.
    bool pause(std::chrono::milliseconds ms) { return m_stop.sleepFor(ms); }
    void setCaptureSettings(TCameraSettings settings);

private:
    void run(int width, int height);

    StopSignal m_stop;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_enabled = false;
    bool m_opened = false;
    TCameraSettings m_settings;
};
