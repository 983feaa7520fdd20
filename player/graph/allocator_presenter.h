#pragma once
// CAllocator: the player's allocator-presenter for the video renderer in renderless mode. The
// renderer asks it for the surfaces it writes its pictures into (IVMRSurfaceAllocator9; the
// renderer's own helper does the allocation) and hands it every finished picture at its time
// (IVMRImagePresenter9). Each presented picture is handed to the display as its video frame,
// and the display is told that a frame is ready, so that the thread owning the drawing device
// composes and shows one. It also publishes the picture geometry for the composition and
// places the renderer's subtitle stream (through the graph) when surfaces are allocated.
//
// One object, two interfaces, one reference count (both interfaces' AddRef and Release are
// the same).
//
// How the drawing device's steps map onto the display layer:
// - The "device" the renderer is given (SetD3DDevice) is the Display, opaque to it. Its
//   capabilities come down to one fact, whether textures must have power-of-two sizes, which
//   the player tells the presenter when it creates it (SDL's renderers do not need it).
// - The video texture is the display's video frame slot: copying the presented surface into
//   it (a stretch onto the texture's level-0 surface) is Display::SubmitVideoFrame with the
//   picture part of the surface, and "draw and present one frame" is the display's
//   frame-ready callback, which makes the display's own thread compose the frame (SDL's
//   renderer may only be used from there). Releasing the video texture is
//   Display::ReleaseVideoTexture.
// - The slot has a lock of its own, so the hand-over needs neither the render mutex nor a
//   render target; there is no texture container to adopt, so surfaces of every kind are
//   presented the same way.
// - A lost device does not happen here: the display re-creates its device itself (resume from
//   suspend), and the presenter keeps handing frames over meanwhile.
// - The fallback from texture surfaces to offscreen surfaces when the first allocation fails
//   is kept (the flags change and the helper is asked once more); the private texture for YUV
//   formats is the display's own video texture, made when the first frame arrives.

#include <cstdint>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/sync/critical_section.h"
#include "player/graph/vmr_interfaces.h"
#include "player/shell/player_state.h"

namespace velvica::player {
namespace display {
class Display;
}  // namespace display

namespace graph {

class CPlaybackGraph;

// The smallest power of two not below `value` (1 for 0).
std::uint32_t NextPowerOfTwo(std::uint32_t value);

class CAllocator final : public ComObject<IVMRSurfaceAllocator9, IVMRImagePresenter9> {
public:
    // A presenter for `display` (may be null: then nothing can be presented and creation
    // fails with E_FAIL). `powerOfTwo`: the display needs power-of-two texture sizes. `graph`
    // (may be null) places the subtitle stream when surfaces are allocated.
    static HRESULT Create(PlayerState& state, display::Display* display, bool powerOfTwo,
                          CPlaybackGraph* graph, ComPtr<CAllocator>* allocator);

    // IVMRSurfaceAllocator9. InitializeDevice answers E_INVALIDARG for a request of zero
    // buffers.
    HRESULT InitializeDevice(std::uintptr_t userId, VMR9AllocationInfo* info,
                             std::uint32_t* buffers) override;
    HRESULT TerminateDevice(std::uintptr_t userId) override;
    HRESULT GetSurface(std::uintptr_t userId, std::uint32_t index, std::uint32_t flags,
                       IVideoSurface** surface) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    // IVMRImagePresenter9.
    HRESULT StartPresenting(std::uintptr_t userId) override;
    HRESULT StopPresenting(std::uintptr_t userId) override;
    HRESULT PresentImage(std::uintptr_t userId, VMR9PresentationInfo* info) override;

    // The allocated video and texture sizes (1 x 1 before the first allocation).
    std::uint32_t VideoWidth();
    std::uint32_t VideoHeight();
    std::uint32_t TextureWidth();
    std::uint32_t TextureHeight();
    std::size_t SurfaceCount();

private:
    CAllocator(PlayerState& state, display::Display* display, bool powerOfTwo,
               CPlaybackGraph* graph);
    ~CAllocator() override;

    HRESULT PresentFrame(VMR9PresentationInfo* info);
    // Releases the video texture and every surface; the array keeps its length.
    void DeleteSurfaces();

    CriticalSection lock_;
    PlayerState& state_;
    display::Display* display_;
    const bool powerOfTwo_;
    CPlaybackGraph* graph_;
    std::uint32_t videoWidth_ = 1;
    std::uint32_t videoHeight_ = 1;
    std::uint32_t textureWidth_ = 1;
    std::uint32_t textureHeight_ = 1;
    ComPtr<IVMRSurfaceAllocatorNotify9> notify_;
    std::vector<IVideoSurface*> surfaces_;  // each entry an owned reference, or null
};

}  // namespace graph
}  // namespace velvica::player
