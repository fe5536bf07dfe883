#include "camera/LatestFrameSlot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
QImage marked(int value)
{
    QImage image(4, 4, QImage::Format_Grayscale8);
    image.fill(value);
    return image;
}
} // namespace

TEST(LatestFrameSlot, OneRepaintPerTakeAndTheNewestFrameWins)
{
    int repaints = 0;
    LatestFrameSlot slot([&] { ++repaints; });
    EXPECT_FALSE(slot.Take().has_value());

    slot.Publish(marked(1));
    slot.Publish(marked(2));
    slot.Publish(marked(3));
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(slot.replaced(), 2u);

    auto frame = slot.Take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(qGray(frame->image.pixel(0, 0)), 3);
    EXPECT_EQ(frame->sequence, 3u);
    EXPECT_FALSE(slot.Take().has_value());

    slot.Publish(marked(4));
    EXPECT_EQ(repaints, 2);
    slot.Clear();
    EXPECT_FALSE(slot.pending());
}

// A publisher at full speed against a UI thread that takes only now and then:
// the publisher is never held up, nothing queues up, and the consumer always
// sees frames in increasing order.
TEST(LatestFrameSlot, APublisherNeverWaitsForASlowConsumer)
{
    std::atomic<int> repaints{0};
    LatestFrameSlot slot([&] { ++repaints; });
    constexpr int kFrames = 2000;
    std::thread camera([&] {
        for (int i = 1; i <= kFrames; ++i)
            slot.Publish(marked(i % 256));
    });
    uint64_t last = 0, taken = 0;
    while (last < kFrames) {
        if (auto frame = slot.Take()) {
            EXPECT_GT(frame->sequence, last);
            last = frame->sequence;
            ++taken;
        }
        std::this_thread::yield();
    }
    camera.join();
    EXPECT_EQ(slot.published(), uint64_t(kFrames));
    EXPECT_EQ(taken + slot.replaced(), uint64_t(kFrames));
    // Each take re-arms exactly one repaint request.
    EXPECT_LE(uint64_t(repaints.load()), taken + 1);
}
