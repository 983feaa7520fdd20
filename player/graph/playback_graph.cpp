/*
 * Tunes a channel in two stages that meet in the graph's event queue. OpenChannel leaves a graph
 * with an unconnected renderer and a source running by itself; the tables event, taken from the
 * queue by HandleGraphEvents, leads to SetupStreams, which stops the source, connects the chosen
 * pins and runs the whole graph. The graph object with its control and event interfaces is kept
 * from channel to channel, while TearDown drops the source, the renderer, the presenter and what
 * rendering added. Shutdown releases the graph object too, after which OpenChannel would start
 * from a new one.
 */
#include "player/graph/playback_graph.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/com/activation.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"
#include "player/graph/engine/running_object_table.h"
#include "player/graph/stream_choice.h"
#include "player/graph/subtitle_proportions.h"

namespace velvica::player::graph {
namespace {

constexpr std::uint32_t kPollThreadStopWaitMs = 5000;
constexpr std::uint32_t kCompletionWaitMs = 5000;
constexpr std::uint32_t kPauseStateWaitMs = 1000;
// The mixer's render-target bits other than RGB are cleared, RGB is set.
constexpr std::uint32_t kMixerPrefsKeep = 0xFFF01FFFu;
// Subtitle pictures are made for 576 lines.
constexpr unsigned kSubtitlePictureLines = 576;
constexpr float kSubtitleStep = 0.01f;

// The eleven texts an event does not change.
std::array<std::string, kStreamTextCount> UnchangedTexts() {
    std::array<std::string, kStreamTextCount> texts;
    // Each entry starts as the no-change mark; an event handler then overwrites the one entry it
    // has news for.
    texts.fill("NULL");
    return texts;
}

// Gives an all-zero description, dwSize included, when the type has no usable video format block,
// which is the usual case before the renderer is connected.
VMR9VideoDesc DescribeVideo(const CMediaType& type) {
    VMR9VideoDesc desc{};
    if (type.formattype != FORMAT_VideoInfo2 && type.formattype != FORMAT_MPEG2Video) {
        return desc;
    }
    // Both formats begin with a VIDEOINFOHEADER2.
    const VIDEOINFOHEADER2* vih = type.FormatAs<VIDEOINFOHEADER2>();
    if (vih == nullptr) {
        return desc;
    }
    desc.dwSize = sizeof(VMR9VideoDesc);
    desc.dwSampleWidth = static_cast<std::uint32_t>(vih->bmiHeader.biWidth);
    desc.dwSampleHeight = static_cast<std::uint32_t>(vih->bmiHeader.biHeight);
    const std::uint32_t flags = vih->dwInterlaceFlags;
    const bool field1First = (flags & AMINTERLACE_Field1First) != 0;
    // Interlaced content is sorted first by fields per sample, then by field order. For example,
    // IsInterlaced with Field1First but without 1FieldPerSample gives interleaved, even field
    // first.
    if ((flags & AMINTERLACE_IsInterlaced) == 0) {
        desc.SampleFormat = VMR9_SampleProgressiveFrame;
    } else if ((flags & AMINTERLACE_1FieldPerSample) != 0) {
        desc.SampleFormat = field1First ? VMR9_SampleFieldSingleEven : VMR9_SampleFieldSingleOdd;
    } else {
        desc.SampleFormat = field1First ? VMR9_SampleFieldInterleavedEvenFirst
                                        : VMR9_SampleFieldInterleavedOddFirst;
    }
    desc.dwFourCC = vih->bmiHeader.biCompression;
    // The frame time is in units of 100 ns, so the rates are fractions over it. At 400000 (40 ms)
    // the input is 10000000/400000 = 25 per second and the output 20000000/400000 = 50, one
    // picture for each field.
    const auto frameTime = static_cast<std::uint32_t>(vih->AvgTimePerFrame);
    desc.InputSampleFreq = VMR9Frequency{10'000'000, frameTime};
    desc.OutputFrameFreq = VMR9Frequency{20'000'000, frameTime};
    return desc;
}

}  // namespace

CPlaybackGraph::CPlaybackGraph(PlayerState& state, const config::PlayerSettings& settings)
    : state_(state), settings_(settings), nicAddress_(settings.mip) {}

// Stops just the poll thread, which works on state_. Stopping and dismantling the graph is the
// work of Shutdown, to be called before this.
CPlaybackGraph::~CPlaybackGraph() {
    poller_.Stop(kPollThreadStopWaitMs);
}

// Both values are read when a presenter is created, so they must be set before OpenChannel; a
// later change reaches the presenter of the next channel.
void CPlaybackGraph::SetDisplay(display::Display* display, bool powerOfTwoTextures) {
    display_ = display;
    powerOfTwoTextures_ = powerOfTwoTextures;
}

void CPlaybackGraph::SetNicAddress(std::string address) {
    nicAddress_ = std::move(address);
}

// After a failure past CreateGraph, the filters already added stay in the graph and graphCreated_
// stays true, so the next call clears them through TearDown before it starts over.
HRESULT CPlaybackGraph::OpenChannel(MessageTarget* window, const std::string& address,
                                    std::uint16_t port) {
    HRESULT hr = S_OK;
    if (!graphCreated_) {
        hr = CreateGraph(window);
        if (FAILED(hr)) {
            return hr;
        }
    } else {
        TearDown();
    }

    source_.Reset();
    hr = CoCreateInstance(CLSID_Kestrane, nullptr, CLSCTX_INPROC_SERVER, &source_);
    if (FAILED(hr)) {
        return hr;
    }
    hr = graph_->AddFilter(source_.Get(), kSourceFilterName);
    if (FAILED(hr)) {
        return hr;
    }
    hr = AddRenderer(window);
    if (FAILED(hr)) {
        return hr;
    }

    // A second interface of the same source object, so both pointers must be dropped before the
    // source can go away.
    hr = source_.As(&control_);
    if (FAILED(hr)) {
        return hr;
    }
    hr = control_->SetMulticastIp(static_cast<std::uint32_t>(inet_addr(address.c_str())));
    if (FAILED(hr)) {
        return hr;
    }
    hr = control_->SetPort(port);
    if (FAILED(hr)) {
        return hr;
    }
    // Zero is INADDR_ANY, which leaves the choice of the interface to the system.
    const std::uint32_t nic =
        nicAddress_ == "ANY" ? 0u : static_cast<std::uint32_t>(inet_addr(nicAddress_.c_str()));
    hr = control_->SetNicIp(nic);
    if (FAILED(hr)) {
        return hr;
    }

    // The source runs alone until it has found the streams (event 800000).
    hr = source_->Run(0);
    if (FAILED(hr)) {
        return hr;
    }
    return AddToRot(graph_.Get());
}

HRESULT CPlaybackGraph::CreateGraph(MessageTarget* window) {
    graph_.Reset();
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, &graph_);
    if (FAILED(hr)) {
        return hr;
    }
    hr = graph_.As(&mediaControl_);
    if (FAILED(hr)) {
        return hr;
    }
    hr = graph_.As(&events_);
    if (FAILED(hr)) {
        return hr;
    }
    hr = events_->SetNotifyWindow(window, kGraphNotifyMessage, 0);
    // Set as the last step, so a graph that lacks its interfaces or its notification is replaced
    // by a new one on the next OpenChannel instead of being reused.
    if (SUCCEEDED(hr)) {
        graphCreated_ = true;
    }
    return hr;
}

