// CVideoRenderer: receiving pictures on the video input (deinterlacing them when needed)
// into the presentation queue, the end of the stream, flushing, and pacing the overlays.

#include <algorithm>
#include <chrono>

#include "player/graph/renderers/video_renderer.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace velvica::player::graph {

namespace {

// Pictures the queue holds before Receive waits.
constexpr std::size_t kQueuedPictures = 3;
// The duration assumed for pictures that tell none.
constexpr REFERENCE_TIME kDefaultFrameDuration = 40 * kUnitsPerMillisecond;

}  // namespace

void CVideoRenderer::VideoConnected(const CMediaType& type) {
    VideoPictureFormat format;
    if (!ParseVideoPictureFormat(type, format))
        return;
    {
        // receiveLock_ guards the format and the deinterlacer. It is let go before EnsureDevice,
        // which calls out to the presenter.
        std::lock_guard receive(receiveLock_);
        format_ = format;
        formatKnown_ = true;
    }
    frameDuration_.store(format.frameDuration);
    // The presenter learns the video's size now; a failure is tried again with the first
    // picture.
    EnsureDevice(format);
}

void CVideoRenderer::VideoDisconnected() {
    TerminateDevice();
    std::lock_guard receive(receiveLock_);
    formatKnown_ = false;
    format_ = VideoPictureFormat{};
    deinterlacer_.Close();
}

// Stopping is tested before flushing, so a stopped renderer answers with an error, while a flush
// gives S_FALSE, the usual sign to upstream to send no more for now.
HRESULT CVideoRenderer::AbortCode() const {
    if (stopping_ || IsStopped())
        return VFW_E_WRONG_STATE;
    if (videoPin_.IsFlushing())
        return S_FALSE;
    return S_OK;
}

bool CVideoRenderer::QueueHasPicture() const {
    // End markers do not count: one alone in the queue must not keep out the still for a pause.
    return std::any_of(queue_.begin(), queue_.end(),
                       [](const PendingPicture& entry) { return !entry.endOfStream; });
}

bool CVideoRenderer::CanQueuePicture() const {
    // Paused, one picture is enough for the still, so the next Receive is held until the graph
    // runs or flushes. Otherwise the limit is the length of the queue.
    if (State() == State_Paused)
        return !shownSinceReset_ && !QueueHasPicture();
    return queue_.size() < kQueuedPictures;
}

HRESULT CVideoRenderer::Enqueue(PendingPicture picture) {
    std::unique_lock queue(lock_);
    // This wait is what slows the decoder to the pace of presentation. It also ends on a stop or
    // flush, so AbortCode is asked again below before anything is queued.
    changed_.wait(queue, [this] { return AbortCode() != S_OK || CanQueuePicture(); });
    const HRESULT abort = AbortCode();
    if (abort != S_OK)
        return abort;
    queue_.push_back(std::move(picture));
    changed_.notify_all();
    return S_OK;
}

// Call with receiveLock_ held, and before format_ is replaced: AppendDeinterlaced stamps the
// pictures with format_, and these belong to the old one.
void CVideoRenderer::DrainDeinterlacer(std::vector<PendingPicture>& out) {
    if (!deinterlacer_.IsOpen())
        return;
    std::vector<DeinterlacedPicture> pictures;
    deinterlacer_.Drain(pictures);
    const REFERENCE_TIME duration =
        (format_.frameDuration > 0 ? format_.frameDuration : kDefaultFrameDuration);
    AppendDeinterlaced(pictures, duration, out);
}

void CVideoRenderer::AppendDeinterlaced(std::vector<DeinterlacedPicture>& pictures,
                                        REFERENCE_TIME duration, std::vector<PendingPicture>& out) {
    // Splits a frame's time among its outputs: 400000 units with two outputs per frame give 200000
    // each. The inner max avoids a division by zero, the outer one a duration of zero.
    const REFERENCE_TIME each =
        std::max<REFERENCE_TIME>(duration / std::max(deinterlacer_.OutputsPerFrame(), 1), 1);
    for (DeinterlacedPicture& picture : pictures) {
        PendingPicture entry;
        AVFrame* frame = picture.frame.get();
        for (int plane = 0; plane < 3; ++plane) {
            entry.planes[static_cast<std::size_t>(plane)] = frame->data[plane];
            entry.pitches[static_cast<std::size_t>(plane)] = frame->linesize[plane];
        }
        // The plane pointers taken above stay valid because the entry now owns the frame they
        // point into.
        entry.frame = std::move(picture.frame);
        entry.format = format_;
        // The fields are already separated, so the entry no longer counts as interlaced.
        entry.format.interlaceFlags = 0;
        entry.start = picture.start;
        entry.duration = each;
        out.push_back(std::move(entry));
    }
}

