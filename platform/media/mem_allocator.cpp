// CMemAllocator: property negotiation, the buffer block, and handing samples out and back.

#include "platform/media/mem_allocator.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

namespace velvica {

// Takes a buffer pool from agreed properties through commit, use and decommit. One mutex guards
// the pool's state, and one condition variable links GetBuffer, which waits for a free sample,
// with ReleaseBuffer and Decommit, which wake it. A Decommit with samples still out only marks the
// memory as pending; the last ReleaseBuffer then frees it, unless a new Commit takes it back
// first. SetProperties has to succeed before the first Commit. GetBuffer takes a reference on the
// allocator for each sample, and ReleaseBuffer drops it.
HRESULT CMemAllocator::Create(ComPtr<IMemAllocator>& allocator) {
    allocator = nullptr;
    CMemAllocator* created = new (std::nothrow) CMemAllocator;
    if (created == nullptr)
        return E_OUTOFMEMORY;
    allocator = ComPtr<IMemAllocator>(created);
    return S_OK;
}

CMemAllocator::CMemAllocator() = default;

// Every sample that was out held a reference, so all of them are back here.
CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request,
                                     ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr)
        return E_POINTER;
    std::lock_guard hold(lock_);
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    // After a Decommit, samples still out use memory laid out by the old properties, and Commit
    // may take that memory back, so the properties must not change yet.
    if (!AllBackLocked())
        return VFW_E_BUFFERS_OUTSTANDING;
    const std::int64_t align = request->cbAlign;
    // A power of two has a single bit set, so 16 & 15 is 0 while 12 & 11 is 8. Zero and negative
    // values are refused by the first test.
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cbBuffer <= 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // Prefix and data together fill whole alignment units.
    const std::int64_t prefix = request->cbPrefix;
    // Computed in 64 bits, so the sum cannot overflow. With cbBuffer 1001, prefix 8 and align 16,
    // 1024 / 16 * 16 gives a stride of 1024, and the granted cbBuffer becomes 1016.
    const std::int64_t stride = (request->cbBuffer + prefix + align - 1) / align * align;
    if (stride > std::numeric_limits<std::int32_t>::max())
        return E_INVALIDARG;
    properties_.cBuffers = std::max(request->cBuffers, 1);
    properties_.cbBuffer = static_cast<std::int32_t>(stride - prefix);
    properties_.cbAlign = request->cbAlign;
    properties_.cbPrefix = request->cbPrefix;
    propertiesSet_ = true;
    *actual = properties_;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr)
        return E_POINTER;
    std::lock_guard hold(lock_);
    *properties = properties_;
    return S_OK;
}

HRESULT CMemAllocator::Commit() {
    std::lock_guard hold(lock_);
    if (!propertiesSet_)
        return VFW_E_SIZENOTSET;
    if (committed_)
        return S_OK;
    if (freePending_) {
        // The memory of the last commit is still there: back into service.
        freePending_ = false;
        committed_ = true;
        return S_OK;
    }
    const HRESULT hr = AllocateLocked();
    if (FAILED(hr))
        return hr;
    committed_ = true;
    return S_OK;
}

