#pragma once
// EventSinkLink: a filter's link to the event sink of the graph it joined. Any thread may
// notify; leaving the graph waits until a notification in progress has returned, so the sink
// is never called after the filter left.

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/media_event_sink.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class EventSinkLink {
public:
    EventSinkLink() = default;
    EventSinkLink(const EventSinkLink&) = delete;
    EventSinkLink& operator=(const EventSinkLink&) = delete;

    // Links to the IMediaEventSink of `graph` (none when null or when it has none). No
    // reference is kept: the graph outlives its membership.
    void Join(IUnknown* graph);
    // Posts an event: the sink's answer, or E_NOTIMPL when no sink is linked.
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2);

private:
    CriticalSection lock_;
    IMediaEventSink* sink_ = nullptr;  // not counted; under lock_
};

}  // namespace velvica
