#pragma once

#include "camera/ThreadedCamera.h"

#include <chrono>
#include <deque>

// A source driven by a test: frames are pushed by the test and delivered in
// order on the source's own thread. It can fail to open, hang while opening,
// stall (hold frames back) and lose frames on demand; the Wait... calls block
// on a condition with a deadline so tests never sleep to synchronise.
class ScriptedCamera : public ThreadedCamera {
public:
    ScriptedCamera();
    ~ScriptedCamera() override;

    // Queued for delivery; lost instead while loss is on.
    void Push(const cv::Mat &frame);
    // Once the queue is empty, delivers this frame again and again, as fast as
    // the handler takes it (a live camera); an empty frame ends it.
    void Stream(const cv::Mat &frame);
    // While stalled, pushed frames wait and nothing is delivered.
    void SetStalled(bool stalled);
    void SetLossy(bool lossy);
    // The next Open fails with this message.
    void FailOpen(const QString &message);
    // While held, the thread stays inside opening (until released or stopped).
    void HoldOpen(bool hold);
    // Settings reported once opened.
    void SetReportedSettings(TCameraSettings settings);

    QString Description() const override { return QStringLiteral("scripted"); }

    // The size asked for by Open; (0, 0) before.
    int requestedWidth() const;
    int requestedHeight() const;
    // Frames the thread is done with: handed to the frame handler and returned
    // from, or dropped because the source was disabled meanwhile.
    int delivered() const;
    int lost() const;

    bool waitOpening(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitOpened(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitDelivered(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // True once every pushed frame is delivered or lost.
    bool waitDrained(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

protected:
    bool openOnThread(int width, int height, QString &error) override;
    bool readOnThread(cv::Mat &frame) override;
    void interruptRead() override;
    void frameDone() override;

private:
    template <class Pred> bool waitFor(std::chrono::milliseconds timeout, Pred pred) const
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, pred);
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<cv::Mat> m_queue;
    cv::Mat m_stream;
    bool m_stalled = false;
    bool m_lossy = false;
    bool m_holdOpen = false;
    bool m_interrupted = false;
    bool m_opening = false;
    bool m_opened = false;
    bool m_inHandler = false;
    QString m_failOpen;
    TCameraSettings m_reported;
    int m_width = 0, m_height = 0;
    int m_delivered = 0, m_lost = 0;
};
