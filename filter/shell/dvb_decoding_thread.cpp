// DvbDecodingLoop and TakeSubtitleFrame: subtitle pages decoded on time for the player.

#include "filter/shell/dvb_decoding_thread.h"

#include <optional>
#include <utility>

#include "filter/shell/udp_multicast.h"
#include "platform/sync/waitable.h"

namespace velvica {
namespace {

// Decodes queued subtitle packets when they fall due and hands finished pages to the player. Run
// polls TryStart until there is a base time, then each Step reads the clock and lets StepAt either
// age the page on show or decode one packet. The state byte links the two sides: StepAt marks a
// page new, TakeSubtitleFrame copies it and marks it current, and ExpireTakenPage clears it. All
// these changes happen under the filter lock, so a copy cannot overlap a decode made here.
constexpr auto kStateNone = static_cast<std::uint8_t>(kSubtitleFrameNone);
constexpr auto kStateNew = static_cast<std::uint8_t>(kSubtitleFrameNew);
constexpr auto kStateCurrent = static_cast<std::uint8_t>(kSubtitleFrameCurrent);

}  // namespace

DvbDecodingLoop::DvbDecodingLoop(CriticalSection& filterLock, std::uint8_t& state,
                                 CSampleQueue& queue, CSubtitleOutput& output, Event& stop,
                                 StreamTimeFn streamTime)
    : filterLock_(filterLock),
      state_(state),
      queue_(queue),
      output_(output),
      stop_(stop),
      streamTime_(std::move(streamTime)) {}

void DvbDecodingLoop::Run() {
    while (!TryStart()) {
        if (stop_.Wait(kFirstPtsPollMs) == WAIT_OBJECT_0)
            return;
    }
    while (stop_.Wait(0) != WAIT_OBJECT_0) {
        Step();
        if (stop_.Wait(kStepMs) == WAIT_OBJECT_0)
            return;
    }
}

bool DvbDecodingLoop::TryStart() {
    const std::uint64_t firstVideoPts = output_.FirstVideoPts();
    if (firstVideoPts == CSubtitleOutput::kUnknownPts)
        return false;
    base_ = firstVideoPts;
    shownAt_ = 0;
    duration_ = 0;
    return true;
}

void DvbDecodingLoop::Step() {
    REFERENCE_TIME now = 0;
    if (streamTime_ && SUCCEEDED(streamTime_(now)))
        now_ = now;
    StepAt(now_);
}

void DvbDecodingLoop::ExpireTakenPage(REFERENCE_TIME now) {
    // Only a taken page expires; a new one waits however late the player is. With shownAt_
    // 50000000 and duration_ 30000000, the page is still current at 80000000 and gone at 80000001.
    if (state_ == kStateCurrent && shownAt_ + duration_ < now)
        state_ = kStateNone;
}

void DvbDecodingLoop::StepAt(REFERENCE_TIME now) {
    now_ = now;
    if (queue_.Count() == 0) {
        AutoLock hold(filterLock_);
        ExpireTakenPage(now);
        return;
    }

    AutoLock hold(filterLock_);
    PesFramePtr frame;
    REFERENCE_TIME t = 0;
    {
        AutoLock consume(output_.ConsumerLock());
        // The count was read before any lock was held, so the queue may be empty by now; Peek then
        // gives no head and the step only ages the page.
        const std::optional<CSampleQueue::Head> head = queue_.Peek();
        if (head) {
            const std::uint64_t wraps = output_.WrapCount();
            t = SubtitlePresentationTime(wraps, head->pts, base_);
            // The comparison is strict: a packet whose time equals `now` waits for a later step.
            if (now > t)
                frame = queue_.Pop();
            // Memory-bound trimming may have dropped the head meanwhile.
            if (frame && frame->sequence != head->sequence)
                t = SubtitlePresentationTime(wraps, frame->pts, base_);
        }
    }
    if (!frame) {
        // Not due yet (it stays queued, and the packets behind it wait), or the pin took it.
        ExpireTakenPage(now);
        return;
    }

    std::uint8_t pageTimeOut = 0;
    const int result = output_.Decode(*frame, pageTimeOut);
    frame.reset();
    if (result == dvbsub::CDvbSubDecoder::kDisplaySetComplete)
        state_ = kStateNew;
    duration_ = SubtitleDisplayDuration(pageTimeOut);
    shownAt_ = t;
}

HRESULT TakeSubtitleFrame(CriticalSection& filterLock, std::uint8_t& state,
                          const CSubtitleOutput& output, std::uint8_t* buffer) {
    AutoLock hold(filterLock);
    // The state is saved before it changes, so the call that copies a page returns new, not
    // current.
    const std::uint8_t found = state;
    if (found == kStateNew) {
        if (buffer == nullptr)
            return E_POINTER;
        output.CopyPage(buffer);
        state = kStateCurrent;
    }
    return found;
}

}  // namespace velvica