// Configures the renderer completely before it joins the graph: mode and stream count, then the
// presenter, then the mixer preferences. A failing step returns before AddFilter, so a
// half-configured renderer never enters the graph.
HRESULT CPlaybackGraph::AddRenderer(MessageTarget* window) {
    renderer_.Reset();
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC, &renderer_);
    if (FAILED(hr)) {
        return hr;
    }
    {
        ComPtr<IVMRFilterConfig9> config;
        hr = renderer_.As(&config);
        if (SUCCEEDED(hr)) {
            hr = config->SetRenderingMode(VMR9Mode_Renderless);
        }
        if (SUCCEEDED(hr)) {
            // Stream 0 carries the video and stream 1 the subtitles; the subtitle methods below
            // address index 1.
            hr = config->SetNumberOfStreams(2);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    hr = SetAllocatorPresenter(renderer_.Get(), window);
    if (FAILED(hr)) {
        return hr;
    }

    ComPtr<IVMRMixerControl9> mixer;
    hr = renderer_.As(&mixer);
    {
        // The lock covers just the store; the calls below go through the local pointer. When the
        // interface is missing, this stores null, which the users of Mixer() check for.
        AutoLock lock(mixerLock_);
        mixer_ = mixer;
    }
    if (FAILED(hr)) {
        return hr;
    }
    std::uint32_t prefs = 0;
    hr = mixer->GetMixingPrefs(&prefs);
    if (FAILED(hr)) {
        return hr;
    }
    // The mask clears bits 13 to 19 and keeps the others, so the renderer's remaining preferences
    // survive the read and write back.
    prefs = (prefs & kMixerPrefsKeep) | MixerPref9_RenderTargetRGB;
    hr = mixer->SetMixingPrefs(prefs);
    if (FAILED(hr)) {
        return hr;
    }
    return graph_->AddFilter(renderer_.Get(), kRendererFilterName);
}

HRESULT CPlaybackGraph::SetAllocatorPresenter(IBaseFilter* renderer, MessageTarget* /*window*/) {
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    HRESULT hr = ComPtr<IBaseFilter>(renderer).As(&notify);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<CAllocator> allocator;
    hr = CAllocator::Create(state_, display_, powerOfTwoTextures_, this, &allocator);
    allocator_ = allocator;
    if (FAILED(hr)) {
        allocator_.Reset();
        return hr;
    }
    // The renderer and the presenter are introduced to each other here, the presenter first. This
    // makes a cycle of references, which TearDown breaks by passing the presenter a null notify
    // interface.
    notify->AdviseSurfaceAllocator(userId_, allocator_.Get());
    return allocator_->AdviseNotify(notify.Get());
}

HRESULT CPlaybackGraph::ConfigureDeinterlacing() {
    // Normally the renderer is not connected yet, so this reads an empty type.
    CMediaType type;
    if (renderer_) {
        ComPtr<IPin> pin;
        if (SUCCEEDED(renderer_->FindPin(kRendererVideoPinName, pin.Put())) && pin) {
            // A failed query may not leave a partial type behind, as both DescribeVideo and the
            // test for GUID_NULL below depend on it being empty.
            if (FAILED(pin->ConnectionMediaType(&type))) {
                type.Reset();
            }
        }
    }
    VMR9VideoDesc desc = DescribeVideo(type);

    ComPtr<IVMRDeinterlaceControl9> control;
    HRESULT hr = renderer_ ? renderer_.As(&control) : E_POINTER;
    if (FAILED(hr)) {
        return hr;
    }
    std::uint32_t count = 0;
    // With a null array the call reports just the number of modes; the second call fills a vector
    // of that size. It may also change count, so the loop checks both limits.
    hr = control->GetNumberOfDeinterlaceModes(&desc, &count, nullptr);
    if (SUCCEEDED(hr) && count > 0) {
        std::vector<GUID> modes(count);
        control->GetNumberOfDeinterlaceModes(&desc, &count, modes.data());
        for (std::uint32_t i = 0; i < count && i < modes.size(); ++i) {
            VMR9DeinterlaceCaps caps{};
            caps.dwSize = sizeof caps;
            control->GetDeinterlaceModeCaps(&modes[i], &desc, &caps);
        }
        control->SetDeinterlaceMode(0, &modes[0]);
        // Lets the renderer fall back to the next best mode when the requested one cannot be used.
        control->SetDeinterlacePrefs(DeinterlacePref9_NextBest);
        GUID actual = GUID_NULL;
        return control->GetActualDeinterlaceMode(0, &actual);
    }
    // No mode for an unknown video: deinterlacing is off unless the renderer's own fallback
    // is wanted.
    if (type.formattype == GUID_NULL && !settings_.hwdeint) {
        control->SetDeinterlaceMode(0, &GUID_NULL);
    }
    return hr;
}

// Returns E_FAIL when no channel is open. S_OK does not tell that streams were rendered: without a
// capture graph builder, the texts are still published but nothing is connected or run.
HRESULT CPlaybackGraph::SetupStreams(config::StreamInfoBlock& block) {
    if (!source_ || !control_ || !graph_) {
        return E_FAIL;
    }
    // The source was started directly and not through the graph, so it is stopped the same way. It
    // must stand still while filters are added and pins connected.
    source_->Stop();
    ComPtr<ICaptureGraphBuilder2> builder;
    HRESULT builderResult =
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, &builder);
    if (SUCCEEDED(builderResult)) {
        builderResult = builder->SetFiltergraph(graph_.Get());
    }

    const StreamChoice choice = ChooseStreams(*control_, settings_.audlang, settings_.sublang);
    // Copied before the test for programs, so the caller's block is replaced even when no program
    // was found.
    block = choice.block;
    if (choice.hasPrograms) {
        if (choice.subtitleChosen) {
            SetSubtitleAspect(choice.subtitleAspect);
        }
        state_.SetStreamTexts(choice.texts);
        control_->SelectStreams(choice.videoPid, choice.audioPid, choice.subtitlePid,
                                settings_.dvbcustommixer ? 1 : 0);
    }

    // Comes before RenderStreams, so that the mode is set by the time the video pin is connected.
    ConfigureDeinterlacing();
    if (SUCCEEDED(builderResult)) {
        RenderStreams(*builder, choice.videoPid, choice.audioPid, choice.audioCodec,
                      choice.subtitlesWanted);
    }
    return S_OK;
}

