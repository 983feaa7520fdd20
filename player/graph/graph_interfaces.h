#pragma once
// The interfaces of the player's media graph: building it (IGraphBuilder), rendering a
// source's pins through decoders into renderers (ICaptureGraphBuilder2), running it
// (IMediaControl), its events (IMediaEventEx; filters post through IMediaEventSink) and the
// volume of its audio renderer (IBasicAudio). The graph and its parts are classes of the
// program itself, registered at start-up so that they are created by class identifier like
// every other component.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"
#include "platform/window/message_target.h"

namespace velvica::player::graph {

inline constexpr CLSID CLSID_FilterGraph = MakeGuid("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 =
    MakeGuid("{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}");
inline constexpr CLSID CLSID_VideoMixingRenderer9 =
    MakeGuid("{51B4ABF3-748F-4E3B-A276-C828330E926A}");
// The audio renderer (SDL2 audio), which is also the graph's reference clock.
inline constexpr CLSID CLSID_AudioRenderer = MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");
// The video decoder (MPEG-1/2, H.264) and the audio decoder (MPEG audio, AC-3) the graph
// picks by media subtype.
inline constexpr CLSID CLSID_VideoDecoder = MakeGuid("{6B6D0801-9ADA-11D0-A520-00A0D10129C0}");
inline constexpr CLSID CLSID_AudioDecoder = MakeGuid("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");
// The AAC (LATM) decoder, a component of its own declared in velvica.manifest.
inline constexpr CLSID CLSID_AacDecoder = MakeGuid("{3FC3DBBF-9D37-4CE0-8689-653FE8BAB9B3}");

// Graph event codes the graph itself posts.
inline constexpr std::int32_t EC_COMPLETE = 0x01;
inline constexpr std::int32_t EC_USERABORT = 0x02;
inline constexpr std::int32_t EC_ERRORABORT = 0x03;

class IGraphBuilder : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");

    // Adds `filter` (the graph keeps a reference and calls JoinFilterGraph) under `name`; a
    // name in use gets a number appended. VFW_E_NOT_STOPPED unless the graph is stopped.
    virtual HRESULT AddFilter(IBaseFilter* filter, const char* name) = 0;
    // Disconnects the filter's pins, makes it leave and drops the graph's reference.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The filters in the order they were added: S_OK and an AddRef'ed filter, S_FALSE past
    // the end.
    virtual HRESULT EnumFilter(int index, IBaseFilter** filter) = 0;
    // VFW_E_NOT_FOUND when no filter has that name.
    virtual HRESULT FindFilterByName(const char* name, IBaseFilter** filter) = 0;
    // Connects an output pin to an input pin directly (optionally with `type`).
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const CMediaType* type) = 0;
    // Disconnects one pin (the caller disconnects the other side too).
    virtual HRESULT Disconnect(IPin* pin) = 0;

protected:
    ~IGraphBuilder() = default;
};

class IMediaControl : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");

    // Renderers first, then upstream. Run from Stopped passes through Paused; the stream
    // time continues after a pause where it stopped.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // The graph's state; VFW_S_STATE_INTERMEDIATE while a renderer has not yet received its
    // first sample after Pause (waited for up to `timeoutMs`).
    virtual HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) = 0;

protected:
    ~IMediaControl() = default;
};

inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;

class IMediaEventEx : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868C0-0AD4-11CE-B03A-0020AF0BA770}");

    // The oldest queued event; E_ABORT when none came within `timeoutMs` (0: do not wait).
    virtual HRESULT GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2,
                             std::uint32_t timeoutMs) = 0;
    // Frees what an event's parameters hold (nothing for the codes of this system).
    virtual HRESULT FreeEventParams(std::int32_t code, std::intptr_t param1,
                                    std::intptr_t param2) = 0;
    // Each queued event posts `message` (wparam 0, lparam `param`) to `window`; a null
    // window stops the notifications. The window must outlive the graph or be reset first.
    virtual HRESULT SetNotifyWindow(MessageTarget* window, std::uint32_t message,
                                    std::intptr_t param) = 0;
    // Waits until every renderer reported the end of its stream (EC_COMPLETE, *code set), or
    // E_ABORT after `timeoutMs`.
    virtual HRESULT WaitForCompletion(std::uint32_t timeoutMs, std::int32_t* code) = 0;

protected:
    ~IMediaEventEx() = default;
};

class IBasicAudio : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A868B3-0AD4-11CE-B03A-0020AF0BA770}");

    // Hundredths of a decibel, -10000 (silent) to 0 (full). E_INVALIDARG outside that range;
    // E_NOTIMPL from a graph without an audio renderer.
    virtual HRESULT put_Volume(std::int32_t volume) = 0;
    virtual HRESULT get_Volume(std::int32_t* volume) = 0;

protected:
    ~IBasicAudio() = default;
};

class ICaptureGraphBuilder2 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D}");

    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    // Renders the first unconnected output pin of `source` whose preferred type has the major
    // type `*type` (category must be null): through `intermediate` when given (added to the
    // graph already), else through a decoder chosen by the pin's subtype (added to the graph
    // here); into `sink` when given, else into the default renderer for the major type (the
    // audio renderer for audio, added here). S_OK when the whole chain connected; a failure
    // leaves no half-built chain behind.
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                 IBaseFilter* intermediate, IBaseFilter* sink) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};

inline constexpr IID IID_IGraphBuilder = IGraphBuilder::kIid;
inline constexpr IID IID_IMediaControl = IMediaControl::kIid;
inline constexpr IID IID_IMediaEventEx = IMediaEventEx::kIid;
inline constexpr IID IID_IBasicAudio = IBasicAudio::kIid;
inline constexpr IID IID_ICaptureGraphBuilder2 = ICaptureGraphBuilder2::kIid;

}  // namespace velvica::player::graph
