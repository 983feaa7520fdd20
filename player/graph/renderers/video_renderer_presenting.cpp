// CVideoRenderer: the presenting thread, which shows each queued picture at its time, and
// the presenter's surfaces it writes the pictures into.

#include <algorithm>
#include <chrono>

#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/video_renderer.h"
#include "player/graph/renderers/video_surface.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace velvica::player::graph {

namespace {

// Surfaces asked of the presenter.
constexpr std::uint32_t kSurfaceBuffers = 3;
// The longest single wait for a picture's time, so that a clock that jumps is followed.
constexpr REFERENCE_TIME kLongestWait = 50 * kUnitsPerMillisecond;

}  // namespace

// Holds lock_ except while it waits, presents or sends an event. Since the state and the queue can
// change whenever the lock is free, each of those steps leads back to the top, where everything is
// tested again.
void CVideoRenderer::PresentLoop() {
    std::unique_lock queue(lock_);
    for (;;) {
        if (stopping_ || IsStopped())
            return;
        if (queue_.empty()) {
            changed_.wait(queue);
            continue;
        }
        const FILTER_STATE state = State();
        if (state == State_Paused) {
            // Paused: only the first picture, at once, as a still.
            if (shownSinceReset_ || queue_.front().endOfStream) {
                // An end marker stays in the queue while paused, so completion is reported only
                // once the graph runs.
                changed_.wait(queue);
                continue;
            }
            PendingPicture still = std::move(queue_.front());
            queue_.pop_front();
            // Taken: the stream is held from now on, even while it is being presented.
            shownSinceReset_ = true;
            // Presenting can take long, so it is done without the lock; Receive and a flush can
            // then use the queue meanwhile.
            queue.unlock();
            const bool shown = Present(still);
            // Lets go of the sample before the lock is taken, as a held sample may keep a buffer
            // from the decoder.
            still = PendingPicture{};
            queue.lock();
            if (shown)
                ++presented_;
            else
                ++dropped_;
            changed_.notify_all();
            continue;
        }
        if (state != State_Running) {
            changed_.wait(queue);
            continue;
        }

        if (queue_.front().endOfStream) {
            queue_.pop_front();
            // The event is sent without the lock, so that code reacting to it is not blocked by
            // lock_.
            queue.unlock();
            NotifyEvent(EC_COMPLETE, 0, 0);
            queue.lock();
            continue;
        }
        REFERENCE_TIME now = 0;
        const std::optional<REFERENCE_TIME> start = queue_.front().start;
        // False for a picture without a start time or when there is no stream time. Such a picture
        // is shown at once and leaves no offset.
        const bool timed = start.has_value() && StreamTime(now) == S_OK;
        if (timed && now < *start) {
            const REFERENCE_TIME wait = std::min(*start - now, kLongestWait);
            // Turns 100 ns units into microseconds, rounded up, since a rest of 1 to 9 units would
            // otherwise be a wait of zero and a busy loop. With 800000 units to go, the wait is
            // cut to 500000, or 50000 microseconds, and the remaining 300000 are worked out afresh
            // on the next pass.
            changed_.wait_for(queue, std::chrono::microseconds((wait + 9) / 10));
            continue;
        }
        // Skipped only when it is late by more than its own duration and a newer picture can take
        // its place. With start 1000000, duration 400000 and now 1500000 it is 500000 late, and is
        // dropped if the next one starts at 1500000 or before. Without a successor it is shown
        // however late it is.
        if (timed && now - *start > queue_.front().duration && NextPictureDue(now)) {
            queue_.pop_front();
            ++dropped_;
            changed_.notify_all();
            continue;
        }
        PendingPicture picture = std::move(queue_.front());
        queue_.pop_front();
        // Set before presenting, so that a pause coming in meanwhile keeps this picture and does
        // not take another as its still.
        shownSinceReset_ = true;
        changed_.notify_all();
        queue.unlock();
        const bool shown = Present(picture);
        // The sample goes back to the decoder before the lock is taken again.
        picture = PendingPicture{};
        queue.lock();
        if (shown) {
            ++presented_;
            // Uses the stream time read before Present, so the time spent on composing is not part
            // of the offset. The limit keeps the list from growing without end.
            if (timed && offsets_.size() < IVideoRendererDiagnostics::kMaxRecordedOffsets)
                offsets_.push_back(now - *start);
        } else {
            ++dropped_;
        }
        changed_.notify_all();
    }
}

