#include "filter/shell/video_timestamps.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "filter/input/graph_events.h"
#include "filter/input/stream_types.h"

namespace velvica {

namespace {

// A format whose sides or aspect ratio are further apart than this is a misreading of the
// stream, not a new picture.
bool Plausible(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
               std::int32_t height) {
    // Zero is "not known"; a negative value cannot come from a real header either, and in
    // unsigned arithmetic two of them would pass the ratio tests.
    if (aspectX <= 0 || aspectY <= 0 || width <= 0 || height <= 0)
        return false;
    const auto ax = static_cast<std::uint32_t>(aspectX);
    const auto ay = static_cast<std::uint32_t>(aspectY);
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    return ax / ay <= 4 && w / h <= 4 && ay / ax <= 3 && h / w <= 3;
}

void SetUnit(VideoTimestamps::Format& format, std::int64_t num, std::int64_t den) {
    format.unit_num = num;
    format.unit_den = den;
}

}  // namespace

void VideoTimestamps::SetFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                                std::int32_t height, std::int64_t unitNum, std::int64_t unitDen) {
    const std::lock_guard lock(formatLock_);
    format_.aspect_x = aspectX;
    format_.aspect_y = aspectY;
    format_.width = width;
    format_.height = height;
    // Every stamp divides by the unit duration's denominator, and a zero or negative duration
    // would stop (or reverse) frame-duration times: fall back to the 20 ms default.
    if (unitNum > 0 && unitDen > 0) {
        SetUnit(format_, unitNum, unitDen);
    } else {
        SetUnit(format_, 200000, 1);
    }
    ++formatGeneration_;
}

VideoTimestamps::Format VideoTimestamps::CurrentFormat() const {
    const std::lock_guard lock(formatLock_);
    return format_;
}

SampleStamp VideoTimestamps::Stamp(PesFrame& frame, std::uint16_t streamType,
                                   std::int32_t timestampMode, VideoStampHost& host) {
    // Work on a copy so that no lock is held while the host posts events or talks to the
    // downstream pin.
    Format format;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(formatLock_);
        format = format_;
        generation = formatGeneration_;
    }
    const bool avc = streamType == kStreamAvcVideo;

    TrackFormat(frame, streamType, format, host);
    FillMissingPts(frame, format);
    if (historyCount_ < kHistorySize)
        history_[historyCount_++] = frame.pts;

    SampleStamp stamp;
    bool beforeWrap = false;
    if (!started_) {
        started_ = true;
        base_ = frame.pts;
        offset_ = 0;
        stamp.start = 0;
        stamp.discontinuity = true;
        host.PostEvent(kEventFirstVideoSample, 0, 0);
    } else {
        unitTotal_ += frame.picture_count;
        if (!historySorted_ && historyCount_ == kHistorySize)
            MoveBaseToHistoryMinimum(host);
        beforeWrap = CheckWrapAndJump(frame.pts, host);
        auto t = static_cast<std::int64_t>(wraps_ * kPtsWrap + frame.pts - base_);
        if (beforeWrap)
            t -= static_cast<std::int64_t>(kPtsWrap);
        stamp.sync_point = frame.sync_point != 0;

        if (avc && !unitFromFirstStepDone_) {
            unitFromFirstStepDone_ = true;
            const auto step = static_cast<std::int64_t>(lastPts_ - frame.pts);
            UnitFromFirstStep(static_cast<std::uint64_t>(std::abs(step)), format);
        }

        if (frame.discontinuity != 0) {
            stamp.discontinuity = true;
            if (timestampMode == 0) {
                // Counting units cannot bridge the break: restart the count from this frame's
                // PTS-derived time.
                offset_ += TicksToUnits(t);
                stamp.start = offset_;
                base_ = wraps_ * kPtsWrap + frame.pts;
                unitTotal_ = 0;
            } else {
                // PTS mode: the frame after a break keeps its place on the PTS timeline like any
                // other frame. Starting it at 0 would put it far before the samples around it
                // and a renderer would show it out of order (or drop it as late).
                stamp.start = offset_ + TicksToUnits(t);
            }
        } else {
            if (avc && !unitFromHistoryDone_ && historyCount_ == kHistorySize) {
                unitFromHistoryDone_ = true;
                UnitFromHistory(format);
            }
            if (timestampMode != 0) {
                stamp.start = offset_ + TicksToUnits(t);
            } else {
                // The total already holds this frame's units.
                stamp.start = offset_ + format.unit_num * unitTotal_ / format.unit_den;
            }
        }
    }
    stamp.stop = stamp.start + format.unit_num * frame.picture_count / format.unit_den;

    lastStart_ = stamp.start;
    // A frame from before the wrap leaves the last PTS on the wrapped side, so the next frame
    // after the wrap is not counted as a second wrap.
    if (!beforeWrap)
        lastPts_ = frame.pts;
    lastPictureCount_ = frame.picture_count;

    const std::lock_guard lock(formatLock_);
    if (formatGeneration_ == generation)
        format_ = format;
    return stamp;
}

