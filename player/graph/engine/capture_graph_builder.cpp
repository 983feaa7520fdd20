// CCaptureGraphBuilder: finding the source pin and building the chain behind it, undone on
// failure.

#include "player/graph/engine/capture_graph_builder.h"

#include <utility>
#include <vector>

#include "platform/com/activation.h"
#include "player/graph/engine/decoder_choice.h"
#include "player/graph/engine/graph_walk.h"

namespace velvica::player::graph {

namespace {

// What one RenderStream call changed in the graph, undone unless the call succeeds.
class ChainUndo {
public:
    explicit ChainUndo(IGraphBuilder* graph) : graph_(graph) {}
    // Undoes the work in reverse: connections first, latest to earliest, then the filters.
    // Disconnect acts on one pin, so both ends of a connection need a call.
    ~ChainUndo() {
        if (committed_)
            return;
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
            graph_->Disconnect(it->second.Get());
            graph_->Disconnect(it->first.Get());
        }
        for (auto it = added_.rbegin(); it != added_.rend(); ++it)
            graph_->RemoveFilter(it->Get());
    }
    ChainUndo(const ChainUndo&) = delete;
    ChainUndo& operator=(const ChainUndo&) = delete;

    // Creates the filter by class identifier and adds it to the graph.
    HRESULT Add(const FilterChoice& choice, ComPtr<IBaseFilter>& filter) {
        // Creating the filter changes nothing in the graph, so a failure up to and including
        // AddFilter needs no undo entry. Only a filter that was really added is recorded.
        HRESULT hr = CoCreateInstance(choice.clsid, nullptr, CLSCTX_INPROC_SERVER, &filter);
        if (FAILED(hr))
            return hr;
        hr = graph_->AddFilter(filter.Get(), choice.name);
        if (FAILED(hr))
            return hr;
        added_.push_back(filter);
        return S_OK;
    }

    // Connects `output` to the first free input pin of `filter`.
    HRESULT ConnectInto(IPin* output, IBaseFilter* filter) {
        const ComPtr<IPin> input = FirstFreePin(filter, PINDIR_INPUT);
        if (!input)
            return VFW_E_CANNOT_RENDER;
        const HRESULT hr = graph_->ConnectDirect(output, input.Get(), nullptr);
        if (FAILED(hr))
            return hr;
        // The stored references keep both pins alive until a possible undo.
        connections_.emplace_back(ComPtr<IPin>(output), input);
        return S_OK;
    }

    // Must be the last step of a successful call; without it the destructor takes the whole chain
    // apart.
    void Commit() { committed_ = true; }

private:
    // Not a counted reference: RenderStream holds one in a local declared before the ChainUndo,
    // which therefore outlives it.
    IGraphBuilder* const graph_;
    std::vector<ComPtr<IBaseFilter>> added_;
    std::vector<std::pair<ComPtr<IPin>, ComPtr<IPin>>> connections_;
    bool committed_ = false;
};

// The pin to render and its preferred type.
HRESULT FindSourcePin(IUnknown* source, const GUID* type, ComPtr<IPin>& pin,
                      CMediaType& preferred) {
    // Tests a pin and, only if it passes every check, stores its first media type in `preferred`.
    // A rejected pin leaves `preferred` untouched.
    const auto fits = [&](IPin* candidate) {
        if (DirectionOf(candidate) != PINDIR_OUTPUT || IsPinConnected(candidate))
            return false;
        CMediaType offered;
        if (candidate->EnumMediaType(0, &offered) != S_OK)
            return false;
        if (type != nullptr && offered.majortype != *type)
            return false;
        preferred = std::move(offered);
        return true;
    };

    ComPtr<IPin> given;
    // The pin interface is tried first. A source that is itself a pin is the only candidate, and
    // if it does not fit, no other pin is searched for.
    if (SUCCEEDED(source->QueryInterface(IID_IPin, given.PutVoid())) && given) {
        if (!fits(given.Get()))
            return VFW_E_CANNOT_RENDER;
        pin = std::move(given);
        return S_OK;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.PutVoid())) || !filter)
        return E_INVALIDARG;
    for (ComPtr<IPin>& candidate : PinsOf(filter.Get())) {
        if (fits(candidate.Get())) {
            pin = std::move(candidate);
            return S_OK;
        }
    }
    return VFW_E_CANNOT_RENDER;
}

}  // namespace

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    std::lock_guard hold(lock_);
    // A RenderStream already running is not affected, as it works on its own reference.
    graph_ = ComPtr<IGraphBuilder>(graph);
    return S_OK;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink) {
    if (category != nullptr)
        return E_INVALIDARG;
    if (source == nullptr)
        return E_POINTER;
    ComPtr<IGraphBuilder> graph;
    {
        // The lock covers only the copy of the pointer, so it is not held while filters are
        // created and connected.
        std::lock_guard hold(lock_);
        graph = graph_;
    }
    if (!graph)
        return E_UNEXPECTED;

    ComPtr<IPin> upstream;
    CMediaType preferred;
    HRESULT hr = FindSourcePin(source, type, upstream, preferred);
    if (FAILED(hr))
        return hr;

    // From here on, each early return runs the undo. Nothing in the graph has been changed before
    // this point.
    ChainUndo chain(graph.Get());
    // The middle of the chain: the caller's filter, or the decoder the subtype needs.
    ComPtr<IBaseFilter> middle(intermediate);
    // A filter from the caller is used as it is: it is not added to the graph here, and an undo
    // disconnects it without removing it. If the subtype needs no decoder, `middle` stays null and
    // the source pin goes straight to the target.
    if (!middle) {
        if (const auto decoder = DecoderForSubtype(preferred.subtype)) {
            hr = chain.Add(*decoder, middle);
            if (FAILED(hr))
                return hr;
        }
    }
    if (middle) {
        hr = chain.ConnectInto(upstream.Get(), middle.Get());
        if (FAILED(hr))
            return hr;
        // `upstream` moves on to the middle filter's output, so the last connection below is the
        // same with or without a middle.
        upstream = FirstFreePin(middle.Get(), PINDIR_OUTPUT);
        if (!upstream)
            return VFW_E_CANNOT_RENDER;
    }

    ComPtr<IBaseFilter> target(sink);
    if (!target) {
        // Chosen by the major type of the source pin, even when a decoder or intermediate sits
        // between.
        const auto renderer = DefaultRendererFor(preferred.majortype);
        if (!renderer)
            return VFW_E_CANNOT_RENDER;
        hr = chain.Add(*renderer, target);
        if (FAILED(hr))
            return hr;
    }
    // If this last link fails, the decoder, its connection and the default renderer made above are
    // all undone.
    hr = chain.ConnectInto(upstream.Get(), target.Get());
    if (FAILED(hr))
        return hr;
    chain.Commit();
    return S_OK;
}

}  // namespace velvica::player::graph
