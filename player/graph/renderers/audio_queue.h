#pragma once
// AudioQueue: the sound waiting for the audio device, in the device's format, laid out on the
// stream's time line. Frames are numbered from the first one the device ever read; once the
// time line has an origin, every frame number has a stream time (frame rate of the device).
//
// Sound placed with a start time lands where that time falls: a start ahead of the queued
// sound by more than kGapTolerance gets silence in between; a start behind it (sound that
// comes too late) loses its late part, or all of it. The device reads frames in order and
// gets silence when nothing is queued; those frames count as played too, so the time line
// keeps pace with the device. Times far ahead (kMaxGap) move the time line instead of
// queueing silence.
//
// The queue keeps no lock; its owner serialises the calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/media_time.h"

namespace velvica::player::graph {

class AudioQueue {
public:
    // Gaps and overlaps up to this much are taken as jitter of the times and left alone.
    static constexpr REFERENCE_TIME kGapTolerance = 20 * kUnitsPerMillisecond;
    // A gap longer than this is a jump in the times, not a pause in the sound: instead of
    // that much silence, the time line moves so that the sound follows what is queued.
    static constexpr REFERENCE_TIME kMaxGap = 5 * kUnitsPerSecond;

    // `rate` frames per second of `frameBytes` bytes each (both above 0). Silence is zero
    // bytes.
    AudioQueue(int rate, int frameBytes);

    int Rate() const { return rate_; }
    int FrameBytes() const { return frameBytes_; }

    // Adds `frames` frames from `data`, the first of which belongs at stream time `start`.
    // Without an origin yet, that start becomes the time of the frame after the queued ones.
    void Place(REFERENCE_TIME start, const std::uint8_t* data, std::size_t frames);
    // Adds frames right after the queued ones (sound without a time).
    void Append(const std::uint8_t* data, std::size_t frames);
    // Ties the time line to the stream time `now`: the next frame the device reads belongs at
    // `now`. Queued sound meant for earlier is dropped; silence fills up to sound meant for
    // later.
    void Align(REFERENCE_TIME now);
    // Fills `frames` frames at `out` for the device: queued sound, then silence. All of them
    // count as played. Answers how many came from queued sound.
    std::size_t Read(std::uint8_t* out, std::size_t frames);
    // Drops the queued sound. The origin of the time line goes too unless `keepTime`.
    void Clear(bool keepTime);

    std::size_t QueuedFrames() const { return (data_.size() - readOffset_) / frameBytes_; }
    REFERENCE_TIME QueuedDuration() const { return DurationOf(QueuedFrames()); }
    // The number of the next frame the device reads (frames read or dropped so far).
    std::int64_t PlayedFrames() const { return headFrame_; }
    // The stream time of frame number `frame`; none before the time line has an origin.
    std::optional<REFERENCE_TIME> TimeOfFrame(std::int64_t frame) const;

    REFERENCE_TIME DurationOf(std::int64_t frames) const;
    std::int64_t FramesIn(REFERENCE_TIME duration) const;

private:
    void PushSilence(std::size_t frames);
    void DropFront(std::size_t frames);
    void SetOrigin(std::int64_t frame, REFERENCE_TIME time);
    std::int64_t EndFrame() const { return headFrame_ + static_cast<std::int64_t>(QueuedFrames()); }

    const int rate_;
    const int frameBytes_;
    std::vector<std::uint8_t> data_;  // queued sound from readOffset_
    std::size_t readOffset_ = 0;
    std::int64_t headFrame_ = 0;
    bool hasOrigin_ = false;
    std::int64_t originFrame_ = 0;
    REFERENCE_TIME originTime_ = 0;
};

}  // namespace velvica::player::graph
