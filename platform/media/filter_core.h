#pragma once
// CFilterCore: what every filter has, whatever interfaces it implements, and what its pins
// need from it: the state (stopped, paused, running) and the lock that serialises state
// changes, the start time of the last Run with the reference clock (stream time), the
// graph's event sink, and the list of pins. CBaseFilter<Extra...> builds the IBaseFilter
// methods on it; every pin holds its filter as a CFilterCore&.
//
// State changes and the pins: Pause from Stopped makes every connected pin Active (an output
// pin commits its allocator, a source pin starts its streaming thread); a failing pin fails
// the Pause, and the pins are made inactive again. Run from Paused tells every connected pin
// Run. Stop first makes every pin Inactive (streaming threads end), then the state becomes
// Stopped.
//
// Locking: the state lock serialises state changes, connections and the other calls a graph
// makes. Stop holds it while it waits for the streaming threads to end, so a streaming thread
// (FillBuffer, Receive, the OnThread hooks) must never take it. What a streaming thread needs
// does not take it: State, StreamTime and NotifyEvent. A filter with a lock of its own takes
// that first, then the state lock; state changes call GetPin with the state lock held.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/event_sink_link.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_time.h"
#include "platform/media/pin_interfaces.h"
#include "platform/media/reference_clock.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class CBasePin;

class CFilterCore {
public:
    CFilterCore(const CFilterCore&) = delete;
    CFilterCore& operator=(const CFilterCore&) = delete;

    // The filter as IBaseFilter: its pins count their references on it and name it in
    // PIN_INFO.
    virtual IBaseFilter* AsBaseFilter() = 0;

    // The filter's pins, from 0; each lives as long as the filter.
    virtual int GetPinCount() { return 0; }
    virtual CBasePin* GetPin(int n) {
        (void)n;
        return nullptr;
    }

    // Any thread, no lock taken.
    FILTER_STATE State() const { return state_.load(std::memory_order_acquire); }
    bool IsStopped() const { return State() == State_Stopped; }

    CriticalSection& StateLock() { return stateLock_; }

    // The clock's time minus the start time of the last Run; VFW_E_NO_CLOCK without a clock.
    // Any thread.
    HRESULT StreamTime(REFERENCE_TIME& time);

    // Posts a graph event to the graph's sink; E_NOTIMPL outside a graph. Any thread.
    HRESULT NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2);

    // The name given by JoinFilterGraph.
    std::string Name();

protected:
    explicit CFilterCore(const CLSID& clsid);
    virtual ~CFilterCore();

    // The IMediaFilter and IBaseFilter methods as CBaseFilter forwards them. The state
    // changes take the state lock themselves.
    HRESULT GetClassIdOf(CLSID* clsid) const;
    HRESULT StopFilter();
    // From Stopped only: the pins become active, then the state Paused. From any other
    // state it just becomes Paused.
    HRESULT PauseFilter();
    // From Paused or Running: keeps `start` as the start time and tells the pins Run when
    // coming from Paused. A filter that is stopped must pause first (CBaseFilter::Run does).
    HRESULT RunFilter(REFERENCE_TIME start);
    HRESULT GetFilterState(FILTER_STATE* state) const;
    HRESULT SetClock(IReferenceClock* clock);
    HRESULT GetClock(IReferenceClock** clock);
    HRESULT EnumPinAt(int index, IPin** pin);
    HRESULT FindPinNamed(const char* name, IPin** pin);
    HRESULT JoinGraph(IUnknown* graph, const char* name);

private:
    // Calls Inactive on every pin; the first failure.
    HRESULT InactivateAllPins();

    const CLSID clsid_;
    CriticalSection stateLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::string name_;  // under stateLock_

    // The clock and the start time, read by streaming threads for stream time.
    std::mutex timeLock_;
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_ = 0;

    EventSinkLink events_;
};

}  // namespace velvica