// Video must be rendered before subtitles: both requests ask for the first unconnected video-typed
// pin, so the order decides which pin each one gets. Each chain that connects adds its bit to the
// mask.
void CPlaybackGraph::RenderStreams(ICaptureGraphBuilder2& builder, std::uint16_t videoPid,
                                   std::uint16_t audioPid, const std::string& audioCodec,
                                   bool subtitlesWanted) {
    std::uint8_t mask = 0;
    if (videoPid != 0 && builder.RenderStream(nullptr, &MEDIATYPE_Video, source_.Get(), nullptr,
                                              renderer_.Get()) == S_OK) {
        mask |= kOutputVideo;
    }
    if (audioPid != 0) {
        ComPtr<IBaseFilter> decoder;
        // The decoder pointer stays set only when the AAC decoder was both created and added. In
        // the other cases it is null, and RenderStream picks a decoder by the pin's subtype.
        if (audioCodec == "AAC" &&
            SUCCEEDED(
                CoCreateInstance(CLSID_AacDecoder, nullptr, CLSCTX_INPROC_SERVER, &decoder)) &&
            FAILED(graph_->AddFilter(decoder.Get(), kAacDecoderFilterName))) {
            decoder.Reset();
        }
        if (builder.RenderStream(nullptr, &MEDIATYPE_Audio, source_.Get(), decoder.Get(),
                                 nullptr) == S_OK) {
            mask |= kOutputAudio;
        }
    }
    if (subtitlesWanted) {
        if (settings_.dvbcustommixer) {
            // In this mode the player draws the subtitles itself, so no pin is rendered and no
            // mask bit is set. The thread runs until TearDown stops it.
            if (!poller_.Running()) {
                poller_.Start(control_, state_);
            }
        } else if (builder.RenderStream(nullptr, &MEDIATYPE_Video, source_.Get(), nullptr,
                                        renderer_.Get()) == S_OK) {
            // The first unconnected video-typed pin is now the subtitle pin; it goes to the
            // renderer's second input.
            mask |= kOutputSubtitles;
        }
    }
    // Tells the source which pins have a consumer before data flows: video and audio give 4 + 8 =
    // 12, and subtitles through the renderer make it 28.
    control_->EnableOutputs(mask);
    if (mediaControl_) {
        mediaControl_->Run();
    }
    ComPtr<IBasicAudio> audio;
    if (SUCCEEDED(graph_.As(&audio))) {
        // The audio renderer is new for each channel and is added by RenderStream, so the stored
        // volume has to be applied again after it. Volume 80 gives (80 - 100) * 100 = -2000, which
        // is -20 dB.
        audio->put_Volume((volume_ - 100) * 100);
    }
}

