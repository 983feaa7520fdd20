// CFilterCore: state changes with the pins, stream time, graph events and pin lookup.

#include "platform/media/filter_core.h"

#include <cstring>
#include <utility>

#include "platform/media/base_pin.h"

namespace velvica {

// Pause, Run and Stop walk the pins under the state lock and store the new state only after the
// walk, so a thread reading State without the lock still sees the old one while pins are changing.
// The clock and start time sit under a second, briefly held lock, which RunFilter and SetClock
// take inside the state lock. StreamTime takes that one alone, so a streaming thread can call it
// while Stop waits for that thread to end.
CFilterCore::CFilterCore(const CLSID& clsid) : clsid_(clsid) {}

CFilterCore::~CFilterCore() = default;

HRESULT CFilterCore::StreamTime(REFERENCE_TIME& time) {
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME start = 0;
    {
        // Clock and start are copied together, and the counted copy keeps the clock alive if
        // SetClock replaces it while GetTime runs unlocked.
        std::lock_guard hold(timeLock_);
        clock = clock_;
        start = start_;
    }
    if (!clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    // A clock at 70,000,000 with a start of 50,000,000 gives 20,000,000, two seconds in 100 ns
    // units. Before the start time is reached the result is negative.
    time = now - start;
    return S_OK;
}

HRESULT CFilterCore::NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    return events_.Notify(code, param1, param2);
}

std::string CFilterCore::Name() {
    AutoLock hold(stateLock_);
    return name_;
}

HRESULT CFilterCore::GetClassIdOf(CLSID* clsid) const {
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT CFilterCore::InactivateAllPins() {
    HRESULT result = S_OK;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        if (pin == nullptr)
            continue;
        const HRESULT hr = pin->Inactive();
        // A failing pin does not end the walk, so the pins after it are still made inactive.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT CFilterCore::StopFilter() {
    AutoLock hold(stateLock_);
    HRESULT result = S_OK;
    if (State() != State_Stopped)
        result = InactivateAllPins();
    // Stopped is stored even when a pin failed; the caller gets that error from a filter that is
    // stopped all the same.
    state_.store(State_Stopped, std::memory_order_release);
    return result;
}

HRESULT CFilterCore::PauseFilter() {
    AutoLock hold(stateLock_);
    if (State() == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->IsConnected())
                continue;
            const HRESULT hr = pin->Active();
            if (FAILED(hr)) {
                // The state is still Stopped here. Every pin is told, including those never made
                // active, so Inactive must tolerate that; its result is dropped in favour of the
                // original failure.
                InactivateAllPins();
                return hr;
            }
        }
    }
    state_.store(State_Paused, std::memory_order_release);
    return S_OK;
}

HRESULT CFilterCore::RunFilter(REFERENCE_TIME start) {
    AutoLock hold(stateLock_);
    if (State() == State_Stopped)
        return VFW_E_WRONG_STATE;
    {
        // Stored before the pins are told, so a thread that a pin's Run sets going already
        // measures from the new start. When already Running, this is all that changes.
        std::lock_guard time(timeLock_);
        start_ = start;
    }
    if (State() == State_Paused) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->IsConnected())
                continue;
            const HRESULT hr = pin->Run(start);
            if (FAILED(hr))
                return hr;
        }
    }
    state_.store(State_Running, std::memory_order_release);
    return S_OK;
}

HRESULT CFilterCore::GetFilterState(FILTER_STATE* state) const {
    if (state == nullptr)
        return E_POINTER;
    *state = State();
    return S_OK;
}

HRESULT CFilterCore::SetClock(IReferenceClock* clock) {
    AutoLock hold(stateLock_);
    ComPtr<IReferenceClock> old;
    {
        std::lock_guard time(timeLock_);
        old = std::exchange(clock_, ComPtr<IReferenceClock>(clock));
    }
    // `old` is released here, outside the time lock.
    return S_OK;
}

HRESULT CFilterCore::GetClock(IReferenceClock** clock) {
    if (clock == nullptr)
        return E_POINTER;
    std::lock_guard time(timeLock_);
    return clock_.CopyTo(clock);
}

HRESULT CFilterCore::EnumPinAt(int index, IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    if (index < 0 || index >= GetPinCount())
        return S_FALSE;
    CBasePin* found = GetPin(index);
    if (found == nullptr)
        return S_FALSE;
    *pin = found;
    found->AddRef();
    return S_OK;
}

HRESULT CFilterCore::FindPinNamed(const char* name, IPin** pin) {
    if (pin == nullptr || name == nullptr)
        return E_POINTER;
    *pin = nullptr;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* found = GetPin(i);
        // With duplicate names the lowest index wins.
        if (found != nullptr && found->Name() == name) {
            *pin = found;
            found->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterCore::JoinGraph(IUnknown* graph, const char* name) {
    AutoLock hold(stateLock_);
    events_.Join(graph);
    // A string cannot be built from a null pointer, so a missing name becomes empty, as does
    // leaving the graph.
    name_ = graph != nullptr && name != nullptr ? name : "";
    return S_OK;
}

}  // namespace velvica
