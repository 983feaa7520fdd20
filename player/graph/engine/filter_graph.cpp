// CFilterGraph: the filter list, state changes on one clock, events and volume.

#include "player/graph/engine/filter_graph.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/media/system_clock.h"
#include "platform/sync/waitable.h"
#include "player/graph/engine/filter_order.h"
#include "player/graph/engine/graph_walk.h"

namespace velvica::player::graph {

namespace {

// Volume in hundredths of a decibel.
constexpr std::int32_t kSilent = -10000;
// Volumes are attenuation, so the range ends at 0: -600 is 6 dB down, and put_Volume refuses 1.
constexpr std::int32_t kFullVolume = 0;

}  // namespace

// The graph is stopped before filters are taken out, because RemoveAt breaks connections. The
// notify window is cleared last, so events posted while the filters stop can still be announced.
CFilterGraph::~CFilterGraph() {
    AutoLock hold(lock_);
    StopLocked();
    while (!members_.empty())
        RemoveAt(members_.size() - 1);
    clock_ = nullptr;
    events_.SetNotifyWindow(nullptr, 0, 0);
}

// --- The filters ---

bool CFilterGraph::NameInUse(const std::string& name) const {
    for (const Member& member : members_) {
        if (member.name == name)
            return true;
    }
    return false;
}

// The filter is listed before it is told to join, and a refused join takes the entry out again.
// SameObject does the duplicate check, since one object can arrive through different interface
// pointers.
HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const char* name) {
    if (filter == nullptr)
        return E_POINTER;
    AutoLock hold(lock_);
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    for (const Member& member : members_) {
        if (SameObject(member.filter.Get(), filter))
            return E_INVALIDARG;
    }
    const std::string base = name != nullptr && *name != '\0' ? name : "Filter";
    std::string unique = base;
    // Numbers are tried from 1 until one is free: adding "Audio Decoder" three times gives "Audio
    // Decoder", "Audio Decoder 0001" and "Audio Decoder 0002".
    for (int number = 1; NameInUse(unique); ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", number);
        unique = base + suffix;
    }
    members_.push_back(Member{ComPtr<IBaseFilter>(filter), unique});
    const HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
    if (FAILED(hr)) {
        members_.pop_back();
        return hr;
    }
    return unique == base ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr)
        return E_POINTER;
    AutoLock hold(lock_);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (!SameObject(members_[i].filter.Get(), filter))
            continue;
        // Connections change only while stopped.
        if (state_ != State_Stopped)
            StopLocked();
        RemoveAt(i);
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}

