// CVideoRenderer: construction, pins, state changes, configuration and the presenter's
// notify interface.

#include "player/graph/renderers/video_renderer.h"

#include <chrono>
#include <new>

#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/video_surface.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace velvica::player::graph {

CVideoRenderer::CVideoRenderer() : CBaseFilter(CLSID_VideoMixingRenderer9), videoPin_(*this) {}

// Stop() joins the presenting thread, and it must: destroying a std::thread that is still joinable
// ends the process. Only then are the presenter and the converter let go. sws_freeContext accepts
// null, so a converter that was never made needs no check.
CVideoRenderer::~CVideoRenderer() {
    Stop();
    AutoLock hold(StateLock());
    ReleaseAllocator();
    sws_freeContext(argbConverter_);
}

int CVideoRenderer::GetPinCount() {
    return static_cast<int>(streams_.load(std::memory_order_acquire));
}

// Overlay pin n sits at overlayPins_[n - 1], as pin 0 is the video pin and a member of its own.
// With 4 streams, pin 3 is overlayPins_[2] and pin 4 gives null.
CBasePin* CVideoRenderer::GetPin(int n) {
    if (n == 0)
        return &videoPin_;
    if (n < 0 || n >= GetPinCount())
        return nullptr;
    return overlayPins_[static_cast<std::size_t>(n - 1)].get();
}

// --- state ---