void CPlaybackGraph::HandleGraphEvents() {
    if (!events_) {
        return;
    }
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    // A timeout of 0 ends the loop as soon as the queue is empty. One call may take events
    // announced by several messages; the later messages then find nothing, which does no harm.
    while (SUCCEEDED(events_->GetEvent(&code, &param1, &param2, 0))) {
        // The parameters are still read below. That works because these codes carry plain numbers;
        // a code whose parameters own something would have to be freed after use.
        events_->FreeEventParams(code, param1, param2);
        switch (code) {
            case kEventTablesComplete: {
                config::StreamInfoBlock block{};
                SetupStreams(block);
                const std::uint32_t current = state_.navigation.currentChannel;
                // The current index may lie outside the list, for example when the list is empty;
                // the streams are then set up but not recorded.
                if (current < channels.size()) {
                    channels[current].streamInfo = block;
                }
                break;
            }
            case kEventAspectChanged: {
                auto texts = UnchangedTexts();
                // Each parameter is cut to its low 16 bits; 16 and 9 give "16:9 ".
                texts[7] = std::to_string(static_cast<std::uint16_t>(param1)) + ":" +
                           std::to_string(static_cast<std::uint16_t>(param2)) + " ";
                state_.SetStreamTexts(texts);
                break;
            }
            case kEventSizeChanged: {
                auto texts = UnchangedTexts();
                texts[6] = std::to_string(static_cast<std::uint16_t>(param1)) + "x" +
                           std::to_string(static_cast<std::uint16_t>(param2)) + " ";
                state_.SetStreamTexts(texts);
                break;
            }
            case kEventAfdChanged: {
                auto texts = UnchangedTexts();
                // The values 0 and 1 show no mark; 2 and above do.
                texts[9] = param1 > 1 ? "AFD" : "";
                state_.SetStreamTexts(texts);
                break;
            }
            default:
                break;
        }
    }
}

