/*
 * Install takes the notify interface from the renderer and the image interface from the presenter,
 * then makes the renderer call the recorder. From then on each call goes on to the same presenter
 * through one of two pointers: allocator_ for surfaces and device, presenter_ for starting,
 * stopping and showing pictures. PresentImage also appends to starts_ on the caller's thread, and
 * lock_ lets a test read the list meanwhile.
 */
#include "tests/playback_network/presentation_recorder.h"

namespace velvica::testing {

using player::graph::IVideoSurface;
using player::graph::IVMRImagePresenter9;
using player::graph::IVMRSurfaceAllocator9;
using player::graph::IVMRSurfaceAllocatorNotify9;
using player::graph::VMR9AllocationInfo;
using player::graph::VMR9PresentationInfo;

ComPtr<PresentationRecorder> PresentationRecorder::Install(IBaseFilter* renderer,
                                                           std::uintptr_t userId,
                                                           IVMRSurfaceAllocator9* presenter) {
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    ComPtr<IVMRImagePresenter9> image;
    // A null argument or an interface that is not there ends in an empty pointer before the
    // renderer is changed.
    if (renderer == nullptr || presenter == nullptr ||
        FAILED(ComPtr<IBaseFilter>(renderer).As(&notify)) ||
        FAILED(ComPtr<IVMRSurfaceAllocator9>(presenter).As(&image)))
        return {};
    ComPtr<PresentationRecorder> recorder(
        new PresentationRecorder(ComPtr<IVMRSurfaceAllocator9>(presenter), std::move(image)));
    if (FAILED(notify->AdviseSurfaceAllocator(userId, recorder.Get())))
        return {};
    return recorder;
}

PresentationRecorder::PresentationRecorder(ComPtr<IVMRSurfaceAllocator9> allocator,
                                           ComPtr<IVMRImagePresenter9> presenter)
    : allocator_(std::move(allocator)), presenter_(std::move(presenter)) {}

std::vector<REFERENCE_TIME> PresentationRecorder::StartTimes() const {
    // The copy is made under the lock, so the caller's list does not change as further pictures
    // arrive.
    std::lock_guard hold(lock_);
    return starts_;
}

HRESULT PresentationRecorder::InitializeDevice(std::uintptr_t userId, VMR9AllocationInfo* info,
                                               std::uint32_t* buffers) {
    return allocator_->InitializeDevice(userId, info, buffers);
}

HRESULT PresentationRecorder::TerminateDevice(std::uintptr_t userId) {
    return allocator_->TerminateDevice(userId);
}

HRESULT PresentationRecorder::GetSurface(std::uintptr_t userId, std::uint32_t index,
                                         std::uint32_t flags, IVideoSurface** surface) {
    return allocator_->GetSurface(userId, index, flags, surface);
}

HRESULT PresentationRecorder::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    return allocator_->AdviseNotify(notify);
}

HRESULT PresentationRecorder::StartPresenting(std::uintptr_t userId) {
    return presenter_->StartPresenting(userId);
}

HRESULT PresentationRecorder::StopPresenting(std::uintptr_t userId) {
    return presenter_->StopPresenting(userId);
}

HRESULT PresentationRecorder::PresentImage(std::uintptr_t userId, VMR9PresentationInfo* info) {
    // The time is noted before the presenter answers, so a picture it then rejects is in the list
    // too. The lock ends with this block and is not held while the presenter works. A null info is
    // passed on without an entry.
    if (info != nullptr) {
        std::lock_guard hold(lock_);
        starts_.push_back(info->rtStart);
    }
    return presenter_->PresentImage(userId, info);
}

}  // namespace velvica::testing