void CFilterGraph::RemoveAt(std::size_t index) {
    // A reference of its own, so that the filter can be used up to the return, whatever the steps
    // below release.
    const ComPtr<IBaseFilter> filter = members_[index].filter;
    // A filter may have been run on its own while the graph was stopped.
    FILTER_STATE own = State_Stopped;
    if (SUCCEEDED(filter->GetState(0, &own)) && own != State_Stopped)
        filter->Stop();
    for (const ComPtr<IPin>& pin : PinsOf(filter.Get())) {
        ComPtr<IPin> other;
        if (FAILED(pin->ConnectedTo(other.Put())) || !other)
            continue;
        other->Disconnect();
        pin->Disconnect();
    }
    // A filter that is the graph's clock holds itself (and the others hold it) through the
    // sync source; the references go with it.
    ComPtr<IReferenceClock> ownClock;
    if (clock_ && SUCCEEDED(filter.As(&ownClock)) && SameObject(ownClock.Get(), clock_.Get())) {
        for (const Member& member : members_)
            member.filter->SetSyncSource(nullptr);
        clock_ = nullptr;
    }
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Past the end the answer is S_FALSE with a null filter, so a caller can count up from 0. Indices
// close up after a removal: with filter 1 gone, the former 2 becomes 1.
HRESULT CFilterGraph::EnumFilter(int index, IBaseFilter** filter) {
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    AutoLock hold(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= members_.size())
        return S_FALSE;
    return members_[static_cast<std::size_t>(index)].filter.CopyTo(filter);
}

HRESULT CFilterGraph::FindFilterByName(const char* name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    AutoLock hold(lock_);
    for (const Member& member : members_) {
        if (member.name == name)
            return member.filter.CopyTo(filter);
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const CMediaType* type) {
    if (output == nullptr || input == nullptr)
        return E_POINTER;
    AutoLock hold(lock_);
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return output->Connect(input, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (pin == nullptr)
        return E_POINTER;
    AutoLock hold(lock_);
    return pin->Disconnect();
}

// --- State ---

std::vector<ComPtr<IBaseFilter>> CFilterGraph::FiltersDownstreamFirst() const {
    std::vector<ComPtr<IBaseFilter>> filters;
    filters.reserve(members_.size());
    for (const Member& member : members_)
        filters.push_back(member.filter);
    return DownstreamFirst(filters);
}

// PauseLocked calls this on leaving Stopped and at no other time, so start_ and pausedAt_ of one
// stream are read from the same clock.
void CFilterGraph::ChooseClock() {
    ComPtr<IReferenceClock> chosen;
    for (const Member& member : members_) {
        if (SUCCEEDED(member.filter.As(&chosen)) && chosen)
            break;
        chosen = nullptr;
    }
    if (!chosen)
        chosen = ComPtr<IReferenceClock>(new CSystemClock);
    clock_ = chosen;
    for (const Member& member : members_)
        member.filter->SetSyncSource(clock_.Get());
}

REFERENCE_TIME CFilterGraph::ClockNow() const {
    REFERENCE_TIME now = 0;
    if (clock_ && FAILED(clock_->GetTime(&now)))
        now = 0;
    return now;
}

HRESULT CFilterGraph::PauseLocked() {
    // From Paused neither branch applies: a second Pause must not move pausedAt_, or the time
    // spent paused would count as stream time.
    if (state_ == State_Stopped) {
        ChooseClock();
        int renderers = 0;
        for (const Member& member : members_) {
            if (IsRenderer(member.filter.Get()))
                ++renderers;
        }
        // Armed before any filter is paused, so a renderer that reports completion early is
        // already expected.
        completion_.Arm(renderers);
    } else if (state_ == State_Running) {
        pausedAt_ = ClockNow();
    }
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : FiltersDownstreamFirst()) {
        const HRESULT hr = filter->Pause();
        if (FAILED(hr)) {
            StopLocked();
            return hr;
        }
        if (hr != S_OK)
            result = S_FALSE;
    }
    state_ = State_Paused;
    return result;
}

// One filter's failure does not spare the others: all are told to stop, the first failure is
// returned, and the graph counts as stopped regardless. Clearing streamStarted_ makes the next Run
// begin at stream time 0.
HRESULT CFilterGraph::StopLocked() {
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : FiltersDownstreamFirst()) {
        const HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    state_ = State_Stopped;
    streamStarted_ = false;
    completion_.Disarm();
    return result;
}

// A stopped graph goes through PauseLocked first, which picks the clock and arms completion. An
// S_FALSE from there is kept even if the filters then run at once.
HRESULT CFilterGraph::Run() {
    AutoLock hold(lock_);
    if (state_ == State_Running)
        return S_OK;
    HRESULT result = S_OK;
    if (state_ == State_Stopped) {
        result = PauseLocked();
        if (FAILED(result))
            return result;
    }
    // Read after pausing, so the time the filters took to pause does not eat into kRunLead.
    const REFERENCE_TIME now = ClockNow();
    // In milliseconds: with start_ 1000 and a pause at 3000, stream time stands at 2000. Run at
    // clock 10000 gives 1000 + 10000 + 50 - 3000 = 8050, so stream time is 2000 again when the
    // clock reaches 10050.
    if (streamStarted_) {
        // The stream time goes on from where the pause held it.
        start_ += now + kRunLead - pausedAt_;
    } else {
        start_ = now + kRunLead;
        streamStarted_ = true;
    }
    for (const ComPtr<IBaseFilter>& filter : FiltersDownstreamFirst()) {
        const HRESULT hr = filter->Run(start_);
        if (FAILED(hr)) {
            StopLocked();
            return hr;
        }
        if (hr != S_OK)
            result = S_FALSE;
    }
    state_ = State_Running;
    return result;
}

HRESULT CFilterGraph::Pause() {
    AutoLock hold(lock_);
    return PauseLocked();
}

HRESULT CFilterGraph::Stop() {
    AutoLock hold(lock_);
    return StopLocked();
}

// The state reported is the graph's own; the filters only affect the return code. Copying their
// references lets the wait go on without lock_, even if one is removed meanwhile.
HRESULT CFilterGraph::GetState(std::uint32_t timeoutMs, FILTER_STATE* state) {
    if (state == nullptr)
        return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        AutoLock hold(lock_);
        *state = state_;
        for (const Member& member : members_)
            filters.push_back(member.filter);
    }
    // Filters still on their way are asked in turn, sharing the one timeout; the graph's lock
    // is not held meanwhile.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool intermediate = false;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        std::uint32_t wait = timeoutMs;
        if (timeoutMs != INFINITE) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // With a timeout of 100 ms, a first filter that takes 70 leaves 30 for the next. Once
            // the time is used up the rest get 0, not a negative value that would turn into a huge
            // unsigned one.
            wait = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
        }
        FILTER_STATE own = State_Stopped;
        const HRESULT hr = filter->GetState(wait, &own);
        if (hr == VFW_S_STATE_INTERMEDIATE)
            intermediate = true;
        else if (FAILED(hr))
            return hr;
    }
    return intermediate ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr)
        return E_POINTER;
    AutoLock hold(lock_);
    return clock_.CopyTo(clock);
}