HRESULT CPlaybackGraph::TogglePause() {
    if (!mediaControl_) {
        return E_FAIL;
    }
    // Stopped is also what remains if the query fails, so that case leads to Run, as do the
    // stopped and paused states.
    FILTER_STATE state = State_Stopped;
    mediaControl_->GetState(0, &state);
    if (state != State_Running) {
        return mediaControl_->Run();
    }
    const HRESULT hr = mediaControl_->Pause();
    // A plain E_FAIL from Pause is not taken as final: the answer becomes that of GetState, which
    // waits up to a second for the change of state.
    if (hr == E_FAIL) {
        return mediaControl_->GetState(kPauseStateWaitMs, &state);
    }
    return hr;
}

// The value is kept even without a graph, for RenderStreams to apply later. It is not clamped, so
// callers must stay within 0 to 100, which maps to -10000 to 0.
void CPlaybackGraph::SetVolume(int volume) {
    volume_ = volume;
    if (!graph_) {
        return;
    }
    ComPtr<IBasicAudio> audio;
    if (SUCCEEDED(graph_.As(&audio))) {
        audio->put_Volume(volume * 100 - 10000);
    }
}

void CPlaybackGraph::SetSubtitleAspect(float f) {
    const std::uint8_t handling = settings_.dvbsubhandling;
    state_.WithDisplay([&](DisplayState& d) { ApplySubtitleAspect(handling, f, d); });
}

