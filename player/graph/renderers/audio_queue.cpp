// AudioQueue: timed placement of sound, silence for gaps, trimming of late sound.

#include "player/graph/renderers/audio_queue.h"

#include <algorithm>
#include <cstring>

namespace velvica::player::graph {

namespace {

// Read space is given back once this much of the buffer's front has been read.
constexpr std::size_t kCompactAfter = 64 * 1024;

}  // namespace

// Both values are divisors below, so neither may be 0. Times hang on frame numbers, not byte
// offsets: headFrame_ is the number of the frame at readOffset_, and the origin ties one frame
// number to one stream time.
AudioQueue::AudioQueue(int rate, int frameBytes) : rate_(rate), frameBytes_(frameBytes) {}

REFERENCE_TIME AudioQueue::DurationOf(std::int64_t frames) const {
    return frames * kUnitsPerSecond / rate_;
}

// Adding half a second's units rounds to the nearest frame for durations of 0 or more: 25 ms at
// 44100 Hz is 1102.5 frames and gives 1103. Callers negate a negative difference first.
std::int64_t AudioQueue::FramesIn(REFERENCE_TIME duration) const {
    return (duration * rate_ + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

std::optional<REFERENCE_TIME> AudioQueue::TimeOfFrame(std::int64_t frame) const {
    if (!hasOrigin_)
        return std::nullopt;
    return originTime_ + DurationOf(frame - originFrame_);
}

void AudioQueue::SetOrigin(std::int64_t frame, REFERENCE_TIME time) {
    hasOrigin_ = true;
    originFrame_ = frame;
    originTime_ = time;
}

void AudioQueue::PushSilence(std::size_t frames) {
    data_.insert(data_.end(), frames * frameBytes_, 0);
}

// Capped at what is queued. headFrame_ moves with the bytes, so the frames left keep their numbers
// and times.
void AudioQueue::DropFront(std::size_t frames) {
    const std::size_t bytes = std::min(frames * frameBytes_, data_.size() - readOffset_);
    readOffset_ += bytes;
    headFrame_ += static_cast<std::int64_t>(bytes / frameBytes_);
}

// Compares the start with the time just after the last queued frame. At 48000 Hz with the queue
// ending at 1 s, a start at 1.05 s first gets 2400 frames of silence, while a start at 0.97 s
// loses its first 1440 frames, or the whole block if it is shorter.
void AudioQueue::Place(REFERENCE_TIME start, const std::uint8_t* data, std::size_t frames) {
    if (!hasOrigin_) {
        SetOrigin(EndFrame(), start);
        Append(data, frames);
        return;
    }
    const REFERENCE_TIME diff = start - *TimeOfFrame(EndFrame());
    if (diff > kMaxGap) {
        SetOrigin(EndFrame(), start);
    } else if (diff > kGapTolerance) {
        PushSilence(static_cast<std::size_t>(FramesIn(diff)));
    } else if (diff < -kGapTolerance) {
        const auto late = std::min(frames, static_cast<std::size_t>(FramesIn(-diff)));
        data += late * frameBytes_;
        frames -= late;
    }
    Append(data, frames);
}

void AudioQueue::Append(const std::uint8_t* data, std::size_t frames) {
    if (frames == 0)
        return;
    data_.insert(data_.end(), data, data + frames * frameBytes_);
}

void AudioQueue::Align(REFERENCE_TIME now) {
    if (hasOrigin_ && QueuedFrames() != 0) {
        const REFERENCE_TIME diff = *TimeOfFrame(headFrame_) - now;
        if (diff > kMaxGap) {
            // A jump in the times: the sound plays from now.
        } else if (diff > kGapTolerance) {
            const std::size_t silence = static_cast<std::size_t>(FramesIn(diff)) * frameBytes_;
            // The silence goes in front of the unread sound.
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(readOffset_));
            readOffset_ = 0;
            data_.insert(data_.begin(), silence, 0);
        } else if (diff < -kGapTolerance) {
            DropFront(static_cast<std::size_t>(FramesIn(-diff)));
        }
    }
    // Done in every case, even with an empty queue, and only after the drop above, which may have
    // moved headFrame_. It also absorbs a difference within the tolerance.
    SetOrigin(headFrame_, now);
}

std::size_t AudioQueue::Read(std::uint8_t* out, std::size_t frames) {
    const std::size_t queued = std::min(frames, QueuedFrames());
    const std::size_t bytes = queued * frameBytes_;
    if (bytes != 0)
        std::memcpy(out, data_.data() + readOffset_, bytes);
    if (frames > queued)
        std::memset(out + bytes, 0, (frames - queued) * frameBytes_);
    readOffset_ += bytes;
    // Advances by the frames asked for, not those found: with 200 queued and 480 asked for, it
    // moves by 480, so sound placed later for the 280 silent frames counts as late.
    headFrame_ += static_cast<std::int64_t>(frames);
    if (readOffset_ == data_.size()) {
        data_.clear();
        readOffset_ = 0;
    } else if (readOffset_ >= kCompactAfter) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(readOffset_));
        readOffset_ = 0;
    }
    return queued;
}

// headFrame_ stays, as cleared frames were not played. With the origin kept, the next frame read
// still has the time it had before.
void AudioQueue::Clear(bool keepTime) {
    data_.clear();
    readOffset_ = 0;
    if (!keepTime)
        hasOrigin_ = false;
}

}  // namespace velvica::player::graph