HRESULT CVideoRenderer::Stop() {
    AutoLock hold(StateLock());
    {
        // stopping_ goes up before the base class stops and before the join, so that waits on
        // changed_ can end. Without it the join below could wait for a thread that nothing wakes.
        // The join happens with the state lock held, so the presenting thread must not wait for
        // that lock.
        std::lock_guard queue(lock_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    const HRESULT hr = CBaseFilter::Stop();
    JoinPresentingThread();
    // StopPresenting comes after the join, so no picture can be handed over behind it, and only
    // when presenting_ says that presenting had begun.
    if (presenting_) {
        presenter_->StopPresenting(userId_);
        presenting_ = false;
    }
    {
        std::lock_guard receive(receiveLock_);
        deinterlacer_.Close();
    }
    {
        // The queue is emptied a second time for whatever came in since the first. Lowering
        // stopping_ lets the next Pause queue pictures again, so this must stay after the join.
        std::lock_guard queue(lock_);
        queue_.clear();
        stopping_ = false;
        shownSinceReset_ = false;
        endOfStream_ = false;
    }
    changed_.notify_all();
    return hr;
}

HRESULT CVideoRenderer::Pause() {
    AutoLock hold(StateLock());
    // Read before the base class changes the state. A pause from running keeps the thread and the
    // picture already shown; only one from stopped starts afresh and must wait for a new still.
    const bool fromStopped = State() == State_Stopped;
    if (fromStopped) {
        std::lock_guard queue(lock_);
        shownSinceReset_ = false;
        endOfStream_ = false;
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && fromStopped && videoPin_.IsConnected())
        StartPresentingThread();
    { std::lock_guard queue(lock_); }
    // The empty lock block before this closes a gap: a waiter tests the state under lock_, but the
    // state changes without it. Passing through lock_ means such a waiter has either seen the new
    // state or is already asleep, so this wake-up reaches it.
    changed_.notify_all();
    return hr;
}

HRESULT CVideoRenderer::Run(REFERENCE_TIME start) {
    AutoLock hold(StateLock());
    const HRESULT hr = CBaseFilter::Run(start);
    { std::lock_guard queue(lock_); }
    changed_.notify_all();
    return hr;
}

HRESULT CVideoRenderer::GetState(std::uint32_t timeoutMs, FILTER_STATE* state) {
    if (state == nullptr)
        return E_POINTER;
    std::unique_lock queue(lock_);
    // The state lock is not taken here, so Run or Stop can go ahead while a caller waits. A
    // timeout of 0 only asks; 0xFFFFFFFF is a plain count of milliseconds here, about 49.7 days.
    if (Intermediate() && timeoutMs > 0) {
        changed_.wait_for(queue, std::chrono::milliseconds(timeoutMs),
                          [this] { return !Intermediate(); });
    }
    *state = State();
    return Intermediate() ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

// Call with lock_ held. The end of the stream counts as settled, since a stream that ended without
// a picture would otherwise keep GetState waiting; so does stopping_, which frees waiters during
// Stop.
bool CVideoRenderer::Intermediate() const {
    return State() == State_Paused && videoPin_.IsConnected() && !shownSinceReset_ &&
           !endOfStream_ && !stopping_;
}

HRESULT CVideoRenderer::JoinFilterGraph(IUnknown* graph, const char* name) {
    AutoLock hold(StateLock());
    // Both steps come before the base class forgets the graph. Stop takes the state lock again, so
    // that lock must allow nested holds by one thread.
    if (graph == nullptr) {
        Stop();
        ReleaseAllocator();
    }
    return CBaseFilter::JoinFilterGraph(graph, name);
}

void CVideoRenderer::StartPresentingThread() {
    // Assigning to a std::thread that is still joinable ends the process, so an earlier thread is
    // joined first.
    JoinPresentingThread();
    presentingThread_ = std::thread([this] { PresentLoop(); });
}

void CVideoRenderer::JoinPresentingThread() {
    if (presentingThread_.joinable())
        presentingThread_.join();
}

// --- IVMRFilterConfig9 ---

HRESULT CVideoRenderer::SetNumberOfStreams(std::uint32_t streams) {
    if (streams < 1 || streams > kMaxVideoStreams)
        return E_INVALIDARG;
    AutoLock hold(StateLock());
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        if (GetPin(i)->IsConnected())
            return VFW_E_WRONG_STATE;
    }
    try {
        // Pins are made once and kept: a lower count merely hides the upper ones, and a later
        // higher count finds them again. If memory runs out, the count stays as it was.
        for (std::uint32_t i = 1; i < streams; ++i) {
            if (!overlayPins_[i - 1])
                overlayPins_[i - 1] =
                    std::make_unique<COverlayInputPin>(*this, static_cast<int>(i));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Stored after the pins exist. The release pairs with the acquire in GetPinCount, so a thread
    // that sees the new count also sees the pins behind it.
    streams_.store(streams, std::memory_order_release);
    return S_OK;
}

HRESULT CVideoRenderer::GetNumberOfStreams(std::uint32_t* streams) {
    if (streams == nullptr)
        return E_POINTER;
    *streams = streams_.load(std::memory_order_acquire);
    return S_OK;
}

HRESULT CVideoRenderer::SetRenderingMode(std::uint32_t mode) {
    switch (mode) {
        case VMR9Mode_Renderless:
            return S_OK;
        case VMR9Mode_Windowed:
        case VMR9Mode_Windowless:
            return E_NOTIMPL;
        default:
            return E_INVALIDARG;
    }
}

HRESULT CVideoRenderer::GetRenderingMode(std::uint32_t* mode) {
    if (mode == nullptr)
        return E_POINTER;
    *mode = VMR9Mode_Renderless;
    return S_OK;
}

// --- IVMRSurfaceAllocatorNotify9 ---

HRESULT CVideoRenderer::AdviseSurfaceAllocator(std::uintptr_t userId,
                                               IVMRSurfaceAllocator9* allocator) {
    AutoLock hold(StateLock());
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // The presenter is asked for before the old allocator is released, so a refused allocator
    // leaves the current one in place. A null allocator skips the query and clears both pointers.
    ComPtr<IVMRImagePresenter9> presenter;
    if (allocator != nullptr) {
        const HRESULT hr = allocator->QueryInterface(IID_IVMRImagePresenter9, presenter.PutVoid());
        if (FAILED(hr) || !presenter)
            return E_NOINTERFACE;
    }
    ReleaseAllocator();
    allocator_ = ComPtr<IVMRSurfaceAllocator9>(allocator);
    presenter_ = std::move(presenter);
    userId_ = userId;
    return S_OK;
}

void CVideoRenderer::ReleaseAllocator() {
    // The device is ended while the allocator is still referenced; after the next two lines there
    // would be nobody left to tell.
    TerminateDevice();
    allocator_ = nullptr;
    presenter_ = nullptr;
}

HRESULT CVideoRenderer::SetD3DDevice(void* device, std::intptr_t monitor) {
    std::lock_guard hold(settingsLock_);
    device_ = device;
    monitor_ = monitor;
    return S_OK;
}

HRESULT CVideoRenderer::ChangeD3DDevice(void* device, std::intptr_t monitor) {
    {
        // Both values are in place before deviceChanged_ is raised, so whoever sees the flag finds
        // the new device. SetD3DDevice stores the same values without raising it.
        std::lock_guard hold(settingsLock_);
        device_ = device;
        monitor_ = monitor;
    }
    // The surfaces are made again before the next picture.
    deviceChanged_.store(true);
    return S_OK;
}

HRESULT CVideoRenderer::AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                              IVideoSurface** surfaces) {
    if (info == nullptr || buffers == nullptr || surfaces == nullptr)
        return E_POINTER;
    if (*buffers == 0 || *buffers > 64)
        return E_INVALIDARG;
    if (info->dwWidth < 1 || info->dwHeight < 1 || info->dwWidth > kMaxSurfaceSide ||
        info->dwHeight > kMaxSurfaceSide)
        return E_INVALIDARG;
    if (info->Format != kSurfaceI420 && info->Format != kSurfaceArgb)
        return E_INVALIDARG;
    for (std::uint32_t i = 0; i < *buffers; ++i) {
        ComPtr<IVideoSurface> surface;
        const HRESULT hr =
            CVideoSurface::Create(info->Format, static_cast<std::int32_t>(info->dwWidth),
                                  static_cast<std::int32_t>(info->dwHeight), surface);
        // All or nothing: if the third surface fails, the first two are released and their entries
        // set to null, so the caller has nothing to free.
        if (FAILED(hr)) {
            for (std::uint32_t j = 0; j < i; ++j) {
                surfaces[j]->Release();
                surfaces[j] = nullptr;
            }
            return hr;
        }
        // Detach passes the reference on to the caller, who must release each surface.
        surfaces[i] = surface.Detach();
    }
    return S_OK;
}

HRESULT CVideoRenderer::NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    // The class name is needed: an unqualified call would come back to this method without end.
    return CFilterCore::NotifyEvent(code, param1, param2);
}

}  // namespace velvica::player::graph
