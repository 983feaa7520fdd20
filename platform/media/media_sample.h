#pragma once
// CMediaSample: one buffer of an allocator's pool as an IMediaSample: the memory (owned by the
// allocator), the length of the data in it, start and stop time, the sync point, preroll and
// discontinuity flags, and a media type that changed with it.
//
// Its reference count does not destroy it: when the last reference goes, the sample hands
// itself back to its allocator (ReleaseBuffer), which gives it out again. The allocator keeps
// itself alive while any of its samples is out, so a sample never outlives it in use.
//
// A sample belongs to one thread at a time (the one holding it, which may pass it on through
// Receive); only the reference count is shared between threads.

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/com/hresult.h"
#include "platform/media/media_time.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

class CMediaSample final : public IMediaSample {
public:
    // A sample of `allocator`, without memory until the allocator gives it some.
    explicit CMediaSample(IMemAllocator& allocator);
    ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown. The last Release hands the sample back to its allocator.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // IMediaSample.
    HRESULT GetPointer(std::uint8_t** buffer) override;
    std::int32_t GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(bool sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(bool preroll) override;
    std::int32_t GetActualDataLength() override;
    HRESULT SetActualDataLength(std::int32_t length) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(bool discontinuity) override;

    // For the allocator, while the sample is in its pool.
    // The memory the sample hands out (null: none).
    void SetBuffer(std::uint8_t* buffer, std::int32_t size);
    // Makes the sample fresh for its next holder: one reference, no times, no flags, no
    // media type, and the whole buffer as its data.
    void PrepareForUse();

private:
    IMemAllocator& allocator_;
    std::atomic<std::uint32_t> refs_{0};
    std::uint8_t* buffer_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t actual_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool startValid_ = false;
    bool stopValid_ = false;
    bool syncPoint_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    std::optional<CMediaType> type_;
};

}  // namespace velvica
