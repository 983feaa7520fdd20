#pragma once
// CBaseOutputPin: an output pin that pushes samples into the input pin it is connected to
// (IMemInputPin). Connect agrees on a media type and then on an allocator:
//
// - the type: a complete type given to Connect is tried alone; otherwise the pin's own types
//   (GetMediaType 0, 1, ...) are tried, then those of the receiving pin (EnumMediaType), each
//   one that matches the given partial type (its GUID_NULL fields are open). A type is taken
//   when this pin's CheckMediaType and the other pin's ReceiveConnection accept it.
// - the allocator (DecideAllocator): the input pin's requirements are the request; its own
//   allocator is tried first, else a new CMemAllocator; DecideBufferSize sets the properties
//   and NotifyAllocator tells the input pin which allocator the connection uses.
//
// Any failure undoes the connection on both sides. While the filter is active the allocator
// is committed, and the filter's streaming code calls GetDeliveryBuffer and Deliver.
//
// Output pins refuse ReceiveConnection and the downstream calls (E_UNEXPECTED).

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/media/base_pin.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

// The receiving pin has no IMemInputPin.
inline constexpr HRESULT VFW_E_NO_TRANSPORT = hresult_detail::Make(0x80040266u);

class CBaseOutputPin : public CBasePin {
public:
    // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_NO_TRANSPORT; VFW_E_TYPE_NOT_ACCEPTED
    // when a complete type given is refused, VFW_E_NO_ACCEPTABLE_TYPES when no type is
    // accepted, or the error of the allocator agreement.
    HRESULT Connect(IPin* receivePin, const CMediaType* type) override;
    HRESULT ReceiveConnection(IPin* connector, const CMediaType* type) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Commits the allocator (VFW_E_NO_ALLOCATOR without one).
    HRESULT Active() override;
    // Decommits it, which also wakes a GetDeliveryBuffer waiting for a buffer.
    HRESULT Inactive() override;

    // A free sample of the connection's allocator; waits while all are in use.
    // VFW_E_NOT_COMMITTED once the pin became inactive.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample);
    // Pushes `sample` to the connected input pin (its Receive's answer).
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    CBaseOutputPin(std::string name, CFilterCore& filter);

    // Sets the allocator's properties from `request` (what the input pin asked for; alignment
    // at least 1) with SetProperties, and checks what was granted.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Picks the connection's allocator as described above.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, ComPtr<IMemAllocator>& allocator);

    // The other pin must be an input pin with IMemInputPin.
    HRESULT CheckConnect(IPin* pin) override;
    // Agrees on the allocator.
    HRESULT CompleteConnect(IPin* pin) override;
    // Drops the allocator and the input pin.
    HRESULT BreakConnect() override;

    // The connection's allocator and the input pin (null when not connected).
    IMemAllocator* Allocator() const { return allocator_.Get(); }
    IMemInputPin* InputPin() const { return inputPin_.Get(); }

private:
    // One try with one complete type; VFW_E_TYPE_NOT_ACCEPTED for a plain refusal.
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType& type);

    ComPtr<IMemInputPin> inputPin_;
    ComPtr<IMemAllocator> allocator_;
};

}  // namespace velvica