HRESULT CMemAllocator::AllocateLocked() {
    const auto count = static_cast<std::size_t>(properties_.cBuffers);
    const auto size = static_cast<std::size_t>(properties_.cbBuffer);
    const auto prefix = static_cast<std::size_t>(properties_.cbPrefix);
    const auto align = static_cast<std::size_t>(properties_.cbAlign);
    const std::size_t stride = prefix + size;  // a multiple of align
    // Keeps count * stride + align from wrapping around. The stride is at least 1, because
    // SetProperties grants no buffer below one byte.
    if (count > (std::numeric_limits<std::size_t>::max() - align) / stride)
        return E_OUTOFMEMORY;
    // The extra align bytes leave room to move the first data up to its boundary, which takes at
    // most align - 1 of them.
    std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[count * stride + align]);
    if (!memory)
        return E_OUTOFMEMORY;
    // Sample objects outlive a decommit and are reused while the count stays the same. New lists
    // are built in locals and moved in last, so an allocation that throws leaves samples_ and
    // free_ as they were.
    if (samples_.size() != count) {
        // Only while every sample is back (no memory, nothing out).
        try {
            std::vector<std::unique_ptr<CMediaSample>> samples;
            samples.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                samples.push_back(std::make_unique<CMediaSample>(*this));
            std::vector<CMediaSample*> free;
            free.reserve(count);
            // Filled in reverse because GetBuffer takes from the back: the first sample handed out
            // is samples_[0].
            for (auto it = samples.rbegin(); it != samples.rend(); ++it)
                free.push_back(it->get());
            out_.assign(count, false);
            samples_ = std::move(samples);
            free_ = std::move(free);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The data of every buffer starts on the alignment, its prefix right before it.
    const auto raw = reinterpret_cast<std::uintptr_t>(memory.get());
    // With raw 1004, prefix 8 and align 16, 1027 rounds down to 1024: the data starts there and
    // its prefix at 1016, still inside the block. Since the stride is a multiple of align, every
    // later buffer is aligned too.
    const std::uintptr_t firstData = (raw + prefix + align - 1) & ~(std::uintptr_t{align} - 1);
    std::uint8_t* data = memory.get() + (firstData - raw);
    for (const auto& sample : samples_) {
        sample->SetBuffer(data, properties_.cbBuffer);
        data += stride;
    }
    memory_ = std::move(memory);
    return S_OK;
}

void CMemAllocator::FreeLocked() {
    // The samples stay in the pool after the memory goes, so their pointers are cleared first.
    for (const auto& sample : samples_)
        sample->SetBuffer(nullptr, 0);
    memory_.reset();
    freePending_ = false;
}

HRESULT CMemAllocator::Decommit() {
    {
        std::lock_guard hold(lock_);
        if (!committed_)
            return S_OK;
        committed_ = false;
        if (AllBackLocked())
            FreeLocked();
        else
            freePending_ = true;
    }
    // All waiters are woken, since each of them has to see committed_ false and return
    // VFW_E_NOT_COMMITTED.
    sampleBack_.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, std::uint32_t) {
    if (sample == nullptr)
        return E_POINTER;
    *sample = nullptr;
    std::unique_lock hold(lock_);
    // The condition is tested again after each wake-up, so a thread that finds the returned sample
    // already taken by another goes back to waiting.
    sampleBack_.wait(hold, [this] { return !committed_ || !free_.empty(); });
    if (!committed_)
        return VFW_E_NOT_COMMITTED;
    CMediaSample* given = free_.back();
    free_.pop_back();
    const auto index =
        static_cast<std::size_t>(std::find_if(samples_.begin(), samples_.end(),
                                              [given](const auto& s) { return s.get() == given; }) -
                                 samples_.begin());
    out_[index] = true;
    given->PrepareForUse();
    AddRef();  // released when the sample comes back
    *sample = given;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    {
        // The lock ends with this block, before the Release below: that call may destroy the
        // allocator, and the mutex with it.
        std::lock_guard hold(lock_);
        const auto found = std::find_if(samples_.begin(), samples_.end(), [sample](const auto& s) {
            return static_cast<IMediaSample*>(s.get()) == sample;
        });
        if (found == samples_.end())
            return E_INVALIDARG;
        const auto index = static_cast<std::size_t>(found - samples_.begin());
        // A sample already back is refused; otherwise it would be in free_ twice and could go to
        // two holders, and the allocator would lose a reference too many.
        if (!out_[index])
            return E_INVALIDARG;
        out_[index] = false;
        free_.push_back(found->get());  // within the reserved capacity
        if (freePending_ && AllBackLocked())
            FreeLocked();
    }
    // One sample serves one waiter. This comes before Release, while the sample's reference still
    // keeps the condition variable alive.
    sampleBack_.notify_one();
    // The reference GetBuffer took for this sample; it may be the last one.
    Release();
    return S_OK;
}

}  // namespace velvica
