#pragma once
// CBasePin: what input and output pins share: IPin and IQualityControl, the pin's name and
// direction, the connected pin with the media type of the connection, and the last segment
// (NewSegment). A pin is part of its filter: AddRef and Release count on the filter, and the
// filter owns the pin.
//
// The media types a pin accepts and offers come from its CheckMediaType and GetMediaType;
// connecting is the output pin's business (CBaseOutputPin::Connect), accepting one the input
// pin's (CBaseInputPin::ReceiveConnection). Both call the hooks in this order: CheckConnect
// (the other pin is suitable), CheckMediaType, SetMediaType, CompleteConnect; BreakConnect
// undoes them on a failure and on Disconnect.
//
// Locking: connection changes and ConnectedTo/ConnectionMediaType take the filter's state
// lock. The connection does not change while the filter is not stopped, so a streaming
// thread reads it (IsConnected, GetConnected, CurrentMediaType) without a lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/media/filter_core.h"
#include "platform/media/media_time.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

class CBasePin : public IPin, public IQualityControl {
public:
    virtual ~CBasePin();
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    // IUnknown: IPin and IQualityControl; the count is the filter's.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // IPin. Connect, ReceiveConnection and the downstream calls (EndOfStream, BeginFlush,
    // EndFlush) belong to the direction.
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(CMediaType* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const CMediaType* type) override;
    HRESULT EnumMediaType(int index, CMediaType* type) override;
    // Keeps the segment; input pins that pass it on override this and call it.
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: the pin does nothing with quality messages (E_NOTIMPL) unless it
    // overrides Notify. The sink is kept without a reference, as the graph owns it.
    HRESULT Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // Called by the filter's state changes with its state lock held: Active when it pauses
    // from Stopped, Run when it runs from Paused, Inactive when it stops. Only connected pins
    // are made active and run; Inactive goes to every pin.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start) {
        (void)start;
        return S_OK;
    }

    bool IsConnected() const { return static_cast<bool>(connected_); }
    // The connected pin without a reference (null when not connected).
    IPin* GetConnected() const { return connected_.Get(); }
    // The type of the connection (empty when not connected).
    const CMediaType& CurrentMediaType() const { return type_; }
    const std::string& Name() const { return name_; }
    PIN_DIRECTION Direction() const { return direction_; }
    CFilterCore& Filter() const { return filter_; }
    bool IsStopped() const { return filter_.IsStopped(); }

    // The last segment given to NewSegment (0, the largest time and rate 1 before any).
    REFERENCE_TIME SegmentStart() const;
    REFERENCE_TIME SegmentStop() const;
    double SegmentRate() const;

    // The quality sink given to SetSink (null: none).
    IQualityControl* QualitySink() const { return qualitySink_.load(); }

protected:
    CBasePin(std::string name, PIN_DIRECTION direction, CFilterCore& filter);

    // S_OK when the pin accepts `type`; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The pin's preferred types from position 0: S_OK and the type, VFW_S_NO_MORE_ITEMS past
    // the last one. None by default.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    // Takes `type` as the connection's type (a copy); E_OUTOFMEMORY.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Whether `pin` may be connected to this one: the default checks that its direction is
    // the other one (VFW_E_INVALID_DIRECTION).
    virtual HRESULT CheckConnect(IPin* pin);
    // The last step of a connection, with the other pin and the type set; a failure undoes
    // the connection.
    virtual HRESULT CompleteConnect(IPin* pin) {
        (void)pin;
        return S_OK;
    }
    // Undoes what CheckConnect and CompleteConnect set up (called also after a failed
    // CheckConnect).
    virtual HRESULT BreakConnect() { return S_OK; }

    // For the connecting code of the directions, with the state lock held.
    void SetConnectedPin(IPin* pin) { connected_ = ComPtr<IPin>(pin); }
    // Forgets the connected pin and the connection's type.
    void ClearConnection();

private:
    const std::string name_;
    const PIN_DIRECTION direction_;
    CFilterCore& filter_;
    ComPtr<IPin> connected_;
    CMediaType type_;
    std::atomic<IQualityControl*> qualitySink_{nullptr};  // not counted

    mutable std::mutex segmentLock_;
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_;
    double segmentRate_ = 1.0;
};

}  // namespace velvica
