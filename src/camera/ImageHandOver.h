#pragma once

#include "camera/CameraClock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>

// The request/answer pair between the recognition worker and the camera
// thread. The worker asks for a frame newer than the last one that had entered
// the pipeline when it asked and waits for it; the camera thread offers every
// frame and copies one only while a request waits for it. A frame answers at
// most one request, and a request that sees no new frame in time gets nothing:
// handing the previous frame over again could bill the last customer's tray
// to the next one after a camera stall.
class ImageHandOver {
public:
    explicit ImageHandOver(std::shared_ptr<const CameraClock> clock);

    // Worker thread. Nothing when no frame numbered above `afterFrame` is
    // offered within `timeout`, or when cancelled.
    std::optional<cv::Mat> Request(uint64_t afterFrame, std::chrono::milliseconds timeout);
    // Camera thread: true when a waiting request took (a copy of) `clip`.
    bool Offer(uint64_t frameNumber, const cv::Mat &clip);
    // Ends a waiting request at once (with nothing) and refuses new ones until Resume.
    void Cancel();
    void Resume();
    bool requestWaiting() const;
    // Blocks until a request is waiting (tests, benchmarks); false on time-out.
    bool waitRequestWaiting(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<const CameraClock> m_clock;
    std::mutex m_requestMutex; // one request at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_waiting = false;
    bool m_cancelled = false;
    uint64_t m_after = 0;
    std::optional<cv::Mat> m_answer;
};