// Call with lock_ held. A picture without a start time counts as due, but an end marker does not,
// so the last picture is never dropped in favour of the end.
bool CVideoRenderer::NextPictureDue(REFERENCE_TIME now) const {
    if (queue_.size() < 2)
        return false;
    const PendingPicture& next = queue_[1];
    return !next.endOfStream && (!next.start || *next.start <= now);
}

bool CVideoRenderer::EnsureDevice(const VideoPictureFormat& format) {
    if (!allocator_)
        return false;
    // Read and cleared in one step before the surfaces are set up, so a change reported during
    // InitializeDevice is still seen by the next picture.
    const bool changed = deviceChanged_.exchange(false);
    if (deviceReady_ && !changed && deviceFormat_.SameSurfaces(format))
        return true;
    VMR9AllocationInfo info;
    info.dwFlags = VMR9AllocFlag_TextureSurface;
    info.dwWidth = static_cast<std::uint32_t>(format.width);
    info.dwHeight = static_cast<std::uint32_t>(format.height);
    info.Format = kSurfaceI420;
    info.MinBuffers = kSurfaceBuffers;
    info.szAspectRatio = format.aspect;
    info.szNativeSize = SIZE{format.width, format.height};
    // Goes in as the number wanted and comes back as the number granted. Zero must count as
    // failure, because Present divides by it to choose a surface.
    std::uint32_t buffers = kSurfaceBuffers;
    const HRESULT hr = allocator_->InitializeDevice(userId_, &info, &buffers);
    if (FAILED(hr) || buffers == 0) {
        deviceReady_ = false;
        return false;
    }
    deviceReady_ = true;
    surfaceCount_ = buffers;
    nextSurface_ = 0;
    deviceFormat_ = format;
    return true;
}

void CVideoRenderer::TerminateDevice() {
    // The presenter is told only if its device was set up, so a second call in a row does not
    // reach it.
    if (deviceReady_ && allocator_)
        allocator_->TerminateDevice(userId_);
    deviceReady_ = false;
    surfaceCount_ = 0;
}

