// The output queues: frames handed over whole and in order, and the bound on the memory the
// queues of one filter hold together: above it the oldest frames over all queues are
// dropped, counted, and the frame after a gap is marked.

#include <gtest/gtest.h>

#include <vector>

#include "filter/input/frame_memory_bound.h"
#include "filter/input/sample_queue.h"

namespace velvica {
namespace {

PesFramePtr Frame(std::int32_t size, std::uint64_t pts) {
    PesFramePtr frame = NewPesFrame(nullptr, size);
    frame->pts = pts;
    return frame;
}

TEST(SampleQueueTest, HandsFramesOverInOrder) {
    CSampleQueue queue;
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Peek());
    EXPECT_EQ(queue.Pop(), nullptr);
    for (std::uint64_t pts : {10u, 20u, 30u})
        queue.Push(Frame(100, pts));
    queue.Push(nullptr);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Bytes(), 3 * PesFrameFootprint(100));
    ASSERT_TRUE(queue.Peek());
    EXPECT_EQ(queue.Peek()->pts, 10u);
    EXPECT_EQ(queue.Count(), 3);
    for (std::uint64_t pts : {10u, 20u, 30u}) {
        PesFramePtr frame = queue.Pop();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->pts, pts);
        EXPECT_EQ(frame->next, nullptr);
    }
    EXPECT_EQ(queue.Bytes(), 0);
}

TEST(SampleQueueTest, OldestFramesOverAllQueuesGoFirst) {
    const std::int64_t frameBytes = PesFrameFootprint(1000);
    FrameMemoryBound bound(5 * frameBytes);
    CSampleQueue video(&bound);
    CSampleQueue audio(&bound);
    CSampleQueue subtitles(&bound);
    CSampleQueue* queues[] = {&video, &audio, &subtitles};
    // Queued in this order: v1 a2 v3 a4 v5 a6 v7.
    for (std::uint64_t n = 1; n <= 7; ++n) {
        (n % 2 == 1 ? video : audio).Push(Frame(1000, n));
        TrimOldestFrames(bound, queues);
        EXPECT_LE(bound.Held(), bound.Limit());
    }
    EXPECT_EQ(bound.DroppedFrames(), 2u);
    EXPECT_EQ(bound.DroppedBytes(), static_cast<std::uint64_t>(2 * frameBytes));
    // v1 and a2 went; the new oldest of each queue is marked.
    PesFramePtr first = video.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pts, 3u);
    EXPECT_EQ(first->discontinuity, 1);
    EXPECT_EQ(video.Pop()->discontinuity, 0);
    PesFramePtr firstAudio = audio.Pop();
    ASSERT_TRUE(firstAudio);
    EXPECT_EQ(firstAudio->pts, 4u);
    EXPECT_EQ(firstAudio->discontinuity, 1);
    EXPECT_EQ(bound.Held(), 2 * frameBytes);  // a6 and v7
}

TEST(SampleQueueTest, DropOldestOnlyDropsTheFrameNamed) {
    FrameMemoryBound bound;
    CSampleQueue queue(&bound);
    queue.Push(Frame(10, 1));
    queue.Push(Frame(10, 2));
    const std::uint64_t head = queue.Peek()->sequence;
    EXPECT_FALSE(queue.DropOldest(head + 1));
    EXPECT_TRUE(queue.DropOldest(head));
    EXPECT_FALSE(queue.DropOldest(head));
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(bound.DroppedFrames(), 1u);
}

TEST(SampleQueueTest, DestroyFreesEveryFrameAndTheBoundKnows) {
    FrameMemoryBound bound;
    {
        CSampleQueue queue(&bound);
        for (int i = 0; i < 10; ++i)
            queue.Push(Frame(5000, static_cast<std::uint64_t>(i)));
        EXPECT_EQ(bound.Held(), 10 * PesFrameFootprint(5000));
    }
    EXPECT_EQ(bound.Held(), 0);
    EXPECT_EQ(bound.DroppedFrames(), 0u);
}

}  // namespace
}  // namespace velvica