// Returns a reference of its own, so a caller on a renderer thread can go on using the mixer while
// TearDown clears mixer_, and calls into it are made without the lock.
ComPtr<IVMRMixerControl9> CPlaybackGraph::Mixer() {
    AutoLock lock(mixerLock_);
    return mixer_;
}

void CPlaybackGraph::FitSubtitleRect(unsigned videoHeight) {
    if (settings_.dvbcustommixer || videoHeight <= kSubtitlePictureLines) {
        return;
    }
    const ComPtr<IVMRMixerControl9> mixer = Mixer();
    if (!mixer) {
        return;
    }
    const float h = static_cast<float>(videoHeight);
    // Moves the rectangle down by half of the lines beyond 576 and keeps its full height. For 720
    // lines, top is 0.5 * 144 / 720 = 0.1 and bottom 1.1, past the lower edge of the picture.
    const float top = 0.5f * (h - static_cast<float>(kSubtitlePictureLines)) / h;
    const VMR9NormalizedRect rect{0.0f, top, 1.0f, top + 1.0f};
    mixer->SetOutputRect(1, &rect);
}

void CPlaybackGraph::MoveSubtitles(bool up) {
    const ComPtr<IVMRMixerControl9> mixer = Mixer();
    if (!mixer) {
        return;
    }
    // Coordinates are fractions of the picture with 0 at the top, so moving up subtracts. Both
    // edges shift by the same amount and the height stays: 0.10 to 1.10 becomes 0.09 to 1.09.
    const float d = up ? -kSubtitleStep : kSubtitleStep;
    VMR9NormalizedRect rect;
    if (mixer->GetOutputRect(1, &rect) != S_OK) {
        return;
    }
    rect.top += d;
    rect.bottom += d;
    mixer->SetOutputRect(1, &rect);
}

void CPlaybackGraph::ResizeSubtitles(bool smaller) {
    const ComPtr<IVMRMixerControl9> mixer = Mixer();
    if (!mixer) {
        return;
    }
    const float d = smaller ? kSubtitleStep : -kSubtitleStep;
    VMR9NormalizedRect rect;
    if (mixer->GetOutputRect(1, &rect) != S_OK) {
        return;
    }
    // Width and height both change by 2d, but the top edge takes three quarters of the height
    // change, so the text stays near the bottom. One step smaller turns a full rectangle into left
    // 0.01, right 0.99, top 0.015 and bottom 0.995.
    rect.left += d;
    rect.right -= d;
    rect.top += 1.5f * d;
    rect.bottom -= 0.5f * d;
    mixer->SetOutputRect(1, &rect);
}

