#pragma once
// DvbDecodingLoop: the body of the filter's DVB decoding thread, which decodes subtitle PES
// packets at their presentation time for a player that draws the subtitles itself, and
// TakeSubtitleFrame, the player's side of it (GetSubtitleFrame).
//
// The subtitle frame state, a byte of the filter guarded by the filter lock:
//   kSubtitleFrameNone (3): nothing to show (at first, or the page taken last has expired);
//   kSubtitleFrameNew (2): a newly decoded page waits to be taken;
//   kSubtitleFrameCurrent (1): the waiting page was taken and is still current.
//
// Each step decodes at most the head of the subtitle queue, once its presentation time has
// passed, so a backlog drains at one packet per step. Packets still ahead stay queued, and
// the ones behind them wait. The decoder and the page belong to CSubtitleOutput, which the
// subtitle pin shares; its consumer lock keeps the two consumers of the queue apart.
//
// Locks: the filter lock, then CSubtitleOutput::ConsumerLock, then the queue's lock, then the
// output's own locks (see subtitle_output.h). Nothing is held while waiting.

#include <cstdint>
#include <functional>

#include "filter/input/sample_queue.h"
#include "filter/shell/subtitle_output.h"
#include "platform/com/hresult.h"
#include "platform/media/media_time.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

namespace velvica {

class DvbDecodingLoop {
public:
    // The filter's stream time; fails when the filter has no clock.
    using StreamTimeFn = std::function<HRESULT(REFERENCE_TIME&)>;

    // Between two looks at the first video PTS while it is unknown.
    static constexpr std::uint32_t kFirstPtsPollMs = 500;
    // Between two steps.
    static constexpr std::uint32_t kStepMs = 100;

    // Every argument must outlive the loop. `state` is guarded by `filterLock`; `stop` is
    // the subtitle pin's stop event.
    DvbDecodingLoop(CriticalSection& filterLock, std::uint8_t& state, CSampleQueue& queue,
                    CSubtitleOutput& output, Event& stop, StreamTimeFn streamTime);
    DvbDecodingLoop(const DvbDecodingLoop&) = delete;
    DvbDecodingLoop& operator=(const DvbDecodingLoop&) = delete;

    // The thread body: waits for the first video PTS (polled every kFirstPtsPollMs), then
    // steps every kStepMs at the stream time, until `stop` is set. Both waits end early on
    // `stop`.
    void Run();

    // Start-up without waiting: true (and the loop is reset to shown-at 0, duration 0, with
    // the first video PTS as its base) when the first video PTS is known.
    bool TryStart();
    // One step at the filter's stream time; without a clock the previous time is kept.
    void Step();
    // One step at `now`. Only after TryStart succeeded.
    void StepAt(REFERENCE_TIME now);

    // The thread's times, for diagnostics and tests.
    std::uint64_t Base() const { return base_; }
    REFERENCE_TIME Now() const { return now_; }
    REFERENCE_TIME ShownAt() const { return shownAt_; }
    REFERENCE_TIME Duration() const { return duration_; }

private:
    // Filter lock held: a page taken by the player ends once its display time is over.
    void ExpireTakenPage(REFERENCE_TIME now);

    CriticalSection& filterLock_;
    std::uint8_t& state_;
    CSampleQueue& queue_;
    CSubtitleOutput& output_;
    Event& stop_;
    StreamTimeFn streamTime_;

    std::uint64_t base_ = CSubtitleOutput::kUnknownPts;
    REFERENCE_TIME now_ = 0;
    REFERENCE_TIME shownAt_ = 0;
    REFERENCE_TIME duration_ = 0;
};

// GetSubtitleFrame: under `filterLock`, when `state` is kSubtitleFrameNew, copies the page
// (CSubtitleOutput::kFrameBytes) into `buffer` and sets the state to kSubtitleFrameCurrent.
// Returns the state found. A null buffer gives E_POINTER and leaves a new page waiting.
HRESULT TakeSubtitleFrame(CriticalSection& filterLock, std::uint8_t& state,
                          const CSubtitleOutput& output, std::uint8_t* buffer);

}  // namespace velvica
