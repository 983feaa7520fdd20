#pragma once
// VideoTimestamps: how the video output pin times its samples. It follows the picture format
// the frames report (and tells the graph about changes), fills in missing PTS values, unwraps
// and rebases the 33-bit PTS, learns the picture-unit duration of H.264 streams, and gives
// each frame its start and stop time, either from its PTS or by counting picture units.

#include <array>
#include <cstdint>
#include <mutex>

#include "filter/input/pes_frame.h"
#include "filter/shell/sample_stamp.h"

namespace velvica {

// What video stamping asks of the rest of the filter.
class VideoStampHost {
public:
    // A graph event (IMediaEventSink::Notify).
    virtual void PostEvent(std::int32_t code, std::intptr_t p1, std::intptr_t p2) = 0;
    // A new valid format for stream types 0x01, 0x02, 0x1B: the pin writes it into the
    // filter's video media type and, when connected, offers it downstream (QueryAccept,
    // answer ignored).
    virtual void OfferFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                             std::int32_t height) = 0;
    // Under the subtitle output's lock.
    virtual void SetSubtitleFirstVideoPts(std::uint64_t pts) = 0;
    virtual void AddSubtitleWrap() = 0;

protected:
    ~VideoStampHost() = default;
};

// One per video pin. Stamp is called only by the pin's streaming thread. SetFormat and
// CurrentFormat may be called from any thread: the format sits behind a lock, and a Stamp
// running while SetFormat replaces the format finishes with the format it started with
// without overwriting the new one.
class VideoTimestamps {
public:
    struct Format {
        std::int32_t aspect_x = 1, aspect_y = 1, width = 0, height = 0;
        std::uint8_t afd = 0;
        // The picture-unit duration: unit_num / unit_den in 100-ns units.
        std::int64_t unit_num = 200000, unit_den = 1;
    };

    // The chosen stream's format and picture-unit duration (SelectStreams). A unit duration
    // that is not a positive fraction stands for "unknown" and sets the default 200000 / 1.
    void SetFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                   std::int32_t height, std::int64_t unitNum, std::int64_t unitDen);
    Format CurrentFormat() const;

    // Stamps one frame; a frame without a PTS gets one written into `frame.pts`.
    // `streamType` is the selected video stream type; `timestampMode` 0 times samples by
    // counting picture units, any other value by their PTS.
    SampleStamp Stamp(PesFrame& frame, std::uint16_t streamType, std::int32_t timestampMode,
                      VideoStampHost& host);

    static constexpr std::size_t kHistorySize = 150;

private:
    // Steps of Stamp, in the order they run.
    void TrackFormat(const PesFrame& frame, std::uint16_t streamType, Format& format,
                     VideoStampHost& host) const;
    void FillMissingPts(PesFrame& frame, const Format& format) const;
    void MoveBaseToHistoryMinimum(VideoStampHost& host);
    // Counts a wrap or rebases on a jump; true when the frame belongs to the turn of the clock
    // before the last wrap.
    bool CheckWrapAndJump(std::uint64_t pts, VideoStampHost& host);
    static void UnitFromFirstStep(std::uint64_t step, Format& format);
    void UnitFromHistory(Format& format) const;

    mutable std::mutex formatLock_;
    Format format_;                       // guarded by formatLock_
    std::uint64_t formatGeneration_ = 0;  // guarded by formatLock_; bumped by SetFormat

    // Streaming-thread state.
    bool started_ = false;
    std::uint64_t base_ = 0;  // unwrapped ticks (wraps × 2^33 + PTS) that `offset_` stands for
    REFERENCE_TIME offset_ = 0;
    std::uint64_t lastPts_ = PesFrame::kUnknownPts;
    REFERENCE_TIME lastStart_ = 0;
    std::int32_t lastPictureCount_ = 0;
    std::uint64_t wraps_ = 0;
    std::int64_t unitTotal_ = 0;  // picture units since the base (frame-duration mode)
    std::array<std::uint64_t, kHistorySize> history_{};
    std::size_t historyCount_ = 0;
    bool historySorted_ = false;
    bool unitFromFirstStepDone_ = false;
    bool unitFromHistoryDone_ = false;
};

}  // namespace velvica
