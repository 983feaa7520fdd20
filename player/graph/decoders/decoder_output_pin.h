#pragma once
// CDecoderOutputPin: the output pin of a decoder filter (decoder_filter.h). It offers its
// filter's output type, agrees on an allocator with the buffers the filter asks for, and
// gives the filter's streaming code buffers large enough for what it delivers: when a
// picture needs more than the allocator's buffers hold, the allocator is renegotiated once
// every buffer is back. A sample delivered with a new media type makes that type the
// connection's type (ConnectionMediaType).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/media/output_pin.h"

namespace velvica::player::graph {

class CDecoderFilter;

class CDecoderOutputPin final : public CBaseOutputPin {
public:
    explicit CDecoderOutputPin(CDecoderFilter& decoder);

    // The type of the connection, as the last format change left it.
    HRESULT ConnectionMediaType(CMediaType* type) override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    // Streaming thread: a free sample of at least `size` bytes; VFW_E_NOT_COMMITTED once the
    // pin went inactive, VFW_E_BUFFER_OVERFLOW when no buffer that large could be had.
    HRESULT GetBuffer(std::int32_t size, IMediaSample** sample);
    // Streaming thread: delivers `sample`; with `changedType` the sample carries that type and
    // it becomes the connection's type.
    HRESULT DeliverSample(IMediaSample* sample, const CMediaType* changedType);

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT BreakConnect() override;

private:
    // Makes the allocator's buffers at least `size` bytes (streaming thread).
    HRESULT Enlarge(IMemAllocator& allocator, std::int32_t size);

    CDecoderFilter& decoder_;

    std::mutex typeLock_;  // a leaf lock, taken by the streaming thread too
    CMediaType type_;

    // Commit and decommit against a renegotiation on the streaming thread.
    std::mutex commitLock_;
    std::atomic<bool> active_{false};
};

}  // namespace velvica::player::graph
