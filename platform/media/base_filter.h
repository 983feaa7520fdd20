#pragma once
// CBaseFilter<Extra...>: the shared part of every filter: its class identifier, the state
// (stopped, paused, running) with the start time of the last Run, the reference clock and
// stream time, and the graph's event sink for NotifyEvent. A filter derives from it, lists
// the further interfaces it implements as `Extra`, and overrides Stop, Pause and Run to do
// its own work around the base's state change:
//
//     class CMyFilter final : public CBaseFilter<IMyControl> {
//         HRESULT Run(REFERENCE_TIME start) override {
//             ...start the work...
//             return CBaseFilter::Run(start);
//         }
//     };
//
// Locking: the state lock (StateLock) guards state, start time and clock. A filter with a
// lock of its own takes that first, then the state lock.

#include <string>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/media/event_sink_link.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_time.h"
#include "platform/media/reference_clock.h"
#include "platform/sync/critical_section.h"

namespace velvica {

template <typename... Extra>
class CBaseFilter : public ComObject<IBaseFilter, Extra...> {
    using Base = ComObject<IBaseFilter, Extra...>;

public:
    // IBaseFilter also answers for the interfaces it extends.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object != nullptr && (iid == IID_IMediaFilter || iid == IID_IPersist)) {
            *object = static_cast<IBaseFilter*>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, object);
    }

    HRESULT GetClassID(CLSID* clsid) override {
        if (clsid == nullptr)
            return E_POINTER;
        *clsid = clsid_;
        return S_OK;
    }

    HRESULT Stop() override {
        AutoLock hold(stateLock_);
        state_ = State_Stopped;
        return S_OK;
    }

    HRESULT Pause() override {
        AutoLock hold(stateLock_);
        state_ = State_Paused;
        return S_OK;
    }

    HRESULT Run(REFERENCE_TIME start) override {
        AutoLock hold(stateLock_);
        if (state_ == State_Stopped) {
            const HRESULT hr = Pause();
            if (FAILED(hr))
                return hr;
        }
        start_ = start;
        state_ = State_Running;
        return S_OK;
    }

    HRESULT GetState(std::uint32_t, FILTER_STATE* state) override {
        if (state == nullptr)
            return E_POINTER;
        AutoLock hold(stateLock_);
        *state = state_;
        return S_OK;
    }

    HRESULT SetSyncSource(IReferenceClock* clock) override {
        AutoLock hold(stateLock_);
        clock_ = ComPtr<IReferenceClock>(clock);
        return S_OK;
    }

    HRESULT GetSyncSource(IReferenceClock** clock) override {
        if (clock == nullptr)
            return E_POINTER;
        AutoLock hold(stateLock_);
        return clock_.CopyTo(clock);
    }

    HRESULT JoinFilterGraph(IUnknown* graph, const char* name) override {
        AutoLock hold(stateLock_);
        events_.Join(graph);
        name_ = graph != nullptr && name != nullptr ? name : "";
        return S_OK;
    }

    // The clock's time minus the start time of the last Run; VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(REFERENCE_TIME& time) {
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME start = 0;
        {
            AutoLock hold(stateLock_);
            clock = clock_;
            start = start_;
        }
        if (!clock)
            return VFW_E_NO_CLOCK;
        REFERENCE_TIME now = 0;
        const HRESULT hr = clock->GetTime(&now);
        if (FAILED(hr))
            return hr;
        time = now - start;
        return S_OK;
    }

    // Posts a graph event to the graph's sink; E_NOTIMPL outside a graph. Any thread.
    HRESULT NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
        return events_.Notify(code, param1, param2);
    }

    FILTER_STATE State() {
        AutoLock hold(stateLock_);
        return state_;
    }
    // The name given by JoinFilterGraph.
    std::string Name() {
        AutoLock hold(stateLock_);
        return name_;
    }

protected:
    explicit CBaseFilter(const CLSID& clsid) : clsid_(clsid) {}
    ~CBaseFilter() override = default;

    CriticalSection& StateLock() { return stateLock_; }

private:
    const CLSID clsid_;
    CriticalSection stateLock_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    ComPtr<IReferenceClock> clock_;
    std::string name_;
    EventSinkLink events_;
};

}  // namespace velvica
