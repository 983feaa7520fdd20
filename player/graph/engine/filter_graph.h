#pragma once
// CFilterGraph: the player's media graph. It holds the filters added to it (a reference each,
// and their names), changes their state together, downstream first, on one reference clock,
// queues the events they post for the host (with a notify message to the host's window), and
// forwards volume calls to its audio renderer.
//
// Clock: when the graph leaves Stopped it takes the first filter (in the order added) that
// answers IReferenceClock, else a system clock, and gives it to every filter. Run starts the
// stream a moment (kRunLead) after the clock's present time; after a pause the stream time
// goes on from where it stood when the graph paused.
//
// Completion: leaving Stopped, the graph counts its renderers (filters with a connected
// input pin and no output pin). The renderers' EC_COMPLETE events are not queued one by one:
// the one that completes the set is queued as the graph's EC_COMPLETE, and WaitForCompletion
// returns with it. EC_ERRORABORT and EC_USERABORT are queued and end the wait too.
//
// Threads: filters post events from any thread (Notify takes only the event queue's lock);
// everything else is serialised by the graph's lock, which is taken before any filter's.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_event_sink.h"
#include "platform/media/media_time.h"
#include "platform/media/reference_clock.h"
#include "platform/sync/critical_section.h"
#include "player/graph/engine/completion_tracker.h"
#include "player/graph/engine/event_queue.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

// AddFilter: the name was in use, so the filter got it with a number appended.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;

class CFilterGraph final
    : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaEventSink, IBasicAudio> {
public:
    // How far after the clock's present time Run puts the stream's start.
    static constexpr REFERENCE_TIME kRunLead = 50 * kUnitsPerMillisecond;

    CFilterGraph() = default;

    // IGraphBuilder. AddFilter answers VFW_S_DUPLICATE_NAME when it had to number the name,
    // E_INVALIDARG for a filter already in the graph. RemoveFilter stops the graph first when
    // it is not stopped (and a filter running on its own), disconnects both sides of each of
    // the filter's connections, clears its clock and makes it leave.
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilter(int index, IBaseFilter** filter) override;
    HRESULT FindFilterByName(const char* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const CMediaType* type) override;
    HRESULT Disconnect(IPin* pin) override;

    // IMediaControl. S_FALSE when a filter did not finish its change yet. A filter's failure
    // stops the whole graph and is returned. Stop goes to every filter even when the graph is
    // stopped already.
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override;

    // IMediaEventEx. WaitForCompletion answers VFW_E_WRONG_STATE at once while the graph is
    // stopped, and when it stops during the wait.
    HRESULT GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2,
                     std::uint32_t timeoutMs) override;
    HRESULT FreeEventParams(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
    HRESULT SetNotifyWindow(MessageTarget* window, std::uint32_t message,
                            std::intptr_t param) override;
    HRESULT WaitForCompletion(std::uint32_t timeoutMs, std::int32_t* code) override;

    // IMediaEventSink: how the filters post. Any thread.
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;

    // IBasicAudio, forwarded to the first filter that answers IBasicAudio.
    HRESULT put_Volume(std::int32_t volume) override;
    HRESULT get_Volume(std::int32_t* volume) override;

    // The clock the graph gave its filters (null before it first left Stopped, and after the
    // filter that was the clock left the graph).
    HRESULT GetSyncSource(IReferenceClock** clock);

private:
    struct Member {
        ComPtr<IBaseFilter> filter;
        std::string name;
    };

    // Stops the graph and makes every filter leave it.
    ~CFilterGraph() override;

    // With lock_ held.
    std::vector<ComPtr<IBaseFilter>> FiltersDownstreamFirst() const;
    bool NameInUse(const std::string& name) const;
    void ChooseClock();
    REFERENCE_TIME ClockNow() const;
    HRESULT PauseLocked();
    HRESULT StopLocked();
    void RemoveAt(std::size_t index);
    ComPtr<IBasicAudio> AudioRenderer();

    CriticalSection lock_;
    std::vector<Member> members_;  // in the order added
    std::atomic<FILTER_STATE> state_{State_Stopped};
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_ = 0;     // clock time of stream time 0
    REFERENCE_TIME pausedAt_ = 0;  // clock time of the last pause from Running
    bool streamStarted_ = false;   // Run gave a start since the last Stop

    EventQueue events_;
    CompletionTracker completion_;
};

}  // namespace velvica::player::graph
