#pragma once
// CBaseInputPin: an input pin that samples are pushed into (IMemInputPin), the base of sinks,
// decoders and renderers. It accepts a connection (ReceiveConnection) from an output pin,
// offers an allocator of its own (GetAllocator) and keeps the one the connection agreed on
// (NotifyAllocator). Between BeginFlush and EndFlush it is flushing; the filter's Stop ends
// the flush and decommits the allocator.
//
// A derived pin implements Receive and starts it with CheckStreaming, which refuses samples
// while the filter is stopped (VFW_E_WRONG_STATE) or the pin is flushing (S_FALSE):
//
//     HRESULT Receive(IMediaSample* sample) override {
//         const HRESULT hr = CheckStreaming();
//         if (hr != S_OK)
//             return hr;
//         ...use the sample...
//     }
//
// Receive, EndOfStream and the flush calls come on the upstream filter's streaming thread;
// they must not take the filter's state lock.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/media/base_pin.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    // IUnknown: IMemInputPin besides the interfaces of CBasePin.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // Input pins do not start connections (E_UNEXPECTED).
    HRESULT Connect(IPin* receivePin, const CMediaType* type) override;
    // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_INVALID_DIRECTION, or
    // VFW_E_TYPE_NOT_ACCEPTED when CheckMediaType refuses the type.
    HRESULT ReceiveConnection(IPin* connector, const CMediaType* type) override;
    // S_OK; renderers and decoders override it.
    HRESULT EndOfStream() override;
    // Enter and leave the flushing state; overrides call these.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IMemInputPin.
    // The pin's own CMemAllocator, made on first use.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
    // Nothing in particular (E_NOTIMPL) unless overridden.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Receive(IMediaSample* sample) override = 0;
    HRESULT ReceiveCanBlock() override;

    // Ends a flush and decommits the allocator.
    HRESULT Inactive() override;

    bool IsFlushing() const { return flushing_.load(std::memory_order_acquire); }
    // Whether the upstream pin asked that samples not be written to (NotifyAllocator).
    bool IsReadOnly() const { return readOnly_; }

protected:
    CBaseInputPin(std::string name, CFilterCore& filter);

    // S_OK when a sample may be received now: VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE while
    // stopped, S_FALSE while flushing.
    HRESULT CheckStreaming() const;
    // Drops the allocator.
    HRESULT BreakConnect() override;

    // The allocator of the connection (null before NotifyAllocator).
    IMemAllocator* Allocator() const { return allocator_.Get(); }

private:
    ComPtr<IMemAllocator> allocator_;  // under the state lock; fixed while active
    bool readOnly_ = false;
    std::atomic<bool> flushing_{false};
};

}  // namespace velvica
