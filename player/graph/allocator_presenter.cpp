/*
 * Serves the video renderer as surface allocator and presenter. AdviseNotify has to supply the
 * notify object before InitializeDevice, which has it allocate the surfaces; GetSurface then gives
 * them out by index, and PresentImage passes the planes of a finished one to the display. lock_
 * guards the sizes and the surface list, while progress is published in the shared DisplayState:
 * videoPresenting with each PresentImage, presenterActive once the display has accepted a frame.
 */
#include "player/graph/allocator_presenter.h"

#include <algorithm>
#include <new>

#include "platform/debug/debug_output.h"
#include "platform/media/media_guids.h"
#include "player/display/display.h"
#include "player/graph/playback_graph.h"

namespace velvica::player::graph {
namespace {

// I420 and IYUV name the same layout. For an unknown format the output is left unchanged.
bool ToPixelFormat(std::uint32_t format, display::VideoPixelFormat& pixelFormat) {
    if (format == MakeFourCc("I420") || format == MakeFourCc("IYUV")) {
        pixelFormat = display::VideoPixelFormat::kI420;
    } else if (format == MakeFourCc("NV12")) {
        pixelFormat = display::VideoPixelFormat::kNv12;
    } else if (format == kSurfaceArgb) {
        pixelFormat = display::VideoPixelFormat::kArgb;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Gives 1024 for 720, 1024 for 1024 and 1 for 0. The second condition stops at the highest bit,
// because one more shift would make the value 0 and the loop endless.
std::uint32_t NextPowerOfTwo(std::uint32_t value) {
    std::uint32_t power = 1;
    while (power < value && power < 0x80000000u) {
        power <<= 1;
    }
    return power;
}

// With a null display the object is still handed out alongside E_FAIL, so callers must judge by
// the result and not by the pointer.
HRESULT CAllocator::Create(PlayerState& state, display::Display* display, bool powerOfTwo,
                           CPlaybackGraph* graph, ComPtr<CAllocator>* allocator) {
    if (allocator == nullptr) {
        return E_POINTER;
    }
    allocator->Reset();
    CAllocator* created = new (std::nothrow) CAllocator(state, display, powerOfTwo, graph);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *allocator = ComPtr<CAllocator>(created);
    // The device everything is presented on: without one the presenter is of no use.
    return display != nullptr ? S_OK : E_FAIL;
}

CAllocator::CAllocator(PlayerState& state, display::Display* display, bool powerOfTwo,
                       CPlaybackGraph* graph)
    : state_(state), display_(display), powerOfTwo_(powerOfTwo), graph_(graph) {}

CAllocator::~CAllocator() {
    DeleteSurfaces();
}

HRESULT CAllocator::InitializeDevice(std::uintptr_t /*userId*/, VMR9AllocationInfo* info,
                                     std::uint32_t* buffers) {
    std::uint32_t fitHeight = 0;
    {
        AutoLock lock(lock_);
        textureWidth_ = 1;
        textureHeight_ = 1;
        if (buffers == nullptr || info == nullptr) {
            return E_POINTER;
        }
        if (!notify_) {
            return E_FAIL;
        }
        if (*buffers == 0) {
            return E_INVALIDARG;
        }
        videoWidth_ = info->dwWidth;
        videoHeight_ = info->dwHeight;
        if (powerOfTwo_) {
            // Clearing the lowest bit makes the size even: 853 x 481 becomes 852 x 480, and the
            // texture height is then 512.
            videoWidth_ -= videoWidth_ & 1u;
            videoHeight_ -= videoHeight_ & 1u;
            textureWidth_ = NextPowerOfTwo(static_cast<std::uint32_t>(info->szNativeSize.cx));
            textureHeight_ = NextPowerOfTwo(videoHeight_);
            info->dwWidth = textureWidth_;
            info->dwHeight = textureHeight_;
        }
        // Copied to a local so that it can be used after the lock is released.
        fitHeight = videoHeight_;
    }
    // The subtitle stream's placement goes through the renderer's mixer, so it is not done
    // while this presenter's lock is held.
    if (graph_ != nullptr) {
        graph_->FitSubtitleRect(fitHeight);
    }

    AutoLock lock(lock_);
    info->dwFlags |= VMR9AllocFlag_TextureSurface;
    // The vector holds plain pointers, so the old references must be released before assign
    // overwrites them.
    DeleteSurfaces();
    const std::uint32_t requested = *buffers;
    // Null entries let the later release loops skip the slots that the helper did not fill.
    surfaces_.assign(requested, nullptr);
    HRESULT hr = notify_->AllocateSurfaceHelper(info, buffers, surfaces_.data());
    if (FAILED(hr) && (info->dwFlags & VMR9AllocFlag_3DRenderTarget) == 0) {
        // Second attempt, with offscreen surfaces in place of textures. DeleteSurfaces nulls the
        // entries but keeps the vector's length, so there is still room for the full request, and
        // the buffer count is put back in case the first call changed it.
        DeleteSurfaces();
        *buffers = requested;
        info->dwFlags &= ~VMR9AllocFlag_TextureSurface;
        info->dwFlags |= VMR9AllocFlag_OffscreenSurface;
        hr = notify_->AllocateSurfaceHelper(info, buffers, surfaces_.data());
    }
    // The helper may hand out fewer surfaces than asked for, never more than there is room for.
    if (SUCCEEDED(hr) && *buffers < requested) {
        // If 5 were requested and 3 granted, slots 3 and 4 are released where filled and the list
        // shrinks to 3, which makes GetSurface refuse those indexes.
        for (std::size_t i = *buffers; i < surfaces_.size(); ++i) {
            if (surfaces_[i] != nullptr) {
                surfaces_[i]->Release();
            }
        }
        surfaces_.resize(*buffers);
    }
    return hr;
}

HRESULT CAllocator::TerminateDevice(std::uintptr_t /*userId*/) {
    DeleteSurfaces();
    return S_OK;
}

// The caller receives a reference of its own and must release it.
HRESULT CAllocator::GetSurface(std::uintptr_t /*userId*/, std::uint32_t index,
                               std::uint32_t /*flags*/, IVideoSurface** surface) {
    if (surface == nullptr) {
        return E_POINTER;
    }
    *surface = nullptr;
    AutoLock lock(lock_);
    // After TerminateDevice the slots still exist but are null, so the range check alone is not
    // enough.
    if (index >= surfaces_.size() || surfaces_[index] == nullptr) {
        return E_FAIL;
    }
    *surface = surfaces_[index];
    (*surface)->AddRef();
    return S_OK;
}

HRESULT CAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    AutoLock lock(lock_);
    notify_ = ComPtr<IVMRSurfaceAllocatorNotify9>(notify);
    // A null notify object detaches the renderer and counts as success.
    if (!notify_) {
        return S_OK;
    }
    return notify_->SetD3DDevice(display_, 0);
}

HRESULT CAllocator::StartPresenting(std::uintptr_t /*userId*/) {
    AutoLock lock(lock_);
    OutputDebugStringA("CAllocator::StartPresenting\n");
    return display_ != nullptr ? S_OK : E_FAIL;
}

HRESULT CAllocator::StopPresenting(std::uintptr_t /*userId*/) {
    AutoLock lock(lock_);
    state_.WithDisplay([](DisplayState& d) {
        d.presenterActive = false;
        d.videoPresenting = false;
    });
    return S_OK;
}

HRESULT CAllocator::PresentImage(std::uintptr_t /*userId*/, VMR9PresentationInfo* info) {
    AutoLock lock(lock_);
    // Set before the image is examined, so it is true even if PresentFrame then fails.
    state_.WithDisplay([](DisplayState& d) { d.videoPresenting = true; });
    return PresentFrame(info);
}

// Reads the video size without locking, so the caller has to hold lock_, as PresentImage does.
HRESULT CAllocator::PresentFrame(VMR9PresentationInfo* info) {
    if (info == nullptr || info->lpSurf == nullptr) {
        return E_POINTER;
    }
    const auto width = static_cast<std::int32_t>(videoWidth_);
    const auto height = static_cast<std::int32_t>(videoHeight_);
    // Published ahead of the checks below, so the size is known even when this frame cannot be
    // shown.
    state_.WithDisplay([&](DisplayState& d) {
        d.videoRect = Rect{0, 0, width, height};
        d.videoPixelWidth = width;
        d.videoPixelHeight = height;
    });
    if (display_ == nullptr) {
        return E_FAIL;
    }

    IVideoSurface::Desc desc;
    IVideoSurface::Planes planes;
    HRESULT hr = info->lpSurf->GetDesc(&desc);
    if (SUCCEEDED(hr)) {
        hr = info->lpSurf->GetPlanes(&planes);
    }
    if (FAILED(hr)) {
        return hr;
    }
    display::VideoFrameView frame;
    if (!ToPixelFormat(desc.format, frame.format)) {
        return E_FAIL;
    }
    // The picture is the top-left video-sized part of the surface (surfaces may have been
    // enlarged to powers of two).
    frame.width = std::min(desc.width, width);
    frame.height = std::min(desc.height, height);
    // The pitches remain those of the whole surface, so showing 720 x 480 of a 1024 x 512 surface
    // needs no copy; the rest is just not read.
    for (std::size_t i = 0; i < frame.planes.size(); ++i) {
        frame.planes[i] = planes.data[i];
        frame.pitches[i] = planes.pitch[i];
    }
    // Hands the picture over; the display's frame-ready callback has the frame composed on the
    // display's thread.
    if (!display_->SubmitVideoFrame(frame)) {
        return E_FAIL;
    }
    state_.WithDisplay([](DisplayState& d) { d.presenterActive = true; });
    return S_OK;
}

// InitializeDevice calls this with lock_ already held, so the lock must let the same thread enter
// twice. Each slot is nulled after its release, so TerminateDevice followed by the destructor
// releases nothing twice.
void CAllocator::DeleteSurfaces() {
    AutoLock lock(lock_);
    if (display_ != nullptr) {
        display_->ReleaseVideoTexture();
    }
    for (IVideoSurface*& surface : surfaces_) {
        if (surface != nullptr) {
            surface->Release();
            surface = nullptr;
        }
    }
}

std::uint32_t CAllocator::VideoWidth() {
    AutoLock lock(lock_);
    return videoWidth_;
}

std::uint32_t CAllocator::VideoHeight() {
    AutoLock lock(lock_);
    return videoHeight_;
}

// After InitializeDevice this is 1 unless powerOfTwo_ is set.
std::uint32_t CAllocator::TextureWidth() {
    AutoLock lock(lock_);
    return textureWidth_;
}

std::uint32_t CAllocator::TextureHeight() {
    AutoLock lock(lock_);
    return textureHeight_;
}

// Counts slots, including those that DeleteSurfaces has emptied.
std::size_t CAllocator::SurfaceCount() {
    AutoLock lock(lock_);
    return surfaces_.size();
}

}  // namespace velvica::player::graph