// Empties the graph but keeps graph_, events_ and mediaControl_ for the next channel. Each part
// checks its own pointer, so this also works after an OpenChannel that stopped halfway, or when
// nothing is left to remove.
void CPlaybackGraph::TearDown() {
    {
        AutoLock lock(lock_);
        FILTER_STATE state = State_Stopped;
        if (mediaControl_ && SUCCEEDED(mediaControl_->GetState(0, &state)) &&
            state == State_Running) {
            mediaControl_->Stop();
        }
    }
    state_.SetPresenterActive(false);

    if (renderer_) {
        if (graph_) {
            graph_->RemoveFilter(renderer_.Get());
        }
        // The presenter lets go of the renderer's notify interface, so that neither keeps
        // the other alive.
        if (allocator_) {
            allocator_->AdviseNotify(nullptr);
        }
        allocator_.Reset();
        {
            // FitSubtitleRect may be copying the pointer on a renderer thread at this moment.
            AutoLock lock(mixerLock_);
            mixer_.Reset();
        }
        renderer_.Reset();
    }

    if (source_) {
        // The poll thread uses both the control interface and the display state, so it is stopped,
        // with a wait of up to five seconds, before the overlay is hidden and the interface
        // dropped.
        poller_.Stop(kPollThreadStopWaitMs);
        state_.WithDisplay([](DisplayState& d) { d.subtitleVisible = false; });
        control_.Reset();
        if (graph_) {
            graph_->RemoveFilter(source_.Get());
        }
        source_.Reset();
    }

    // What rendering added (decoders, the audio renderer). A filter the graph does not let go
    // of is stepped over, so that this ends.
    if (graph_) {
        // After a removal the next filter moves into the same place, so the index advances only
        // past a filter that stays. With A, B and C where B is refused, A goes at 0, B is passed
        // at 0, C goes at 1, and the list ends.
        int index = 0;
        for (;;) {
            ComPtr<IBaseFilter> filter;
            if (graph_->EnumFilter(index, filter.Put()) != S_OK || !filter) {
                break;
            }
            if (FAILED(graph_->RemoveFilter(filter.Get()))) {
                ++index;
            }
        }
    }

    RunningObjectTable* table = nullptr;
    if (rotCookie_ != 0 && SUCCEEDED(GetRunningObjectTable(&table)) && table != nullptr) {
        table->Revoke(rotCookie_);
    }
    // Zero means not registered, as Register never gives that key; clearing it keeps a second
    // teardown from revoking again.
    rotCookie_ = 0;
}

std::string FilterGraphItemName(const void* graph, std::uint32_t processId) {
    char name[256];
    // Eight digits is a minimum width, so larger addresses print longer. Address 0x1a2b3c in
    // process 4660 gives "!FilterGraph 001a2b3c pid 00001234".
    std::snprintf(name, sizeof name, "!FilterGraph %08" PRIxPTR " pid %08" PRIx32,
                  reinterpret_cast<std::uintptr_t>(graph), processId);
    return name;
}

// Overwrites rotCookie_, so an earlier registration must have been revoked by TearDown first, or
// its key would be lost and the graph kept alive.
HRESULT CPlaybackGraph::AddToRot(IUnknown* graph) {
    RunningObjectTable* table = nullptr;
    if (FAILED(GetRunningObjectTable(&table)) || table == nullptr) {
        return E_FAIL;
    }
    // The registration keeps the graph alive until TearDown revokes it.
    const std::string name = FilterGraphItemName(graph, static_cast<std::uint32_t>(::getpid()));
    return table->Register(name, graph, &rotCookie_);
}

void CPlaybackGraph::Shutdown() {
    {
        // Held through the whole shutdown. TearDown enters the same lock again, so lock_ must
        // allow its owning thread to do that.
        AutoLock lock(lock_);
        FILTER_STATE state = State_Stopped;
        if (mediaControl_ && SUCCEEDED(mediaControl_->GetState(0, &state)) &&
            (state == State_Running || state == State_Paused)) {
            mediaControl_->Stop();
        }
        if (events_) {
            std::int32_t code = 0;
            // The result is not looked at: after at most five seconds the teardown goes on,
            // whether or not the renderers have reported their end.
            events_->WaitForCompletion(kCompletionWaitMs, &code);
            // Done while events_ is still there, so that the graph posts nothing more to a window
            // that may be destroyed before it.
            events_->SetNotifyWindow(nullptr, 0, 0);
        }
        if (graph_) {
            TearDown();
        }
        // All three are references to the one graph object, so each must be dropped for it to be
        // released.
        events_.Reset();
        mediaControl_.Reset();
        graph_.Reset();
    }
    graphCreated_ = false;
}

}  // namespace velvica::player::graph
