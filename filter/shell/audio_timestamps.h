#pragma once
// AudioTimestamps: how the audio output pin times its samples. The first sample starts at its
// distance from the first video PTS, so that audio and video share one timeline; later
// samples follow their PTS, unwrapped and rebased after jumps. Audio samples get a start time
// only (stop equals start) and are never sync points.

#include <cstdint>

#include "filter/input/pes_frame.h"
#include "filter/shell/sample_stamp.h"

namespace velvica {

// What audio stamping asks of the rest of the filter.
class AudioStampHost {
public:
    // A graph event (IMediaEventSink::Notify).
    virtual void PostEvent(std::int32_t code, std::intptr_t p1, std::intptr_t p2) = 0;

protected:
    ~AudioStampHost() = default;
};

// One per audio pin, used only by its streaming thread.
class AudioTimestamps {
public:
    SampleStamp Stamp(const PesFrame& frame, AudioStampHost& host);

private:
    bool started_ = false;
    std::uint64_t base_ = 0;  // unwrapped ticks (wraps × 2^33 + PTS) that `offset_` stands for
    REFERENCE_TIME offset_ = 0;
    std::uint64_t lastPts_ = PesFrame::kUnknownPts;
    REFERENCE_TIME lastStart_ = 0;
    std::uint64_t wraps_ = 0;
    std::int64_t audioVideoTicks_ = 0;  // first audio PTS − first video PTS
};

}  // namespace velvica
