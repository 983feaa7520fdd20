#pragma once
// CCaptureGraphBuilder: renders a source's stream into a renderer, building the chain in the
// graph given to SetFiltergraph:
//
//   source pin -> [intermediate | decoder for the pin's subtype] -> sink | default renderer
//
// The source pin is the first output pin (in pin order) that is not connected and whose
// preferred type (its media type 0) has the major type asked for; so a second call for the
// same major type takes the next such pin. Without an intermediate filter, the decoder comes
// from decoder_choice.h by the preferred type's subtype (created by class identifier and
// added to the graph); a subtype that needs no decoder is connected straight on. Into the
// sink, the connection goes to its first unconnected input pin; without a sink, the default
// renderer for the major type is created and added. When any step fails, what this call
// added is removed again and what it connected is disconnected.

#include <mutex>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

// RenderStream: no output pin of that major type is free, or the intermediate, decoder or
// sink has no free pin to connect.
inline constexpr HRESULT VFW_E_CANNOT_RENDER = hresult_detail::Make(0x80040218u);

class CCaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    CCaptureGraphBuilder() = default;

    // Keeps a reference to `graph` (null lets it go).
    HRESULT SetFiltergraph(IGraphBuilder* graph) override;
    // E_INVALIDARG for a category (none is supported) or a source that is neither a filter
    // nor a pin, E_POINTER for a null source, E_UNEXPECTED before SetFiltergraph. A null
    // `type` takes the first free output pin of any type. A pin may be given as the source.
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                         IBaseFilter* intermediate, IBaseFilter* sink) override;

private:
    ~CCaptureGraphBuilder() override = default;

    std::mutex lock_;
    ComPtr<IGraphBuilder> graph_;
};

}  // namespace velvica::player::graph