void VideoTimestamps::TrackFormat(const PesFrame& frame, std::uint16_t streamType, Format& format,
                                  VideoStampHost& host) const {
    // A value the frame does not carry (0) stays as it was.
    const std::int32_t aspectX = frame.aspect_x != 0 ? frame.aspect_x : format.aspect_x;
    const std::int32_t aspectY = frame.aspect_y != 0 ? frame.aspect_y : format.aspect_y;
    const std::int32_t width = frame.width != 0 ? frame.width : format.width;
    const std::int32_t height = frame.height != 0 ? frame.height : format.height;

    const bool aspectChanged = aspectX != format.aspect_x || aspectY != format.aspect_y;
    const bool sizeChanged = width != format.width || height != format.height;
    bool valid = true;
    if (aspectChanged || sizeChanged) {
        valid = Plausible(aspectX, aspectY, width, height);
        if (valid) {
            if (IsVideoStreamType(streamType))
                host.OfferFormat(aspectX, aspectY, width, height);
            if (aspectChanged)
                host.PostEvent(kEventAspectChanged, aspectX, aspectY);
            if (sizeChanged)
                host.PostEvent(kEventSizeChanged, width, height);
        }
    }

    if (frame.afd > 1 && frame.afd != format.afd) {
        host.PostEvent(kEventAfdChanged, frame.afd, 0);
        format.afd = frame.afd;
    }

    if (valid) {
        format.aspect_x = aspectX;
        format.aspect_y = aspectY;
        format.width = width;
        format.height = height;
    }
}

void VideoTimestamps::FillMissingPts(PesFrame& frame, const Format& format) const {
    if (frame.pts_present != 0)
        return;
    // Before any frame there is nothing to continue from; the frame keeps the PTS it has.
    if (lastPts_ == PesFrame::kUnknownPts)
        return;
    // The previous frame advanced by its duration in ticks.
    const std::int64_t ticksPerUnit = (format.unit_num * 9) / (format.unit_den * 1000);
    frame.pts = lastPts_ + static_cast<std::uint64_t>(lastPictureCount_ * ticksPerUnit);
}

void VideoTimestamps::MoveBaseToHistoryMinimum(VideoStampHost& host) {
    historySorted_ = true;
    std::sort(history_.begin(), history_.end());
    // The earliest presentation time among the first frames becomes the base; the offset
    // takes up the difference, so video times stay where they are while the subtitles get
    // the earliest picture as their reference.
    const std::uint64_t m = history_.front();
    if (m == base_)
        return;
    offset_ += TicksToUnits(static_cast<std::int64_t>(m - base_));
    base_ = m;
    host.SetSubtitleFirstVideoPts(m);
}

bool VideoTimestamps::CheckWrapAndJump(std::uint64_t pts, VideoStampHost& host) {
    switch (ClassifyPtsStep(pts, lastPts_)) {
        case PtsStep::kWrapped:
            ++wraps_;
            host.AddSubtitleWrap();
            break;
        case PtsStep::kJumped:
            // Continue from the previous frame's time. The base is kept unwrapped (wraps
            // included) so that a jump after a wrap restarts at t = 0 too.
            offset_ = lastStart_;
            base_ = wraps_ * kPtsWrap + pts;
            unitTotal_ = 0;
            break;
        case PtsStep::kBeforeWrap:
            return true;
        case PtsStep::kSteady:
            break;
    }
    return false;
}

void VideoTimestamps::UnitFromFirstStep(std::uint64_t step, Format& format) {
    if (step % 1800 == 0) {
        SetUnit(format, 200000, 1);  // 50 Hz
    } else if (step % 1875 == 0) {
        SetUnit(format, 625000, 3);  // 48 Hz
    } else if ((10 * step) % 15015 == 0) {
        SetUnit(format, 500500, 3);  // 59.94 Hz
    } else if (step == 1876 || step == 1877) {
        SetUnit(format, 625625, 3);  // 47.952 Hz
    } else {
        SetUnit(format, 200000, 1);
    }
}

void VideoTimestamps::UnitFromHistory(Format& format) const {
    // The smallest step between neighbouring presentation times, among the steps shorter
    // than one unit. Equal times (a step of 0) are not a picture step: counting them would
    // make the unit duration 0 and stop frame-duration times.
    const std::int64_t limit = format.unit_num / format.unit_den - 1;
    std::int64_t m = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 1; i < historyCount_; ++i) {
        const auto step = static_cast<std::int64_t>(history_[i] - history_[i - 1]);
        if (step > 0 && step < limit)
            m = std::min(m, step);
    }
    if (m == std::numeric_limits<std::int64_t>::max())
        return;
    if (m == 900) {
        SetUnit(format, 100000, 1);
    } else if (m == 750 || m == 751) {
        SetUnit(format, 250250, 3);
    } else {
        SetUnit(format, (m * 1000) / 9, 1);
    }
}

}  // namespace velvica
