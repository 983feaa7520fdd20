#pragma once
// IMediaEventSink: how a filter tells its graph about something (graph events). The graph
// queues the event for its host; Notify returns at once and may be called from any thread.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

class IMediaEventSink : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");

    // Slot 3. Queues event `code` with its two parameters.
    virtual HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

inline constexpr IID IID_IMediaEventSink = IMediaEventSink::kIid;

}  // namespace velvica
