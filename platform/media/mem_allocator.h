#pragma once
// CMemAllocator: a pool of equal buffers in one block of memory, handed out as samples. The
// two pins of a connection agree on the buffer count, size, alignment and prefix
// (SetProperties) while the filters are stopped; Commit allocates the memory, GetBuffer hands
// out a free sample (waiting while all are in use), and the sample's last Release brings it
// back. Decommit stops the handing out and wakes every waiting GetBuffer; the memory goes as
// soon as every sample is back.
//
//     ComPtr<IMemAllocator> allocator;
//     CMemAllocator::Create(allocator);
//     ALLOCATOR_PROPERTIES request{4, 65536, 16, 0}, actual;
//     allocator->SetProperties(&request, &actual);
//     allocator->Commit();
//
// Every sample that is out holds a reference on the allocator, so the pool lives until the
// last sample is back. Any thread may call any method.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_sample.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

class CMemAllocator final : public ComObject<IMemAllocator> {
public:
    // A new allocator without properties; E_OUTOFMEMORY when it cannot be made.
    static HRESULT Create(ComPtr<IMemAllocator>& allocator);

    // At least one buffer of at least one byte; the alignment a power of two (the data of
    // every buffer starts on it) and the size rounded up so that prefix plus size is a
    // multiple of it. E_INVALIDARG for a size below 1 or a negative prefix,
    // VFW_E_BUFFERS_OUTSTANDING while samples of the last commit are still out.
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request,
                          ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    // E_OUTOFMEMORY when the buffers cannot be allocated. Committing again while the memory
    // of a Decommit is still in use takes that memory back into service.
    HRESULT Commit() override;
    HRESULT Decommit() override;
    // `flags` is reserved (0). The most recently returned buffer is handed out first.
    HRESULT GetBuffer(IMediaSample** sample, std::uint32_t flags) override;
    // E_INVALIDARG for a sample that is not one of this pool's samples out.
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

private:
    CMemAllocator();
    ~CMemAllocator() override;

    // With lock_ held.
    HRESULT AllocateLocked();
    void FreeLocked();
    bool AllBackLocked() const { return free_.size() == samples_.size(); }

    std::mutex lock_;
    std::condition_variable sampleBack_;  // a sample came back, or Decommit
    ALLOCATOR_PROPERTIES properties_{};
    bool propertiesSet_ = false;
    bool committed_ = false;
    // Decommitted while samples were out: the memory goes with the last of them.
    bool freePending_ = false;
    std::unique_ptr<std::uint8_t[]> memory_;
    std::vector<std::unique_ptr<CMediaSample>> samples_;
    std::vector<bool> out_;            // per sample: handed out and not yet back
    std::vector<CMediaSample*> free_;  // capacity for all samples, so returns never allocate
};

}  // namespace velvica
