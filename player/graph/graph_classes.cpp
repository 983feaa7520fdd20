// Registration of the program's own graph classes.

#include "player/graph/graph_classes.h"

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "player/graph/decoders/audio_decoder.h"
#include "player/graph/decoders/video_decoder.h"
#include "player/graph/engine/capture_graph_builder.h"
#include "player/graph/engine/filter_graph.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/audio_renderer.h"
#include "player/graph/renderers/video_renderer.h"

namespace velvica::player::graph {

namespace {

// A row pairs a class identifier with the function that hands out that class's factory through the
// interface asked for. A new program class needs just one more row in kClasses.
struct ProgramClass {
    CLSID clsid;
    HRESULT (*serve)(const IID&, void**);
};

constexpr ProgramClass kClasses[] = {
    {CLSID_FilterGraph, &ServeClassFactory<CFilterGraph>},
    {CLSID_CaptureGraphBuilder2, &ServeClassFactory<CCaptureGraphBuilder>},
    {CLSID_VideoMixingRenderer9, &ServeClassFactory<CVideoRenderer>},
    {CLSID_AudioRenderer, &ServeClassFactory<CAudioRenderer>},
    {CLSID_VideoDecoder, &ServeClassFactory<CVideoDecoder>},
    {CLSID_AudioDecoder, &ServeClassFactory<CAudioDecoder>},
};

}  // namespace

// Starts from success, and one failing row turns registered_ false for good. The loop still goes
// on, so the remaining classes can be created even when Registered() reports false.
GraphClasses::GraphClasses() {
    registered_ = true;
    for (const ProgramClass& entry : kClasses) {
        ComPtr<IUnknown> factory;
        std::uint32_t cookie = 0;
        // The factory must be obtained before it can be registered; the short circuit skips
        // registration when serve fails.
        if (FAILED(entry.serve(IID_IUnknown, factory.PutVoid())) ||
            FAILED(CoRegisterClassObject(entry.clsid, factory.Get(), &cookie))) {
            registered_ = false;
            continue;
        }
        // Reached just for rows that registered, so the destructor revokes exactly those.
        cookies_.push_back(cookie);
    }
}

GraphClasses::~GraphClasses() {
    for (std::uint32_t cookie : cookies_)
        CoRevokeClassObject(cookie);
}

}  // namespace velvica::player::graph
