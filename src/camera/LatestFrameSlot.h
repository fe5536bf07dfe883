#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// Hands the newest picture from the camera thread to the UI thread without
// either waiting for the other. The camera thread publishes every frame; the
// first frame after the UI thread took the last one asks for one repaint, and
// a frame that arrives while that repaint is pending replaces the waiting one
// (frames are dropped, never queued). The lock is held only to swap a shared
// image, so a busy UI thread or a slow paint never stalls capture or stopping.
class LatestFrameSlot {
public:
    struct Frame {
        QImage image;
        uint64_t sequence = 0; // counts published frames from 1
        // Set when this frame, or one it replaced, changed the picture's
        // geometry (another clip rectangle, a resized view).
        bool geometryChanged = false;
    };

    // `requestRepaint` is called on the publishing thread, outside the lock,
    // at most once per taken frame; it must only post (never wait).
    explicit LatestFrameSlot(std::function<void()> requestRepaint = {});

    void setRepaintRequest(std::function<void()> requestRepaint);
    void Publish(QImage image, bool geometryChanged = false);
    // UI thread: the waiting frame, if any; the next Publish asks for a repaint again.
    std::optional<Frame> Take();
    bool pending() const;
    uint64_t published() const;
    // Frames replaced before the UI thread took them.
    uint64_t replaced() const;
    // Forgets the waiting frame (the view stops showing pictures).
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_requestRepaint;
    std::optional<Frame> m_frame;
    bool m_repaintRequested = false;
    uint64_t m_published = 0;
    uint64_t m_replaced = 0;
};
