#include "filter/shell/audio_timestamps.h"

#include "filter/input/graph_events.h"

namespace velvica {

SampleStamp AudioTimestamps::Stamp(const PesFrame& frame, AudioStampHost& host) {
    SampleStamp stamp;
    bool beforeWrap = false;
    if (!started_) {
        started_ = true;
        stamp.discontinuity = true;
        base_ = frame.pts;
        if (frame.first_video_pts == PesFrame::kUnknownPts) {
            offset_ = 0;
            stamp.start = 0;
        } else {
            audioVideoTicks_ = static_cast<std::int64_t>(frame.pts - frame.first_video_pts);
            stamp.start = TicksToUnits(audioVideoTicks_);
            host.PostEvent(kEventAudioStartOffset, static_cast<std::intptr_t>(stamp.start / 1000),
                           0);
            offset_ = stamp.start;
            host.PostEvent(kEventFirstAudioSample, 0, 0);
        }
    } else if (frame.pts_present == 0) {
        // A frame without a PTS carries 0, which would read as a jump back to the start of the
        // clock and rebase the timeline twice (there and back). It plays on from the previous
        // frame instead and leaves the timeline as it is.
        stamp.discontinuity = frame.discontinuity != 0;
        stamp.start = lastStart_;
        stamp.stop = stamp.start;
        return stamp;
    } else {
        stamp.discontinuity = frame.discontinuity != 0;
        switch (ClassifyPtsStep(frame.pts, lastPts_)) {
            case PtsStep::kWrapped:
                ++wraps_;
                break;
            case PtsStep::kJumped:
                // The video continues from its previous frame's time after a jump. Audio runs
                // the first-sample distance from the video, so it continues from its previous
                // frame's time plus that distance and stays in step with the video. The base
                // is kept unwrapped so that a jump after a wrap restarts at 0 ticks too.
                base_ = wraps_ * kPtsWrap + frame.pts;
                offset_ = lastStart_ + TicksToUnits(audioVideoTicks_);
                break;
            case PtsStep::kBeforeWrap:
                beforeWrap = true;
                break;
            case PtsStep::kSteady:
                break;
        }
        auto ticks = static_cast<std::int64_t>(wraps_ * kPtsWrap + frame.pts - base_);
        if (beforeWrap)
            ticks -= static_cast<std::int64_t>(kPtsWrap);
        stamp.start = TicksToUnits(ticks) + offset_;
    }
    if (!beforeWrap)
        lastPts_ = frame.pts;
    lastStart_ = stamp.start;
    stamp.stop = stamp.start;
    return stamp;
}

}  // namespace velvica
