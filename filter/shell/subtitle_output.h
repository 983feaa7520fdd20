#pragma once
// CSubtitleOutput: what the subtitle pin delivers. It owns the DVB segment decoder whose page
// is the subtitle picture, the page ids chosen by SetSubtitlePid, the picture aspect ratio,
// the first video PTS and the PTS wrap count that place subtitle PES packets on the video
// time line, and the state of the page shown last. FillFrame is the pin's sample logic: it
// takes the subtitle PES packets that are due from the subtitle queue, decodes them and
// fills one 768 x 576 ARGB frame, or the blank (transparent) frame.
//
// Two consumers take frames from the subtitle queue: the pin's streaming thread (FillFrame)
// and the DVB decoding thread. Each frame goes to whichever takes it first.
//
// Locks, in the order they may be taken: the filter lock, then ConsumerLock (held by a
// consumer from looking at the queue's head to taking it), then the queue's own lock, then
// the two locks of this object, which are leaves: one over the small fields, one over the
// decoder (every decode, clear and copy of the page). Neither leaf is held while sleeping or
// while calling into the queue.

#include <cstdint>
#include <functional>

#include "filter/dvbsub/dvb_sub_decoder.h"
#include "filter/input/pes_frame.h"
#include "filter/input/sample_queue.h"
#include "platform/media/media_time.h"
#include "platform/sync/critical_section.h"

namespace velvica {

// The presentation time, in 100-ns units on the video pin's time line, of a subtitle PES
// with this PTS: ((wraps x 2^33 + pts - firstVideoPts) x 1000) / 9, signed and truncating.
REFERENCE_TIME SubtitlePresentationTime(std::uint64_t wraps, std::uint64_t pts,
                                        std::uint64_t firstVideoPts) noexcept;

// The display time of a page with this page_time_out (seconds): at most 5 s.
REFERENCE_TIME SubtitleDisplayDuration(std::uint8_t pageTimeOut) noexcept;

class CSubtitleOutput {
public:
    static constexpr std::int32_t kFrameBytes = 1769472;  // 768 x 576 x 4
    static constexpr std::uint64_t kUnknownPts = ~std::uint64_t{0};

    // A PES is taken this long before its presentation time.
    static constexpr REFERENCE_TIME kLeadTime = 1000000;  // 100 ms
    // A PES further ahead than this is dropped.
    static constexpr REFERENCE_TIME kLookAhead = 100000000;  // 10 s
    // The longest display time of a page, and the display time before the first page.
    static constexpr REFERENCE_TIME kMaxDuration = 50000000;  // 5 s
    // Between the decodes of PES packets that continue one display set.
    static constexpr std::uint32_t kChainSleepMs = 20;
    // The most PES packets one FillFrame decodes.
    static constexpr int kMaxChainedDecodes = 12;

    CSubtitleOutput();
    CSubtitleOutput(const CSubtitleOutput&) = delete;
    CSubtitleOutput& operator=(const CSubtitleOutput&) = delete;

    void SetPageIds(std::uint16_t composition, std::uint16_t ancillary);
    std::uint16_t CompositionPageId() const;
    std::uint16_t AncillaryPageId() const;

    // Written by the demuxing thread and the video pin, read by both consumers.
    void SetFirstVideoPts(std::uint64_t pts);
    std::uint64_t FirstVideoPts() const;
    void AddWrap();
    std::uint64_t WrapCount() const;

    // The picture aspect ratio of the subtitle frames; 4:3 until set.
    void SetPictureAspect(std::int32_t x, std::int32_t y);
    std::int32_t PictureAspectX() const;
    std::int32_t PictureAspectY() const;

    // The pin's FillBuffer after GetPointer: `queueWasEmpty` is the one count read before it.
    // Fills `frame` (kFrameBytes) with the blank frame or the decoder's page and says which.
    // May sleep (kChainSleepMs between chained decodes).
    enum class Filled { kBlank, kPage };
    Filled FillFrame(REFERENCE_TIME now, bool queueWasEmpty, CSampleQueue& queue,
                     std::uint8_t* frame);

    // Copies the decoder's current page (kFrameBytes): GetSubtitleFrame.
    void CopyPage(std::uint8_t* to) const;

    // Decodes one subtitle PES payload into the page with the chosen page ids. Returns
    // CDvbSubDecoder's result (kDisplaySetComplete when it completed a display set) and gives
    // the page_time_out (seconds) the decoder holds after it.
    int Decode(const PesFrame& frame, std::uint8_t& pageTimeOut);

    // Held by a consumer of the subtitle queue from Peek to Pop, so that the other consumer
    // cannot take the head it looked at. Never held while sleeping.
    CriticalSection& ConsumerLock() { return consumerLock_; }

    // The delivery state, for diagnostics and tests.
    REFERENCE_TIME ShownAt() const;
    REFERENCE_TIME Duration() const;
    bool PageShown() const;
    std::uint64_t LastDecodedPts() const;
    REFERENCE_TIME LastDeliveryTime() const;
    // True when the page is fully transparent (nothing drawn since it was last cleared).
    bool IsPageClear() const;

    // Replaces the pause between chained decodes (tests count the pauses instead of waiting).
    void SetSleep(std::function<void(std::uint32_t)> sleep);

private:
    // The page if it has not expired (kPage); otherwise the page is cleared once and the
    // blank frame delivered.
    Filled CurrentOrBlank(bool expired, std::uint8_t* frame);
    // Decodes `first` and the packets after it that continue its display set.
    Filled DecodeDue(PesFramePtr first, REFERENCE_TIME now, CSampleQueue& queue,
                     std::uint8_t* frame);
    int DecodeAndCopy(const PesFrame& frame, std::uint8_t* to, std::uint8_t& pageTimeOut);

    CriticalSection consumerLock_;

    mutable CriticalSection decoderLock_;  // guards decoder_
    dvbsub::CDvbSubDecoder decoder_;

    mutable CriticalSection lock_;  // guards everything below
    std::uint16_t compositionPageId_ = 0;
    std::uint16_t ancillaryPageId_ = 0;
    std::int32_t aspectX_ = 4;
    std::int32_t aspectY_ = 3;
    std::uint64_t firstVideoPts_ = kUnknownPts;
    std::uint64_t wraps_ = 0;
    REFERENCE_TIME shownAt_ = 0;
    REFERENCE_TIME duration_ = kMaxDuration;
    bool pageShown_ = false;
    std::uint64_t lastDecodedPts_ = kUnknownPts;
    REFERENCE_TIME lastDeliveryTime_ = 0;
    std::function<void(std::uint32_t)> sleep_;
};

}  // namespace velvica
