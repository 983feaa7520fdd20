#pragma once
// PresentationRecorder: stands between the video renderer and the player's presenter and
// notes the stream time of every picture handed over, passing every call on unchanged.
// Install it on a stopped renderer with Install, which advises the renderer of the recorder
// in place of the presenter it already has.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "player/graph/vmr_interfaces.h"

namespace velvica::testing {

class PresentationRecorder final
    : public ComObject<player::graph::IVMRSurfaceAllocator9, player::graph::IVMRImagePresenter9> {
public:
    // Puts a recorder in front of `presenter` on `renderer`; null when the renderer refuses.
    static ComPtr<PresentationRecorder> Install(IBaseFilter* renderer, std::uintptr_t userId,
                                                player::graph::IVMRSurfaceAllocator9* presenter);

    // The start times of the pictures presented so far, in order.
    std::vector<REFERENCE_TIME> StartTimes() const;

    HRESULT InitializeDevice(std::uintptr_t userId, player::graph::VMR9AllocationInfo* info,
                             std::uint32_t* buffers) override;
    HRESULT TerminateDevice(std::uintptr_t userId) override;
    HRESULT GetSurface(std::uintptr_t userId, std::uint32_t index, std::uint32_t flags,
                       player::graph::IVideoSurface** surface) override;
    HRESULT AdviseNotify(player::graph::IVMRSurfaceAllocatorNotify9* notify) override;
    HRESULT StartPresenting(std::uintptr_t userId) override;
    HRESULT StopPresenting(std::uintptr_t userId) override;
    HRESULT PresentImage(std::uintptr_t userId, player::graph::VMR9PresentationInfo* info) override;

private:
    PresentationRecorder(ComPtr<player::graph::IVMRSurfaceAllocator9> allocator,
                         ComPtr<player::graph::IVMRImagePresenter9> presenter);
    ~PresentationRecorder() override = default;

    ComPtr<player::graph::IVMRSurfaceAllocator9> allocator_;
    ComPtr<player::graph::IVMRImagePresenter9> presenter_;
    mutable std::mutex lock_;
    std::vector<REFERENCE_TIME> starts_;
};

}  // namespace velvica::testing
