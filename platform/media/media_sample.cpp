// CMediaSample: the buffer, times, flags and media type of one sample, and its hand-back to
// the allocator when the last reference goes.

#include "platform/media/media_sample.h"

#include <new>

namespace velvica {

// Holds the state of one pooled buffer as it moves between the allocator and its current holder.
// The allocator points it at memory with SetBuffer and resets it with PrepareForUse before giving
// it out; the holder then reads and writes length, times, flags and type without a lock. The
// Release that brings the count to zero calls ReleaseBuffer on the allocator instead of deleting
// the sample, and the next PrepareForUse starts the count at one again.
CMediaSample::CMediaSample(IMemAllocator& allocator) : allocator_(allocator) {}

CMediaSample::~CMediaSample() = default;

HRESULT CMediaSample::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaSample) {
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t CMediaSample::AddRef() {
    // Relaxed order is enough here: the caller already holds a reference, so the increment
    // publishes nothing.
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t CMediaSample::Release() {
    // fetch_sub returns the old count, so minus 1 gives what is left. The acquire-release order
    // makes the writes of earlier holders visible to the thread that hands the sample back.
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The allocator may go away in this call, and this sample with it: touch nothing
        // after it.
        allocator_.ReleaseBuffer(this);
    }
    return left;
}

HRESULT CMediaSample::GetPointer(std::uint8_t** buffer) {
    if (buffer == nullptr)
        return E_POINTER;
    *buffer = buffer_;
    return buffer_ != nullptr ? S_OK : VFW_E_BUFFER_NOTSET;
}

std::int32_t CMediaSample::GetSize() {
    return size_;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr)
        return E_POINTER;
    if (!startValid_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // With a start of 500 and no stop, the caller gets 500 and 501 with VFW_S_NO_STOP_TIME, which
    // is a success code, so a FAILED test does not notice the missing stop.
    if (stopValid_) {
        *stop = stop_;
        return S_OK;
    }
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
    if (start == nullptr) {
        startValid_ = false;
        stopValid_ = false;
        return S_OK;
    }
    start_ = *start;
    startValid_ = true;
    stopValid_ = stop != nullptr;
    if (stop != nullptr)
        stop_ = *stop;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() {
    return syncPoint_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(bool sync) {
    syncPoint_ = sync;
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() {
    return preroll_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetPreroll(bool preroll) {
    preroll_ = preroll;
    return S_OK;
}

std::int32_t CMediaSample::GetActualDataLength() {
    return actual_;
}

HRESULT CMediaSample::SetActualDataLength(std::int32_t length) {
    if (length < 0)
        return E_INVALIDARG;
    // Without a buffer size_ is 0, so 0 is then the only length accepted.
    if (length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    if (!type_) {
        type->Reset();
        return S_FALSE;
    }
    try {
        *type = *type_;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMediaSample::SetMediaType(const CMediaType* type) {
    if (type == nullptr) {
        type_.reset();
        return S_OK;
    }
    try {
        type_ = *type;
    } catch (const std::bad_alloc&) {
        // A copy that throws can leave the new GUIDs beside the old format block, so the
        // half-written type is dropped.
        type_.reset();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() {
    return discontinuity_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(bool discontinuity) {
    discontinuity_ = discontinuity;
    return S_OK;
}

void CMediaSample::SetBuffer(std::uint8_t* buffer, std::int32_t size) {
    buffer_ = buffer;
    // No memory means size 0, whatever the caller passed, so GetSize agrees with GetPointer.
    size_ = buffer != nullptr ? size : 0;
    actual_ = size_;
}

void CMediaSample::PrepareForUse() {
    refs_.store(1, std::memory_order_relaxed);
    actual_ = size_;
    startValid_ = false;
    stopValid_ = false;
    syncPoint_ = false;
    preroll_ = false;
    discontinuity_ = false;
    type_.reset();
}

}  // namespace velvica
