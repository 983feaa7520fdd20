#pragma once
// CBaseFilter<Extra...>: the shared part of every filter as a component object: IBaseFilter
// (with IMediaFilter and IPersist) over CFilterCore, which keeps the class identifier, the
// state with the start time of the last Run, the reference clock and stream time, the graph's
// event sink for NotifyEvent, and reaches the pins through GetPinCount and GetPin. A filter
// derives from it, lists the further interfaces it implements as `Extra`, gives its pins
// through GetPinCount and GetPin, and overrides Stop, Pause and Run to do its own work
// around the base's state change:
//
//     class CMyFilter final : public CBaseFilter<IMyControl> {
//         int GetPinCount() override { return 1; }
//         CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
//         HRESULT Run(REFERENCE_TIME start) override {
//             ...start the work...
//             return CBaseFilter::Run(start);
//         }
//     };
//
// A filter with streaming pins calls Stop in its own destructor, so that no streaming thread
// is left running when its pins go. Locking and the pins' part in state changes:
// filter_core.h.

#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/media/filter_core.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_time.h"
#include "platform/media/reference_clock.h"
#include "platform/sync/critical_section.h"

namespace velvica {

template <typename... Extra>
class CBaseFilter : public ComObject<IBaseFilter, Extra...>, public CFilterCore {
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

    HRESULT GetClassID(CLSID* clsid) override { return GetClassIdOf(clsid); }

    HRESULT Stop() override { return StopFilter(); }

    HRESULT Pause() override { return PauseFilter(); }

    // From Stopped it passes through Paused (the filter's own Pause).
    HRESULT Run(REFERENCE_TIME start) override {
        AutoLock hold(StateLock());
        if (State() == State_Stopped) {
            const HRESULT hr = Pause();
            if (FAILED(hr))
                return hr;
        }
        return RunFilter(start);
    }

    HRESULT GetState(std::uint32_t, FILTER_STATE* state) override { return GetFilterState(state); }

    HRESULT SetSyncSource(IReferenceClock* clock) override { return SetClock(clock); }

    HRESULT GetSyncSource(IReferenceClock** clock) override { return GetClock(clock); }

    HRESULT EnumPin(int index, IPin** pin) override { return EnumPinAt(index, pin); }

    HRESULT FindPin(const char* name, IPin** pin) override { return FindPinNamed(name, pin); }

    HRESULT JoinFilterGraph(IUnknown* graph, const char* name) override {
        return JoinGraph(graph, name);
    }

    IBaseFilter* AsBaseFilter() override { return this; }

protected:
    explicit CBaseFilter(const CLSID& clsid) : CFilterCore(clsid) {}
    ~CBaseFilter() override = default;
};

}  // namespace velvica
