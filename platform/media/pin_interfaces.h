#pragma once
// The interfaces through which filters of a media graph connect and stream: pins (IPin),
// the push path into an input pin (IMemInputPin), buffers (IMediaSample) from a pool
// (IMemAllocator), and quality messages (IQualityControl).
//
// A connection: the graph asks an output pin to Connect to an input pin; the output pin
// picks a media type both accept (ReceiveConnection on the input pin), then both agree on an
// allocator and its buffers (the input pin's requirements, the output pin's
// DecideBufferSize, SetProperties). While the filters are paused or running, the output
// pin's streaming thread takes a buffer (GetBuffer), fills it and pushes it downstream
// (Receive); the last reference returns the buffer to its pool.
//
// Pins are parts of their filter: their AddRef and Release count on the filter, and they
// live exactly as long as it does.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/media_time.h"
#include "platform/media/media_type.h"

namespace velvica {

class IBaseFilter;

inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = hresult_detail::Make(0x80040200u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = hresult_detail::Make(0x80040209u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = hresult_detail::Make(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = hresult_detail::Make(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = hresult_detail::Make(0x80040208u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = hresult_detail::Make(0x8004020Au);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = hresult_detail::Make(0x8004020Cu);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = hresult_detail::Make(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = hresult_detail::Make(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = hresult_detail::Make(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = hresult_detail::Make(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = hresult_detail::Make(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = hresult_detail::Make(0x80040212u);
inline constexpr HRESULT VFW_E_NOT_FOUND = hresult_detail::Make(0x80040216u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = hresult_detail::Make(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = hresult_detail::Make(0x80040227u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = hresult_detail::Make(0x8004022Au);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = hresult_detail::Make(0x80040249u);

enum PIN_DIRECTION : std::int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;  // AddRef'ed; the caller releases it
    PIN_DIRECTION dir = PINDIR_INPUT;
    char achName[128] = {};
};

struct ALLOCATOR_PROPERTIES {
    std::int32_t cBuffers = 0;
    std::int32_t cbBuffer = 0;
    std::int32_t cbAlign = 0;
    std::int32_t cbPrefix = 0;
};

enum QualityMessageType : std::int32_t { Famine = 0, Flood = 1 };

struct Quality {
    QualityMessageType Type = Famine;
    std::int32_t Proportion = 1000;  // thousandths of the rate the sender should keep
    REFERENCE_TIME Late = 0;
    REFERENCE_TIME TimeStamp = 0;
};

class IMediaSample : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");

    // The buffer and its size in bytes.
    virtual HRESULT GetPointer(std::uint8_t** buffer) = 0;
    virtual std::int32_t GetSize() = 0;
    // Start and stop time in stream time. VFW_E_SAMPLE_TIME_NOT_SET when the sample has no
    // time; VFW_S_NO_STOP_TIME when it has a start time only (stop is then start + 1).
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // A null start clears both times; a null stop sets the start time only.
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
    // S_OK when set, S_FALSE when not.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(bool sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(bool preroll) = 0;
    virtual std::int32_t GetActualDataLength() = 0;
    // VFW_E_BUFFER_OVERFLOW above GetSize, E_INVALIDARG below 0.
    virtual HRESULT SetActualDataLength(std::int32_t length) = 0;
    // A media type that changed with this sample: S_OK and a copy, or S_FALSE when the type
    // did not change.
    virtual HRESULT GetMediaType(CMediaType* type) = 0;
    // Null clears it.
    virtual HRESULT SetMediaType(const CMediaType* type) = 0;
    // S_OK when the sample follows a break in the stream.
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;

protected:
    ~IMediaSample() = default;
};

class IMemAllocator : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");

    // Asks for buffers; `actual` gets what was granted (at least one buffer, sizes rounded
    // up to the alignment). VFW_E_ALREADY_COMMITTED once committed, VFW_E_BADALIGN for an
    // alignment that is not a power of two.
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request,
                                  ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    // Allocates the buffers (VFW_E_SIZENOTSET before SetProperties) and lets GetBuffer hand
    // them out.
    virtual HRESULT Commit() = 0;
    // Stops handing buffers out and wakes every GetBuffer waiting; the memory goes once all
    // samples are back.
    virtual HRESULT Decommit() = 0;
    // A free sample with a reference for the caller, times and flags cleared. Waits while all
    // are in use; VFW_E_NOT_COMMITTED when not committed or decommitted while waiting.
    virtual HRESULT GetBuffer(IMediaSample** sample, std::uint32_t flags) = 0;
    // Called by a sample whose last reference went.
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

protected:
    ~IMemAllocator() = default;
};

class IPin : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");

    // Output pins: connect to `receivePin`, with `type` when given (fields left GUID_NULL
    // are open) or with a type of the pin's own, else one the receiving pin offers.
    // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_NO_ACCEPTABLE_TYPES.
    virtual HRESULT Connect(IPin* receivePin, const CMediaType* type) = 0;
    // Input pins: accept a connection from `connector` with `type` (complete), or refuse it
    // (VFW_E_TYPE_NOT_ACCEPTED).
    virtual HRESULT ReceiveConnection(IPin* connector, const CMediaType* type) = 0;
    // Drops this side of the connection (the graph disconnects both sides). S_FALSE when not
    // connected; VFW_E_NOT_STOPPED unless the filter is stopped.
    virtual HRESULT Disconnect() = 0;
    // The other pin, AddRef'ed; VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    // The type of the connection; VFW_E_NOT_CONNECTED (and an empty type) otherwise.
    virtual HRESULT ConnectionMediaType(CMediaType* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    // S_OK when the pin would accept `type` now, S_FALSE otherwise. On a connected pin this
    // is also how the other side announces a format change.
    virtual HRESULT QueryAccept(const CMediaType* type) = 0;
    // The pin's preferred types, from index 0: S_OK and a copy, VFW_S_NO_MORE_ITEMS past the
    // last one.
    virtual HRESULT EnumMediaType(int index, CMediaType* type) = 0;
    // Downstream notifications, passed on from input pin to input pin by each filter.
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

class IMemInputPin : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");

    // The pin's own allocator, if it has one (VFW_E_NO_ALLOCATOR otherwise).
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    // The allocator the connection uses.
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) = 0;
    // What the pin needs (E_NOTIMPL: nothing in particular).
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    // One sample; the pin AddRefs it to keep it past the call. S_FALSE: send no more until
    // the next flush or stop. May block (a paused renderer).
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // S_OK when Receive may block.
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~IMemInputPin() = default;
};

class IQualityControl : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868A5-0AD4-11CE-B03A-0020AF0BA770}");

    virtual HRESULT Notify(IBaseFilter* sender, Quality quality) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;

protected:
    ~IQualityControl() = default;
};

inline constexpr IID IID_IMediaSample = IMediaSample::kIid;
inline constexpr IID IID_IMemAllocator = IMemAllocator::kIid;
inline constexpr IID IID_IPin = IPin::kIid;
inline constexpr IID IID_IMemInputPin = IMemInputPin::kIid;
inline constexpr IID IID_IQualityControl = IQualityControl::kIid;

}  // namespace velvica
