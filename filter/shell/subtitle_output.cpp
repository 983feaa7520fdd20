// CSubtitleOutput: the subtitle pin's frames, decoded from the subtitle queue at their time.

#include "filter/shell/subtitle_output.h"

#include <cstring>
#include <optional>
#include <utility>

#include "platform/sync/sleep.h"

namespace velvica {
namespace {

// Each FillFrame call produces one picture: the decoder's page or a blank. It copies the timing
// state under lock_, judges the queue's head against the video time line under consumerLock_, and
// passes a due packet to DecodeDue. DecodeDue decodes through DecodeAndCopy and stores the time
// shown and the duration, from which later calls tell whether the page has expired. CurrentOrBlank
// serves the calls that take no packet. The first video PTS must be set before a packet can be
// placed in time.
static_assert(CSubtitleOutput::kFrameBytes == dvbsub::kPictureBytes,
              "a subtitle frame is the decoder's whole picture");

constexpr std::uint64_t kPtsWrap = std::uint64_t{1} << 33;

void FillBlank(std::uint8_t* frame) {
    std::memset(frame, 0, CSubtitleOutput::kFrameBytes);
}

}  // namespace

// With firstVideoPts 90000 and pts 180000, the 90000 ticks give 10,000,000 units, or 1 s. With one
// wrap, pts 0 and firstVideoPts 2^33 - 90000 give the same. A PTS before the first video PTS gives
// a negative time.
REFERENCE_TIME SubtitlePresentationTime(std::uint64_t wraps, std::uint64_t pts,
                                        std::uint64_t firstVideoPts) noexcept {
    // Unsigned arithmetic wraps where signed would overflow; the result is the signed tick
    // count times 1000, truncated towards zero by the signed division.
    const std::uint64_t ticks = wraps * kPtsWrap + pts - firstVideoPts;
    return static_cast<REFERENCE_TIME>(ticks * 1000) / 9;
}

REFERENCE_TIME SubtitleDisplayDuration(std::uint8_t pageTimeOut) noexcept {
    // A time-out of 3 gives 30,000,000 units; 6 or more gives 50,000,000. Zero gives a duration of
    // 0, so the page has expired at the first later time.
    if (pageTimeOut <= 5)
        return static_cast<REFERENCE_TIME>(pageTimeOut) * kUnitsPerSecond;
    return CSubtitleOutput::kMaxDuration;
}

CSubtitleOutput::CSubtitleOutput() : sleep_([](std::uint32_t ms) { Sleep(ms); }) {}

void CSubtitleOutput::SetPageIds(std::uint16_t composition, std::uint16_t ancillary) {
    AutoLock hold(lock_);
    compositionPageId_ = composition;
    ancillaryPageId_ = ancillary;
}

std::uint16_t CSubtitleOutput::CompositionPageId() const {
    AutoLock hold(lock_);
    return compositionPageId_;
}

std::uint16_t CSubtitleOutput::AncillaryPageId() const {
    AutoLock hold(lock_);
    return ancillaryPageId_;
}

void CSubtitleOutput::SetFirstVideoPts(std::uint64_t pts) {
    AutoLock hold(lock_);
    firstVideoPts_ = pts;
}

std::uint64_t CSubtitleOutput::FirstVideoPts() const {
    AutoLock hold(lock_);
    return firstVideoPts_;
}

void CSubtitleOutput::AddWrap() {
    AutoLock hold(lock_);
    ++wraps_;
}

std::uint64_t CSubtitleOutput::WrapCount() const {
    AutoLock hold(lock_);
    return wraps_;
}

void CSubtitleOutput::SetPictureAspect(std::int32_t x, std::int32_t y) {
    AutoLock hold(lock_);
    aspectX_ = x;
    aspectY_ = y;
}

std::int32_t CSubtitleOutput::PictureAspectX() const {
    AutoLock hold(lock_);
    return aspectX_;
}

std::int32_t CSubtitleOutput::PictureAspectY() const {
    AutoLock hold(lock_);
    return aspectY_;
}

REFERENCE_TIME CSubtitleOutput::ShownAt() const {
    AutoLock hold(lock_);
    return shownAt_;
}

REFERENCE_TIME CSubtitleOutput::Duration() const {
    AutoLock hold(lock_);
    return duration_;
}

bool CSubtitleOutput::PageShown() const {
    AutoLock hold(lock_);
    return pageShown_;
}

std::uint64_t CSubtitleOutput::LastDecodedPts() const {
    AutoLock hold(lock_);
    return lastDecodedPts_;
}

REFERENCE_TIME CSubtitleOutput::LastDeliveryTime() const {
    AutoLock hold(lock_);
    return lastDeliveryTime_;
}

bool CSubtitleOutput::IsPageClear() const {
    AutoLock hold(decoderLock_);
    return decoder_.IsBitmapClear();
}

void CSubtitleOutput::SetSleep(std::function<void(std::uint32_t)> sleep) {
    AutoLock hold(lock_);
    sleep_ = std::move(sleep);
}

// Waits for a decode in progress, so the copy never mixes two states of the page.
void CSubtitleOutput::CopyPage(std::uint8_t* to) const {
    AutoLock hold(decoderLock_);
    std::memcpy(to, decoder_.Picture(), kFrameBytes);
}

int CSubtitleOutput::Decode(const PesFrame& frame, std::uint8_t& pageTimeOut) {
    return DecodeAndCopy(frame, nullptr, pageTimeOut);
}

int CSubtitleOutput::DecodeAndCopy(const PesFrame& frame, std::uint8_t* to,
                                   std::uint8_t& pageTimeOut) {
    std::uint16_t composition = 0;
    std::uint16_t ancillary = 0;
    {
        // The ids are copied out first because lock_ and decoderLock_ are never held together.
        AutoLock hold(lock_);
        composition = compositionPageId_;
        ancillary = ancillaryPageId_;
    }
    // A negative size counts as an empty payload.
    const std::size_t length = frame.size > 0 ? static_cast<std::size_t>(frame.size) : 0;
    AutoLock hold(decoderLock_);
    const std::uint8_t* picture = nullptr;
    const int result =
        decoder_.DecodeSegments(frame.data, length, composition, ancillary, picture, pageTimeOut);
    // Copied under the same hold as the decode, so the other consumer cannot change the page in
    // between. The page is copied even when its display set is still incomplete.
    if (to != nullptr)
        std::memcpy(to, decoder_.Picture(), kFrameBytes);
    return result;
}

CSubtitleOutput::Filled CSubtitleOutput::CurrentOrBlank(bool expired, std::uint8_t* frame) {
    if (!expired) {
        CopyPage(frame);
        return Filled::kPage;
    }
    bool clear = false;
    {
        // Testing and resetting the flag in one hold makes the first call after expiry clear the
        // page; later ones only fill the blank.
        AutoLock hold(lock_);
        clear = pageShown_;
        pageShown_ = false;
    }
    if (clear) {
        AutoLock hold(decoderLock_);
        decoder_.ClearBitmap();
    }
    FillBlank(frame);
    return Filled::kBlank;
}

CSubtitleOutput::Filled CSubtitleOutput::FillFrame(REFERENCE_TIME now, bool queueWasEmpty,
                                                   CSampleQueue& queue, std::uint8_t* frame) {
    std::uint64_t firstVideoPts = kUnknownPts;
    std::uint64_t wraps = 0;
    REFERENCE_TIME duration = 0;
    bool expired = false;
    {
        AutoLock hold(lock_);
        firstVideoPts = firstVideoPts_;
        wraps = wraps_;
        duration = duration_;
        // A shownAt_ of 0 means no page has been shown, and nothing expires. A page shown at
        // 20,000,000 for 50,000,000 units is still delivered at 70,000,000 and has expired one
        // unit later.
        expired = shownAt_ != 0 && now - shownAt_ > duration_;
    }

    if (queueWasEmpty)
        return CurrentOrBlank(expired, frame);
    if (firstVideoPts == kUnknownPts) {
        // Nothing can be placed in time yet; the queued packets wait.
        FillBlank(frame);
        return Filled::kBlank;
    }

    enum class Verdict { kKeep, kDrop, kDecode };
    Verdict verdict = Verdict::kKeep;
    PesFramePtr taken;
    {
        AutoLock consume(consumerLock_);
        const std::optional<CSampleQueue::Head> head = queue.Peek();
        if (head) {
            // For t = 30,000,000, the packet is kept at now = 28,000,000 and decoded from
            // 29,000,000. It is dropped once now passes t by more than `duration`, which is still
            // the previous page's. A packet over 10 s ahead is dropped too, so it cannot block the
            // queue.
            const REFERENCE_TIME t = SubtitlePresentationTime(wraps, head->pts, firstVideoPts);
            if (t - kLeadTime > now)
                verdict = t - now > kLookAhead ? Verdict::kDrop : Verdict::kKeep;
            else
                verdict = now - t > duration ? Verdict::kDrop : Verdict::kDecode;
            // Only memory-bound trimming can change the head meanwhile; the frame then taken
            // is treated like the one judged.
            if (verdict != Verdict::kKeep)
                taken = queue.Pop();
        }
    }
    if (!taken) {
        // Kept, or the decoding thread took the head first.
        return CurrentOrBlank(expired, frame);
    }
    // One packet is dropped per call. The page and its state stay as they were, so an unexpired
    // page can return on the next call.
    if (verdict == Verdict::kDrop) {
        FillBlank(frame);
        return Filled::kBlank;
    }
    return DecodeDue(std::move(taken), now, queue, frame);
}

CSubtitleOutput::Filled CSubtitleOutput::DecodeDue(PesFramePtr first, REFERENCE_TIME now,
                                                   CSampleQueue& queue, std::uint8_t* frame) {
    std::function<void(std::uint32_t)> sleep;
    {
        AutoLock hold(lock_);
        pageShown_ = true;
        // Expiry counts from this delivery, not from the packet's PTS.
        shownAt_ = now;
        lastDecodedPts_ = first->pts;
        // A copy is called later, so lock_ is not held while sleeping.
        sleep = sleep_;
    }

    PesFramePtr current = std::move(first);
    std::uint8_t pageTimeOut = 0;
    // Twelve decodes have at most eleven pauses between them, 220 ms in all.
    for (int decoded = 1;; ++decoded) {
        // Each pass overwrites the frame, so whichever exit is taken, it holds the page as of the
        // last decode.
        const int result = DecodeAndCopy(*current, frame, pageTimeOut);
        current.reset();
        // The packets after the first one continue its display set: no time check.
        if (result == dvbsub::CDvbSubDecoder::kDisplaySetComplete ||
            decoded >= kMaxChainedDecodes || queue.Count() == 0) {
            break;
        }
        sleep(kChainSleepMs);
        {
            AutoLock consume(consumerLock_);
            current = queue.Pop();
        }
        if (!current)
            break;  // the decoding thread took it during the pause
    }

    AutoLock hold(lock_);
    // The time-out comes from the last decode of the chain. Until here duration_ keeps the
    // previous page's value.
    duration_ = SubtitleDisplayDuration(pageTimeOut);
    lastDeliveryTime_ = now;
    return Filled::kPage;
}

}  // namespace velvica
