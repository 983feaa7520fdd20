// EventSinkLink: posting graph events to the sink of the graph a filter joined.

#include "platform/media/event_sink_link.h"

namespace velvica {

void EventSinkLink::Join(IUnknown* graph) {
    IMediaEventSink* sink = nullptr;
    if (graph != nullptr &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink != nullptr) {
        // The graph holds the filter; a counted reference back would keep both alive.
        sink->Release();
    } else {
        sink = nullptr;
    }
    AutoLock hold(lock_);
    sink_ = sink;
}

HRESULT EventSinkLink::Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    AutoLock hold(lock_);
    if (sink_ == nullptr)
        return E_NOTIMPL;
    return sink_->Notify(code, param1, param2);
}

}  // namespace velvica