// Returns false when the picture never got as far as PresentImage; PresentLoop then counts it as
// dropped.
bool CVideoRenderer::Present(const PendingPicture& picture) {
    if (!EnsureDevice(picture.format))
        return false;
    ComPtr<IVideoSurface> surface;
    // Goes round the granted surfaces: with three of them the indexes run 0, 1, 2, 0.
    const std::uint32_t index = nextSurface_++ % surfaceCount_;
    if (FAILED(allocator_->GetSurface(userId_, index, 0, surface.Put())) || !surface)
        return false;
    IVideoSurface::Desc desc;
    IVideoSurface::Planes planes;
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->GetPlanes(&planes)))
        return false;
    // The picture goes into the top left of a surface that may be larger (or, cut to even
    // sizes, a little smaller).
    const std::int32_t width = std::min(picture.format.width, desc.width);
    const std::int32_t height = std::min(picture.format.height, desc.height);
    if (width < 1 || height < 1)
        return false;

    if (desc.format == kSurfaceI420 && planes.count == 3) {
        ComposeInto(picture, planes, width, height);
    } else if (desc.format == kSurfaceArgb && planes.count == 1) {
        // Mixed in I420 first, then converted.
        IVideoSurface::Desc scratchDesc;
        // The scratch surface is kept from picture to picture and made anew only when the size
        // differs.
        if (!scratch_ || FAILED(scratch_->GetDesc(&scratchDesc)) || scratchDesc.width != width ||
            scratchDesc.height != height) {
            if (FAILED(CVideoSurface::Create(kSurfaceI420, width, height, scratch_)))
                return false;
        }
        IVideoSurface::Planes mixed;
        scratch_->GetPlanes(&mixed);
        ComposeInto(picture, mixed, width, height);
        // sws_getCachedContext hands back the same context if the parameters match, else frees it
        // and makes another, so the result must replace the old pointer. BGRA is the byte order of
        // ARGB32 in little-endian memory.
        argbConverter_ =
            sws_getCachedContext(argbConverter_, width, height, AV_PIX_FMT_YUV420P, width, height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (argbConverter_ == nullptr)
            return false;
        const std::uint8_t* const from[4] = {mixed.data[0], mixed.data[1], mixed.data[2], nullptr};
        const int fromPitch[4] = {mixed.pitch[0], mixed.pitch[1], mixed.pitch[2], 0};
        std::uint8_t* const to[4] = {planes.data[0], nullptr, nullptr, nullptr};
        const int toPitch[4] = {planes.pitch[0], 0, 0, 0};
        sws_scale(argbConverter_, from, fromPitch, 0, height, to, toPitch);
    } else {
        return false;
    }

    VMR9PresentationInfo info;
    info.lpSurf = surface.Get();
    info.rtStart = picture.start.value_or(0);
    info.rtEnd = info.rtStart + picture.duration;
    info.szAspectRatio = picture.format.aspect;
    // Limits the presenter to the part written above; the rest of a larger surface holds nothing
    // of this picture.
    info.rcSrc = RECT{0, 0, width, height};
    info.rcDst = RECT{0, 0, width, height};
    // StartPresenting has to come before the first PresentImage, and the flag keeps it from being
    // repeated for every picture.
    if (!presenting_) {
        presenter_->StartPresenting(userId_);
        presenting_ = true;
    }
    presenter_->PresentImage(userId_, &info);
    return true;
}

void CVideoRenderer::ComposeInto(const PendingPicture& picture, const IVideoSurface::Planes& planes,
                                 std::int32_t width, std::int32_t height) {
    // Rounded up as in PictureBytes: a width of 5 has 3 chroma samples, and rounding down would
    // leave the last column unwritten.
    const std::int32_t chromaWidth = (width + 1) / 2;
    const std::int32_t chromaHeight = (height + 1) / 2;
    av_image_copy_plane(planes.data[0], planes.pitch[0], picture.planes[0], picture.pitches[0],
                        width, height);
    for (int plane = 1; plane < 3; ++plane) {
        const auto p = static_cast<std::size_t>(plane);
        av_image_copy_plane(planes.data[p], planes.pitch[p], picture.planes[p], picture.pitches[p],
                            chromaWidth, chromaHeight);
    }

    BlendScaling scaling = BlendScaling::Bilinear;
    std::array<VMR9NormalizedRect, kMaxVideoStreams> rects;
    {
        // The settings are copied so that the slow blending runs without settingsLock_.
        std::lock_guard hold(settingsLock_);
        rects = outputRects_;
        if ((mixingPrefs_ & MixerPref9_PointFiltering) != 0)
            scaling = BlendScaling::Point;
    }
    // Stream 0 is the video, so stream n uses overlayPins_[n - 1] but rects[n]. Blending in rising
    // order puts higher streams on top.
    const std::uint32_t streams = streams_.load(std::memory_order_acquire);
    for (std::uint32_t stream = 1; stream < streams; ++stream) {
        COverlayInputPin* pin = overlayPins_[stream - 1].get();
        if (pin != nullptr && pin->IsConnected())
            pin->Blender().BlendInto(planes, width, height, rects[stream], scaling);
    }
}

}  // namespace velvica::player::graph