HRESULT CVideoRenderer::ReceiveVideo(IMediaSample* sample) {
    const HRESULT state = videoPin_.StreamingState();
    if (state != S_OK)
        return state;
    if (sample == nullptr)
        return E_POINTER;

    std::vector<PendingPicture> ready;
    {
        // Covers the format and deinterlacer work only. The pictures are gathered in ready and
        // queued after the lock is released.
        std::lock_guard receive(receiveLock_);
        CMediaType changed;
        if (sample->GetMediaType(&changed) == S_OK) {
            VideoPictureFormat format;
            if (!ParseVideoPictureFormat(changed, format))
                return VFW_E_TYPE_NOT_ACCEPTED;
            // Pictures still inside the deinterlacer come out first, with the format they were
            // made in.
            DrainDeinterlacer(ready);
            format_ = format;
            formatKnown_ = true;
            frameDuration_.store(format.frameDuration);
            videoPin_.SetCurrentType(changed);
        }
        // Preroll pictures lead up to the start and are not for showing.
        if (sample->IsPreroll() == S_OK)
            return S_OK;
        std::uint8_t* data = nullptr;
        if (!formatKnown_ || FAILED(sample->GetPointer(&data)) || data == nullptr ||
            sample->GetActualDataLength() < 0 ||
            static_cast<std::size_t>(sample->GetActualDataLength()) < format_.PictureBytes()) {
            // Not a whole picture: it is not shown.
            std::lock_guard queue(lock_);
            // Here lock_ is taken while receiveLock_ is held; code that needs both must keep this
            // order or risk a deadlock.
            ++dropped_;
            return S_OK;
        }

        PendingPicture picture;
        picture.format = format_;
        const std::int32_t width = format_.width;
        const std::int32_t chromaWidth = (width + 1) / 2;
        // The planes follow each other without gaps. At 720x576, U starts at byte 414720 and V at
        // 518400, and the picture ends at 622080.
        const std::size_t lumaBytes = static_cast<std::size_t>(width) * format_.height;
        const std::size_t chromaBytes =
            static_cast<std::size_t>(chromaWidth) * ((format_.height + 1) / 2);
        picture.planes = {data, data + lumaBytes, data + lumaBytes + chromaBytes};
        picture.pitches = {width, chromaWidth, chromaWidth};
        REFERENCE_TIME start = 0, stop = 0;
        // A sample may have a start but no stop time, which is a success other than S_OK. The
        // start is then used, while the duration comes from the format or the default.
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (SUCCEEDED(timed))
            picture.start = start;
        REFERENCE_TIME duration = timed == S_OK && stop > start ? stop - start : 0;
        if (duration <= 0)
            duration = format_.frameDuration > 0 ? format_.frameDuration : kDefaultFrameDuration;
        picture.duration = duration;

        // Empties the deinterlacer so that fields from both sides of the gap are not combined.
        if (sample->IsDiscontinuity() == S_OK)
            DrainDeinterlacer(ready);

        bool deinterlaced = false;
        if (format_.Interlaced()) {
            const GUID wanted = ModeToTry();
            if (wanted != GUID_NULL) {
                if (!deinterlacer_.IsOpen() || deinterlacer_.Mode() != wanted ||
                    deinterlacer_.Width() != width || deinterlacer_.Height() != format_.height ||
                    deinterlacer_.TopFieldFirst() != format_.TopFieldFirst()) {
                    // Brings out what the old settings still hold, so those pictures stay ahead of
                    // the new ones.
                    DrainDeinterlacer(ready);
                    // The mode wanted, then with NextBest the others in their order.
                    std::uint32_t prefs = DeinterlacePref9_NextBest;
                    GetDeinterlacePrefs(&prefs);
                    bool opened =
                        deinterlacer_.Open(wanted, width, format_.height, format_.TopFieldFirst());
                    for (const DeinterlaceModeInfo& other : DeinterlaceModes()) {
                        if (opened || prefs != DeinterlacePref9_NextBest)
                            break;
                        if (other.mode != wanted)
                            opened = deinterlacer_.Open(other.mode, width, format_.height,
                                                        format_.TopFieldFirst());
                    }
                }
                if (deinterlacer_.IsOpen()) {
                    std::vector<DeinterlacedPicture> pictures;
                    const std::uint8_t* const planes[3] = {picture.planes[0], picture.planes[1],
                                                           picture.planes[2]};
                    const std::int32_t pitches[3] = {picture.pitches[0], picture.pitches[1],
                                                     picture.pitches[2]};
                    // The result of Push, not the number of pictures it gave, decides whether the
                    // woven picture must be queued itself.
                    deinterlaced = deinterlacer_.Push(planes, pitches, picture.start, pictures);
                    AppendDeinterlaced(pictures, duration, ready);
                }
            }
        }
        if (!deinterlaced) {
            // Earlier pictures still in the deinterlacer must go ahead of this one.
            DrainDeinterlacer(ready);
            // The planes point into the sample's own buffer, so the entry has to hold the sample
            // until it has been presented.
            picture.sample = ComPtr<IMediaSample>(sample);
            ready.push_back(std::move(picture));
        }
    }

    // Enqueue can wait for as long as a pause lasts, so it is called without receiveLock_, which
    // flushing and disconnecting need. When it is refused, the remaining pictures are let go.
    for (PendingPicture& picture : ready) {
        const HRESULT hr = Enqueue(std::move(picture));
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT CVideoRenderer::VideoEndOfStream() {
    if (videoPin_.StreamingState() != S_OK)
        return S_OK;
    std::vector<PendingPicture> ready;
    {
        std::lock_guard receive(receiveLock_);
        DrainDeinterlacer(ready);
    }
    PendingPicture end;
    end.endOfStream = true;
    ready.push_back(std::move(end));
    {
        // The last pictures and the end go in whatever the queue holds, so the end is never
        // held back.
        std::lock_guard queue(lock_);
        // Tested under the same lock that VideoBeginFlush clears the queue with. The end is either
        // queued before the clearing and removed by it, or sees the flush here and is not queued.
        if (AbortCode() != S_OK)
            return S_OK;
        for (PendingPicture& picture : ready)
            queue_.push_back(std::move(picture));
        endOfStream_ = true;
    }
    changed_.notify_all();
    return S_OK;
}

void CVideoRenderer::VideoBeginFlush() {
    {
        std::lock_guard queue(lock_);
        queue_.clear();
        // Lets a paused renderer take a new still after the flush, as after a seek.
        shownSinceReset_ = false;
        endOfStream_ = false;
    }
    // Waiters are woken before receiveLock_ is asked for, and lock_ is free by then, so the two
    // are never held together here.
    changed_.notify_all();
    std::lock_guard receive(receiveLock_);
    // Closed without draining, because pictures from before the flush must not be shown.
    deinterlacer_.Close();
}

// The empty locked block matters: a waiter that has tested its condition but is not yet asleep
// still holds lock_. Passing through the lock first makes sure that the notification reaches it.
void CVideoRenderer::WakeWaiters() {
    { std::lock_guard queue(lock_); }
    changed_.notify_all();
}

void CVideoRenderer::PaceOverlay(const COverlayInputPin& pin) {
    REFERENCE_TIME frame = frameDuration_.load();
    if (frame <= 0)
        frame = kDefaultFrameDuration;
    // Keeps odd frame durations from making the wait useless or too long: 400000 units stay 40 ms,
    // while 20000 are raised to 10 ms.
    frame =
        std::clamp<REFERENCE_TIME>(frame, 10 * kUnitsPerMillisecond, 100 * kUnitsPerMillisecond);
    std::unique_lock queue(lock_);
    // The condition names only stop and flush, so the frequent notifications about the queue do
    // not cut the wait short.
    changed_.wait_for(queue, std::chrono::microseconds(frame / 10),
                      [&] { return stopping_ || IsStopped() || pin.IsFlushing(); });
}

}  // namespace velvica::player::graph