// --- Events ---

HRESULT CFilterGraph::Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    // lock_ must stay out of this: state changes hold it while calling filters, and a filter whose
    // Stop waits for a thread that is posting would never return.
    switch (code) {
        // With two renderers the first report is swallowed and the second queues one event, whose
        // parameters are the graph's own, not the renderer's.
        case EC_COMPLETE:
            // Only the report that completes the set reaches the host.
            if (completion_.RendererCompleted())
                events_.Post({EC_COMPLETE, S_OK, 0});
            return S_OK;
        case EC_ERRORABORT:
        case EC_USERABORT:
            completion_.Abort(code);
            break;
        default:
            break;
    }
    events_.Post({code, param1, param2});
    return S_OK;
}

// Waits without lock_, so a host blocked here does not hold up state changes. When time runs out
// the outputs are left as they were.
HRESULT CFilterGraph::GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2,
                               std::uint32_t timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr)
        return E_POINTER;
    QueuedEvent event;
    if (!events_.Take(timeoutMs, event))
        return E_ABORT;
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(std::int32_t, std::intptr_t, std::intptr_t) {
    // No event of this system carries anything to free.
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(MessageTarget* window, std::uint32_t message,
                                      std::intptr_t param) {
    events_.SetNotifyWindow(window, message, param);
    return S_OK;
}

// Must not hold lock_: a Stop on another thread needs it to reach Disarm, which ends this wait.
HRESULT CFilterGraph::WaitForCompletion(std::uint32_t timeoutMs, std::int32_t* code) {
    return completion_.Wait(timeoutMs, code);
}

// --- Volume ---

ComPtr<IBasicAudio> CFilterGraph::AudioRenderer() {
    // The lock covers the search alone. The reference returned keeps the filter alive while
    // put_Volume and get_Volume call it unlocked.
    AutoLock hold(lock_);
    for (const Member& member : members_) {
        ComPtr<IBasicAudio> audio;
        if (SUCCEEDED(member.filter.As(&audio)) && audio)
            return audio;
    }
    return nullptr;
}

HRESULT CFilterGraph::put_Volume(std::int32_t volume) {
    // The renderer is looked up before the range is checked, so without one even an out-of-range
    // volume gives E_NOTIMPL.
    const ComPtr<IBasicAudio> audio = AudioRenderer();
    if (!audio)
        return E_NOTIMPL;
    if (volume < kSilent || volume > kFullVolume)
        return E_INVALIDARG;
    return audio->put_Volume(volume);
}

HRESULT CFilterGraph::get_Volume(std::int32_t* volume) {
    if (volume == nullptr)
        return E_POINTER;
    const ComPtr<IBasicAudio> audio = AudioRenderer();
    if (!audio)
        return E_NOTIMPL;
    return audio->get_Volume(volume);
}

}  // namespace velvica::player::graph
