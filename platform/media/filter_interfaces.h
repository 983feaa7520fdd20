#pragma once
// The interfaces every filter of a media graph implements: IPersist (its class), IMediaFilter
// (state changes and the clock) and IBaseFilter (its pins and membership of a graph).

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/media_time.h"
#include "platform/media/reference_clock.h"

namespace velvica {

class IPin;

enum FILTER_STATE : std::int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// The filter has no reference clock, so it has no stream time.
inline constexpr HRESULT VFW_E_NO_CLOCK = hresult_detail::Make(0x80040213u);

class IPersist : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{0000010C-0000-0000-C000-000000000046}");

    // Slot 3. The object's class identifier.
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

class IMediaFilter : public IPersist {
public:
    static constexpr IID kIid = MakeGuid("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");

    // Slots 4 to 6: state changes. Run's start time is the clock time that stream time 0
    // corresponds to; Run from Stopped passes through Paused.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // Slot 7. The current state; state changes here complete at once, so the timeout is not
    // used.
    virtual HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) = 0;
    // Slots 8 and 9. The reference clock (null: none); the filter keeps a reference.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

protected:
    ~IMediaFilter() = default;
};

class IBaseFilter : public IMediaFilter {
public:
    static constexpr IID kIid = MakeGuid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");

    // Slot 10. The pin at `index` (from 0), AddRef'ed: S_OK, or S_FALSE and null past the
    // last pin; E_POINTER for a null argument.
    virtual HRESULT EnumPin(int index, IPin** pin) = 0;
    // Slot 11. The pin called `name`, AddRef'ed; VFW_E_NOT_FOUND when no pin has that name.
    virtual HRESULT FindPin(const char* name, IPin** pin) = 0;
    // Slot 12. Tells the filter it joined `graph` under `name` (null graph: it left). The
    // filter asks the graph for IMediaEventSink and posts its events there; it keeps no
    // reference, so the graph makes the filter leave before the graph goes away.
    virtual HRESULT JoinFilterGraph(IUnknown* graph, const char* name) = 0;

protected:
    ~IBaseFilter() = default;
};

inline constexpr IID IID_IPersist = IPersist::kIid;
inline constexpr IID IID_IMediaFilter = IMediaFilter::kIid;
inline constexpr IID IID_IBaseFilter = IBaseFilter::kIid;

}  // namespace velvica
