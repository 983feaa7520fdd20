#pragma once
// CSampleQueue: the frames of one output, from the demuxing thread (the only producer) to the
// output pin (its consumer), oldest first. There is no event; consumers poll Count.
//
// A frame is handed over whole: Pop removes the oldest frame and gives it to the caller in
// one step under the lock, so no other thread can touch a frame once it was taken. Peek
// copies the oldest frame's facts without taking it.
//
// Queues that share a FrameMemoryBound count their frames there; TrimOldestFrames drops the
// oldest frames over all of them while the total is above the bound's limit.

#include <cstdint>
#include <optional>
#include <span>

#include "filter/input/frame_memory_bound.h"
#include "filter/input/pes_frame.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class CSampleQueue {
public:
    // What Peek tells about the oldest frame.
    struct Head {
        std::uint64_t sequence = 0;
        std::uint64_t pts = 0;
        std::uint8_t pts_present = 0;
        std::int32_t size = 0;
    };

    // `bound` (may be null) must outlive the queue.
    explicit CSampleQueue(FrameMemoryBound* bound = nullptr) : bound_(bound) {}
    // Destroy.
    ~CSampleQueue();
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;

    // Appends `frame` (a null one is ignored).
    void Push(PesFramePtr frame);
    // Takes the oldest frame; null when the queue is empty.
    PesFramePtr Pop();
    std::int32_t Count() const;
    // Payload and record bytes held.
    std::int64_t Bytes() const;
    std::optional<Head> Peek() const;
    // Drops the oldest frame if it still is the one queued as `sequence`, and marks the frame
    // after it as following a discontinuity. True when a frame was dropped.
    bool DropOldest(std::uint64_t sequence);
    // Frees every queued frame.
    void Destroy();

private:
    mutable CriticalSection lock_;
    FrameMemoryBound* const bound_;
    PesFrame* head_ = nullptr;  // owned, linked through PesFrame::next
    PesFrame* tail_ = nullptr;
    std::int32_t count_ = 0;
    std::int64_t bytes_ = 0;
};

// While `bound` is exceeded, drops the oldest frame of `queues` (by queue order over all of
// them) and counts it in `bound`. Takes one queue lock at a time. Returns the frames dropped.
std::uint64_t TrimOldestFrames(FrameMemoryBound& bound, std::span<CSampleQueue* const> queues);

}  // namespace velvica
