/*
 * Stands in for the filter graph, builder, renderer, source and decoder with objects that do no
 * media work. FakeClasses registers a FakeFactory per class identifier; creating through it yields
 * a fake that logs its notable calls with World::Add and takes its result from World::Answer or an
 * answer queue. What the fakes are told or report sits mostly in the World, so a test can script
 * it beforehand and read it after the fakes are gone. World::lock is a plain mutex and the World
 * methods take it themselves, so a fake must not hold it when calling them or when releasing
 * another fake.
 */
#include "tests/playback_graph/graph_fakes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/com/class_factory.h"

namespace velvica::player::graph::testing {
namespace {

// Copies a language code into a fixed field of the stream records, cutting it to N - 1 characters.
// With N = 4, "english" is stored as "eng" plus the terminator.
template <std::size_t N>
void SetLanguage(std::array<char, N>& field, const char* language) {
    // strncpy writes no terminator when the text fills its limit, so the last byte has to be zero
    // beforehand.
    field.fill('\0');
    std::strncpy(field.data(), language, N - 1);
}

// Gives the short word for a media type that FakeBuilder::RenderStream puts in its log entry. A
// null pointer becomes "null", which keeps it apart from an unrecognised type, "other".
std::string TypeName(const GUID* type) {
    if (type == nullptr) {
        return "null";
    }
    if (*type == MEDIATYPE_Video) {
        return "Video";
    }
    if (*type == MEDIATYPE_Audio) {
        return "Audio";
    }
    return "other";
}

// Common base of the fake filters. Extra lists the further interfaces a fake offers beside
// IBaseFilter, and the tag is both the prefix of its log entries and answer keys and the name
// World::TagOf finds for it.
template <typename... Extra>
class FakeFilter : public ComObject<IBaseFilter, Extra...> {
public:
    explicit FakeFilter(std::string tag) : tag_(std::move(tag)) {
        World& w = TheWorld();
        std::lock_guard<std::mutex> guard(w.lock);
        // The cast matters: with several interface bases the object has several addresses, and
        // TagOf is handed an IBaseFilter pointer. Registering plain `this` could store a different
        // address, and the lookup would then say "unknown".
        w.tags[static_cast<IBaseFilter*>(this)] = tag_;
    }
    // Takes World::lock, so the last reference to a fake filter must not be dropped while that
    // lock is held; the thread would deadlock on itself.
    ~FakeFilter() override {
        World& w = TheWorld();
        std::lock_guard<std::mutex> guard(w.lock);
        // Without this, a later object at the same address could be reported under the tag of a
        // dead filter.
        w.tags.erase(static_cast<IBaseFilter*>(this));
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }
    HRESULT Stop() override {
        TheWorld().Add(tag_ + ".Stop");
        return TheWorld().Answer(tag_ + ".Stop");
    }
    HRESULT Pause() override {
        TheWorld().Add(tag_ + ".Pause");
        return S_OK;
    }
    // The start time is part of the log entry but not of the answer key. For the source started at
    // 0 the log holds "source.Run 0", while a scripted result goes under "source.Run".
    HRESULT Run(REFERENCE_TIME start) override {
        TheWorld().Add(tag_ + ".Run " + std::to_string(start));
        return TheWorld().Answer(tag_ + ".Run");
    }
    HRESULT GetState(std::uint32_t, FILTER_STATE* state) override {
        *state = State_Stopped;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        *clock = nullptr;
        return S_OK;
    }
    // The fakes have no pins, so enumeration ends at once with S_FALSE, whatever the index.
    HRESULT EnumPin(int, IPin** pin) override {
        *pin = nullptr;
        return S_FALSE;
    }
    HRESULT FindPin(const char*, IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT JoinFilterGraph(IUnknown*, const char*) override { return S_OK; }

protected:
    std::string tag_;
};

class FakeAac final : public FakeFilter<> {
public:
    FakeAac() : FakeFilter("aac") {}
};

// Source filter whose settings and streams live in the World rather than in the object. Getters
// therefore return what the setters stored or what the test put there, and the values outlive the
// filter. Control calls that answer E_NOTIMPL leave no log entry.
class FakeSource final : public FakeFilter<IUdpMulticast> {
public:
    FakeSource() : FakeFilter("source") {}

    HRESULT GetMulticastIp(std::uint32_t* address) override {
        *address = TheWorld().multicastIp;
        return S_OK;
    }
    // The address is stored before the answer is looked up, so a scripted failure still changes
    // what GetMulticastIp returns. SetNicIp and SetPort work in the same order.
    HRESULT SetMulticastIp(std::uint32_t address) override {
        World& w = TheWorld();
        w.Add("source.SetMulticastIp");
        w.multicastIp = address;
        return w.Answer("source.SetMulticastIp");
    }
    HRESULT GetNicIp(std::uint32_t* address) override {
        *address = TheWorld().nicIp;
        return S_OK;
    }
    HRESULT SetNicIp(std::uint32_t address) override {
        World& w = TheWorld();
        w.Add("source.SetNicIp");
        w.nicIp = address;
        return w.Answer("source.SetNicIp");
    }
    HRESULT SetNicIndex(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetPort(std::uint16_t* port) override {
        *port = TheWorld().port;
        return S_OK;
    }
    HRESULT SetPort(std::uint16_t port) override {
        World& w = TheWorld();
        w.Add("source.SetPort");
        w.port = port;
        return w.Answer("source.SetPort");
    }
    HRESULT GetAudioPid(std::uint16_t*) override { return E_NOTIMPL; }
    HRESULT SetAudioPid(std::uint16_t) override { return E_NOTIMPL; }
    HRESULT GetVideoPid(std::uint16_t*) override { return E_NOTIMPL; }
    HRESULT SetVideoPid(std::uint16_t) override { return E_NOTIMPL; }
    HRESULT GetSubtitlePid(std::uint16_t*) override { return E_NOTIMPL; }
    HRESULT SetSubtitlePid(std::uint16_t) override { return E_NOTIMPL; }
    HRESULT SetAuxFile(const char*) override { return E_NOTIMPL; }
    HRESULT SetSourceFile(const char*) override { return E_NOTIMPL; }
    // Keeps the four arguments in the order video, audio, subtitle, options. They are held as int,
    // so the start value -1 cannot be mistaken for an unsigned argument and shows that no
    // selection was made.
    HRESULT SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid, std::uint16_t subtitlePid,
                          std::uint8_t options) override {
        World& w = TheWorld();
        w.Add("source.SelectStreams");
        w.selected = {videoPid, audioPid, subtitlePid, options};
        return S_OK;
    }
    // The mask is in the log text as well, for example "source.EnableOutputs 3", so a test can
    // check its place among other calls and not just the last value.
    HRESULT EnableOutputs(std::uint8_t mask) override {
        World& w = TheWorld();
        w.Add("source.EnableOutputs " + std::to_string(mask));
        w.enabledMask = mask;
        return S_OK;
    }
    // Copies the record out of World::programs. An index outside the list gives E_INVALIDARG and
    // leaves the output untouched, as in the other per-stream getters that go through Find.
    HRESULT GetStreamSummary(int program, int stream, StreamSummary* summary) override {
        const FakeStream* s = Find(program, stream);
        if (s == nullptr) {
            return E_INVALIDARG;
        }
        *summary = s->summary;
        return S_OK;
    }
    HRESULT GetProgramCount(int* count) override {
        *count = static_cast<int>(TheWorld().programs.size());
        return S_OK;
    }
    HRESULT GetStreamCount(int program, int* count) override {
        const auto& programs = TheWorld().programs;
        if (program < 0 || static_cast<std::size_t>(program) >= programs.size()) {
            return E_INVALIDARG;
        }
        *count = static_cast<int>(programs[static_cast<std::size_t>(program)].size());
        return S_OK;
    }
    // A FakeStream holds a single subtitling entry, so only index 0 is accepted. This matches the
    // subtitling_count of 1 that SubtitleStream sets. The stream's kind is not checked: a video
    // stream returns its default entry.
    HRESULT GetSubtitlingEntry(int program, int stream, int entry,
                               SubtitlingEntry* record) override {
        const FakeStream* s = Find(program, stream);
        if (s == nullptr || entry != 0) {
            return E_INVALIDARG;
        }
        *record = s->entry;
        return S_OK;
    }
    HRESULT GetTeletextEntry(int, int, int, TeletextEntry*) override { return E_INVALIDARG; }
    HRESULT GetVideoInfo(int program, int stream, VideoInfo* info) override {
        const FakeStream* s = Find(program, stream);
        if (s == nullptr) {
            return E_INVALIDARG;
        }
        *info = s->video;
        return S_OK;
    }
    HRESULT GetAudioInfo(int program, int stream, AudioInfo* info) override {
        const FakeStream* s = Find(program, stream);
        if (s == nullptr) {
            return E_INVALIDARG;
        }
        *info = s->audio;
        return S_OK;
    }
    HRESULT GetProgram(int, std::uint16_t*, std::uint16_t*) override { return E_NOTIMPL; }
    HRESULT GetStreamPid(int, int, std::uint16_t*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetScanMode(std::uint8_t) override { return E_NOTIMPL; }
    HRESULT GetServiceCount(int*) override { return E_NOTIMPL; }
    HRESULT GetService(int, char*, char*, std::uint16_t*) override { return E_NOTIMPL; }
    // Answers one poll for a subtitle picture. It writes no log entry but counts the poll and
    // remembers the calling thread, so a test can tell how often and from which threads it was
    // polled. The lock covers the whole body, because the polls may come from a thread other than
    // the test's.
    HRESULT GetSubtitleFrame(std::uint8_t* buffer) override {
        World& w = TheWorld();
        std::lock_guard<std::mutex> guard(w.lock);
        w.pollThreads.insert(std::this_thread::get_id());
        ++w.subtitlePolls;
        // Used once the scripted answers run out. With a queue of one kSubtitleFrameNew, the first
        // poll delivers a picture and later ones report the current one.
        HRESULT answer = kSubtitleFrameCurrent;
        if (!w.subtitleAnswers.empty()) {
            answer = w.subtitleAnswers.front();
            w.subtitleAnswers.pop_front();
        }
        if (answer == kSubtitleFrameNew) {
            // The buffer is written only for a new frame, and then in full, so the caller must
            // supply kSubtitleFrameBytes. A buffer that keeps its old bytes shows that no new
            // frame was delivered.
            std::memset(buffer, 0x42, kSubtitleFrameBytes);
        }
        return answer;
    }
    HRESULT SetTimestampMode(int) override { return E_NOTIMPL; }

private:
    // Bounds-checked lookup by program and stream position, with null for a negative or too large
    // index. The pointer refers into World::programs, so it holds only until that list is changed;
    // callers copy from it at once.
    static const FakeStream* Find(int program, int stream) {
        const auto& programs = TheWorld().programs;
        // The sign is tested before the cast, since -1 as std::size_t would become the largest
        // value.
        if (program < 0 || static_cast<std::size_t>(program) >= programs.size()) {
            return nullptr;
        }
        const auto& streams = programs[static_cast<std::size_t>(program)];
        if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size()) {
            return nullptr;
        }
        return &streams[static_cast<std::size_t>(stream)];
    }
};

// Shared by FakeRenderer and FakeNotify, so both write the same "notify." log entry and add to one
// count of attempts. Surfaces are made only if the numbered and the general answer both succeed;
// on failure the output array is left alone.
HRESULT AllocateFakeSurfaces(VMR9AllocationInfo* info, std::uint32_t* buffers,
                             IVideoSurface** surfaces) {
    World& w = TheWorld();
    w.Add("notify.AllocateSurfaceHelper");
    {
        // The inner block ends the lock before Answer is called, which locks the same mutex. Flags
        // are recorded even for attempts that then fail.
        std::lock_guard<std::mutex> guard(w.lock);
        w.allocationFlags.push_back(info->dwFlags);
    }
    // The answer may be set per attempt ("...#1", "...#2") or for all of them.
    const std::string numbered =
        "notify.AllocateSurfaceHelper#" + std::to_string(w.allocationFlags.size());
    // The list has already grown, so numbering starts at 1. A failure stored under
    // "notify.AllocateSurfaceHelper#1" alone makes the first attempt fail and lets the second go
    // through, which exercises a caller's retry.
    HRESULT hr = w.Answer(numbered);
    if (SUCCEEDED(hr)) {
        // The general answer replaces a successful numbered one, so a numbered success cannot
        // override a general failure.
        hr = w.Answer("notify.AllocateSurfaceHelper");
    }
    if (FAILED(hr)) {
        return hr;
    }
    for (std::uint32_t i = 0; i < *buffers; ++i) {
        surfaces[i] = new FakeSurface(info->Format, static_cast<std::int32_t>(info->dwWidth),
                                      static_cast<std::int32_t>(info->dwHeight));
        // Takes the reference that goes to the caller, who has to release each surface.
        surfaces[i]->AddRef();
    }
    return S_OK;
}

// One object carries the renderer's configuration, mixer, deinterlacing and surface-notify
// interfaces, so a caller can reach them all from the same filter. Its settings are kept in the
// World.
class FakeRenderer final : public FakeFilter<IVMRFilterConfig9, IVMRMixerControl9,
                                             IVMRDeinterlaceControl9, IVMRSurfaceAllocatorNotify9> {
public:
    FakeRenderer() : FakeFilter("renderer") {}

    HRESULT SetNumberOfStreams(std::uint32_t streams) override {
        TheWorld().Add("renderer.SetNumberOfStreams " + std::to_string(streams));
        return TheWorld().Answer("renderer.SetNumberOfStreams");
    }
    // Fixed at 2 and independent of SetNumberOfStreams, whose argument is found in the log only.
    HRESULT GetNumberOfStreams(std::uint32_t* streams) override {
        *streams = 2;
        return S_OK;
    }
    HRESULT SetRenderingMode(std::uint32_t mode) override {
        TheWorld().Add("renderer.SetRenderingMode " + std::to_string(mode));
        return TheWorld().Answer("renderer.SetRenderingMode");
    }
    HRESULT GetRenderingMode(std::uint32_t* mode) override {
        *mode = VMR9Mode_Renderless;
        return S_OK;
    }

    HRESULT SetOutputRect(std::uint32_t stream, const VMR9NormalizedRect* rect) override {
        World& w = TheWorld();
        w.Add("renderer.SetOutputRect " + std::to_string(stream));
        std::lock_guard<std::mutex> guard(w.lock);
        w.outputRects[stream] = *rect;
        return S_OK;
    }
    // Returns the rectangle last set for the stream, or a default one if none was set. The output
    // is filled even when the scripted answer is a failure.
    HRESULT GetOutputRect(std::uint32_t stream, VMR9NormalizedRect* rect) override {
        World& w = TheWorld();
        // Answer must run before the guard below is taken, because it locks the same mutex.
        const HRESULT hr = w.Answer("renderer.GetOutputRect");
        std::lock_guard<std::mutex> guard(w.lock);
        const auto it = w.outputRects.find(stream);
        *rect = it != w.outputRects.end() ? it->second : VMR9NormalizedRect{};
        return hr;
    }
    HRESULT SetMixingPrefs(std::uint32_t prefs) override {
        TheWorld().Add("renderer.SetMixingPrefs");
        TheWorld().mixerPrefs = prefs;
        return TheWorld().Answer("renderer.SetMixingPrefs");
    }
    HRESULT GetMixingPrefs(std::uint32_t* prefs) override {
        *prefs = TheWorld().mixerPrefs;
        return TheWorld().Answer("renderer.GetMixingPrefs");
    }

    // Serves the usual two-step query: a null array asks for the number of modes, a second call
    // fetches them. The steps have different log entries but share one answer key, so a scripted
    // failure hits both.
    HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc*, std::uint32_t* count,
                                        GUID* modes) override {
        World& w = TheWorld();
        w.Add(modes == nullptr ? "renderer.GetNumberOfDeinterlaceModes"
                               : "renderer.GetDeinterlaceModes");
        if (modes == nullptr) {
            *count = w.deinterlaceModes;
        } else {
            *count = std::min(*count, w.deinterlaceModes);
            // Modes are numbered from 1 because an all-zero GUID is GUID_NULL, which
            // SetDeinterlaceMode logs as "off". With three modes in the World and room for two,
            // the caller gets modes 1 and 2 and a count of 2.
            for (std::uint32_t i = 0; i < *count; ++i) {
                modes[i] = GUID{i + 1, 0, 0, {}};
            }
        }
        return w.Answer("renderer.GetNumberOfDeinterlaceModes");
    }
    HRESULT GetDeinterlaceModeCaps(const GUID*, VMR9VideoDesc*, VMR9DeinterlaceCaps*) override {
        TheWorld().Add("renderer.GetDeinterlaceModeCaps");
        return S_OK;
    }
    HRESULT GetDeinterlaceMode(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    // Logs the mode by the number it was given in GetNumberOfDeinterlaceModes. Choosing the first
    // mode for stream 0 gives "renderer.SetDeinterlaceMode 0 mode1".
    HRESULT SetDeinterlaceMode(std::uint32_t stream, const GUID* mode) override {
        TheWorld().Add(
            "renderer.SetDeinterlaceMode " + std::to_string(stream) + " " +
            (*mode == GUID_NULL ? std::string("off") : "mode" + std::to_string(mode->Data1)));
        return S_OK;
    }
    HRESULT GetDeinterlacePrefs(std::uint32_t* prefs) override {
        *prefs = 0;
        return S_OK;
    }
    HRESULT SetDeinterlacePrefs(std::uint32_t prefs) override {
        TheWorld().Add("renderer.SetDeinterlacePrefs " + std::to_string(prefs));
        return S_OK;
    }
    HRESULT GetActualDeinterlaceMode(std::uint32_t, GUID* mode) override {
        TheWorld().Add("renderer.GetActualDeinterlaceMode");
        *mode = GUID_NULL;
        return TheWorld().Answer("renderer.GetActualDeinterlaceMode");
    }

    // Keeps the bare pointer without taking a reference, so a test may call through
    // advisedAllocator only while something else keeps the allocator alive.
    HRESULT AdviseSurfaceAllocator(std::uintptr_t userId,
                                   IVMRSurfaceAllocator9* allocator) override {
        World& w = TheWorld();
        w.Add("renderer.AdviseSurfaceAllocator");
        w.allocatorUserId = userId;
        w.advisedAllocator = allocator;
        return S_OK;
    }
    HRESULT SetD3DDevice(void* device, std::intptr_t) override {
        TheWorld().Add("renderer.SetD3DDevice");
        TheWorld().presenterDevice = device;
        return S_OK;
    }
    // Replaces the recorded device without a log entry; a test sees the change in presenterDevice.
    HRESULT ChangeD3DDevice(void* device, std::intptr_t) override {
        TheWorld().presenterDevice = device;
        return S_OK;
    }
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                  IVideoSurface** surfaces) override {
        return AllocateFakeSurfaces(info, buffers, surfaces);
    }
    HRESULT NotifyEvent(std::int32_t, std::intptr_t, std::intptr_t) override { return S_OK; }
};

class FakeBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT SetFiltergraph(IGraphBuilder*) override {
        TheWorld().Add("builder.SetFiltergraph");
        return TheWorld().Answer("builder.SetFiltergraph");
    }
    // Records a connection request without connecting anything. The answer comes from
    // renderAnswers in call order, one per call, and is S_OK once the queue is empty, so a test
    // can fail just the second attempt by queueing S_OK and then an error.
    HRESULT RenderStream(const GUID*, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                         IBaseFilter* sink) override {
        World& w = TheWorld();
        // The tags are looked up before the lock is taken further down, as TagOf locks too. A null
        // filter is recorded as "none" and a null type as GUID_NULL.
        RenderCall call{type != nullptr ? *type : GUID_NULL, w.TagOf(intermediate), w.TagOf(sink)};
        // A video request straight to the renderer reads "builder.RenderStream Video none
        // renderer". The suffix " nosource" is added when the source is null.
        w.Add("builder.RenderStream " + TypeName(type) + " " + call.intermediate + " " + call.sink +
              (source != nullptr ? "" : " nosource"));
        std::lock_guard<std::mutex> guard(w.lock);
        w.renderCalls.push_back(call);
        HRESULT answer = S_OK;
        if (!w.renderAnswers.empty()) {
            answer = w.renderAnswers.front();
            w.renderAnswers.pop_front();
        }
        return answer;
    }
};

// Filter graph that keeps a list of named filters and a state but never calls Run, Pause or Stop
// on those filters. Events and volumes pass through the World.
class FakeGraph final : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IBasicAudio> {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        // Lets a test act out a graph without audio control: with basicAudio false the interface
        // is refused although the class implements it.
        if (iid == IID_IBasicAudio && !TheWorld().basicAudio) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }

    // The name is part of the answer key, so one particular filter can be made to fail. A refused
    // filter is logged but enters neither the graph's own list nor filtersInGraph.
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override {
        World& w = TheWorld();
        w.Add(std::string("graph.AddFilter ") + name);
        const HRESULT hr = w.Answer(std::string("graph.AddFilter ") + name);
        if (FAILED(hr)) {
            return hr;
        }
        filters_.emplace_back(ComPtr<IBaseFilter>(filter), name);
        std::lock_guard<std::mutex> guard(w.lock);
        w.filtersInGraph.push_back(name);
        return S_OK;
    }
    // Finds the filter by pointer and logs it under the name it was added with. If the scripted
    // answer is a failure the filter stays in both lists; an unknown filter gives VFW_E_NOT_FOUND
    // and no log entry.
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        World& w = TheWorld();
        for (auto it = filters_.begin(); it != filters_.end(); ++it) {
            if (it->first.Get() == filter) {
                // A copy, because the entry that owns the text is erased before the name is last
                // used.
                const std::string name = it->second;
                w.Add("graph.RemoveFilter " + name);
                const HRESULT hr = w.Answer("graph.RemoveFilter " + name);
                if (FAILED(hr)) {
                    return hr;
                }
                // Must come before the lock: erasing drops the graph's reference, and if that was
                // the last one the filter's destructor takes World::lock itself.
                filters_.erase(it);
                std::lock_guard<std::mutex> guard(w.lock);
                w.filtersInGraph.erase(
                    std::find(w.filtersInGraph.begin(), w.filtersInGraph.end(), name));
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }
    // The index is a position in the current list. After removing the filter at 0, the one that
    // was at 1 is found at 0, so a caller that removes while walking must not step forward.
    HRESULT EnumFilter(int index, IBaseFilter** filter) override {
        if (index < 0 || static_cast<std::size_t>(index) >= filters_.size()) {
            *filter = nullptr;
            return S_FALSE;
        }
        filters_[static_cast<std::size_t>(index)].first.CopyTo(filter);
        return S_OK;
    }
    HRESULT FindFilterByName(const char* name, IBaseFilter** filter) override {
        for (auto& entry : filters_) {
            if (entry.second == name) {
                return entry.first.CopyTo(filter);
            }
        }
        return VFW_E_NOT_FOUND;
    }
    HRESULT ConnectDirect(IPin*, IPin*, const CMediaType*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }

    // The state is set to running before the answer is looked up, so it changes whatever the
    // answer is. Pause below changes it on success only.
    HRESULT Run() override {
        TheWorld().Add("graph.Run");
        TheWorld().graphState = State_Running;
        return TheWorld().Answer("graph.Run");
    }
    HRESULT Pause() override {
        TheWorld().Add("graph.Pause");
        const HRESULT hr = TheWorld().Answer("graph.Pause");
        if (SUCCEEDED(hr)) {
            TheWorld().graphState = State_Paused;
        }
        return hr;
    }
    HRESULT Stop() override {
        TheWorld().Add("graph.Stop");
        TheWorld().graphState = State_Stopped;
        return S_OK;
    }
    // Reports the stored state at once, without waiting. The timeout is part of both the log entry
    // and the answer key, so a result for a 100 ms query is stored under "graph.GetState 100".
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override {
        TheWorld().Add("graph.GetState " + std::to_string(timeoutMs));
        *state = TheWorld().graphState;
        return TheWorld().Answer("graph.GetState " + std::to_string(timeoutMs));
    }

    // Hands out the queued events in order. An empty queue gives E_ABORT immediately, whatever the
    // timeout, which ends a caller's loop that drains events.
    HRESULT GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2,
                     std::uint32_t) override {
        World& w = TheWorld();
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.events.empty()) {
            return E_ABORT;
        }
        *code = w.events.front().code;
        *param1 = w.events.front().param1;
        *param2 = w.events.front().param2;
        w.events.pop_front();
        return S_OK;
    }
    // Only counts. A test can compare freedEvents with the number of events it queued to see that
    // each one taken was also freed.
    HRESULT FreeEventParams(std::int32_t, std::intptr_t, std::intptr_t) override {
        World& w = TheWorld();
        std::lock_guard<std::mutex> guard(w.lock);
        ++w.freedEvents;
        return S_OK;
    }
    // The log entry carries message, parameter and whether a window was given, for example
    // "graph.SetNotifyWindow 1025 0 window"; clearing the window ends in " null". Window and
    // message are stored even if the answer is a failure.
    HRESULT SetNotifyWindow(MessageTarget* window, std::uint32_t message,
                            std::intptr_t param) override {
        World& w = TheWorld();
        w.Add("graph.SetNotifyWindow " + std::to_string(message) + " " + std::to_string(param) +
              (window != nullptr ? " window" : " null"));
        w.notifyWindow = window;
        w.notifyMessage = message;
        return w.Answer("graph.SetNotifyWindow");
    }
    HRESULT WaitForCompletion(std::uint32_t timeoutMs, std::int32_t*) override {
        TheWorld().Add("graph.WaitForCompletion " + std::to_string(timeoutMs));
        return E_ABORT;
    }

    HRESULT put_Volume(std::int32_t volume) override {
        World& w = TheWorld();
        w.Add("graph.put_Volume " + std::to_string(volume));
        w.volumes.push_back(volume);
        return S_OK;
    }
    // Reads back the last volume put, or 0 if there was none.
    HRESULT get_Volume(std::int32_t* volume) override {
        *volume = TheWorld().volumes.empty() ? 0 : TheWorld().volumes.back();
        return S_OK;
    }

private:
    std::vector<std::pair<ComPtr<IBaseFilter>, std::string>> filters_;
};

// Makes a T for every request, unless the world says creating `tag` fails.
template <typename T>
class FakeFactory final : public ComObject<IClassFactory> {
public:
    explicit FakeFactory(std::string tag) : tag_(std::move(tag)) {}

    HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
        *object = nullptr;
        World& w = TheWorld();
        // Logged before the answer is looked up, so a refused creation is visible as well. A
        // failure stored under "create.aac" makes the decoder unavailable, and the output pointer
        // is then null.
        w.Add("create." + tag_);
        const HRESULT hr = w.Answer("create." + tag_);
        if (FAILED(hr)) {
            return hr;
        }
        return CreateComObject<T>(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    std::string tag_;
};

// Puts a factory for T in the class table and keeps the cookie needed to take it out again.
template <typename T>
void Register(const CLSID& clsid, const char* tag, std::vector<std::uint32_t>& cookies) {
    ComPtr<IClassFactory> factory(new FakeFactory<T>(tag));
    std::uint32_t cookie = 0;
    // ASSERT_EQ returns from the enclosing function and so needs one that returns void; the
    // FakeClasses constructor could not use it directly. On failure no cookie is stored, so the
    // destructor revokes only what was registered.
    ASSERT_EQ(CoRegisterClassObject(clsid, factory.Get(), &cookie), S_OK);
    cookies.push_back(cookie);
}

}  // namespace

FakeStream VideoStream(std::uint16_t pid, std::uint16_t type) {
    FakeStream s;
    s.summary.stream_type = type;
    s.summary.pid = pid;
    s.summary.selectable = 1;
    s.video.width = 720;
    s.video.height = 576;
    s.video.aspect_x = 16;
    s.video.aspect_y = 9;
    s.video.field_duration_num = 200000;
    s.video.field_duration_den = 1;
    return s;
}

FakeStream AudioStream(std::uint16_t pid, const char* language, std::uint16_t type) {
    FakeStream s;
    s.summary.stream_type = type;
    s.summary.pid = pid;
    s.summary.selectable = 1;
    SetLanguage(s.summary.language, language);
    s.audio.channels = 2;
    s.audio.sample_rate = 48000;
    return s;
}

// The language goes into both the stream summary and its subtitling entry, so the two agree
// whichever one a caller reads.
FakeStream SubtitleStream(std::uint16_t pid, const char* language, std::uint16_t subtitlingType) {
    FakeStream s;
    s.summary.stream_type = 0x06;
    s.summary.pid = pid;
    s.summary.selectable = 1;
    SetLanguage(s.summary.language, language);
    s.summary.subtitling_count = 1;
    SetLanguage(s.entry.language, language);
    s.entry.subtitling_type = subtitlingType;
    return s;
}

void World::Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::move(entry));
}

// Looks up a scripted result without using it up: the same key gives the same answer until the
// test changes the map. Keys need not equal log entries, since many methods log their arguments
// but leave them out of the key.
HRESULT World::Answer(const std::string& method) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = results.find(method);
    return it != results.end() ? it->second : S_OK;
}

bool World::Logged(const std::string& entry) {
    return Find(entry) >= 0;
}

// Compares whole entries, arguments included. A negative `from` counts as 0 and one past the end
// gives -1. To check order, search for the second entry from the first one's position plus 1,
// after making sure the first was found: -1 plus 1 would search the whole log.
int World::Find(const std::string& entry, int from) {
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < log.size(); ++i) {
        if (log[i] == entry) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<std::string> World::Log() {
    std::lock_guard<std::mutex> guard(lock);
    return log;
}

// "none" stands for a null filter, "unknown" for an address no living fake has registered.
std::string World::TagOf(const void* filter) {
    if (filter == nullptr) {
        return "none";
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto it = tags.find(filter);
    return it != tags.end() ? it->second : "unknown";
}

World& TheWorld() {
    static World world;
    return world;
}

// The values set here repeat the initialisers in World, so a field added there, or a changed start
// value, must be carried over here too; otherwise one test's state leaks into the next.
void ResetWorld() {
    World& w = TheWorld();
    std::map<const void*, std::string> tags;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        tags = std::move(w.tags);
    }
    // Everything but the tags of fakes still alive goes back to its start value.
    w.log.clear();
    w.results.clear();
    w.programs.clear();
    w.subtitleAnswers.clear();
    w.pollThreads.clear();
    w.subtitlePolls = 0;
    w.multicastIp = 0;
    w.port = 0;
    w.nicIp = 0xFFFFFFFF;
    w.selected = {-1, -1, -1, -1};
    w.enabledMask = -1;
    w.graphState = State_Stopped;
    w.events.clear();
    w.freedEvents = 0;
    w.volumes.clear();
    w.notifyWindow = nullptr;
    w.notifyMessage = 0;
    w.basicAudio = true;
    w.filtersInGraph.clear();
    w.renderAnswers.clear();
    w.renderCalls.clear();
    w.mixerPrefs = 0x000FE020;
    w.outputRects.clear();
    w.deinterlaceModes = 0;
    w.allocatorUserId = 0;
    w.advisedAllocator = nullptr;
    w.presenterDevice = nullptr;
    w.allocationFlags.clear();
    std::lock_guard<std::mutex> guard(w.lock);
    w.tags = std::move(tags);
}

// Keeps the message number only; both parameters are dropped.
bool RecordingWindow::PostMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) {
    messages.push_back(message);
    return true;
}

// Allocates zeroed planes without row padding. ARGB gets one plane of 4 bytes per pixel; any other
// format is laid out as three planes, a full one and two at half size.
FakeSurface::FakeSurface(std::uint32_t format, std::int32_t width, std::int32_t height) {
    desc_.format = format;
    desc_.width = width;
    desc_.height = height;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (format == kSurfaceArgb) {
        count_ = 1;
        planes_[0].assign(w * h * 4, 0);
        pitches_[0] = width * 4;
    } else {
        count_ = 3;
        // Halves are rounded up so that an odd last column or row still has colour samples. A 5 x
        // 3 picture has 15 bytes in the first plane and 3 x 2 = 6 in each of the others.
        const std::size_t cw = (w + 1) / 2;
        const std::size_t ch = (h + 1) / 2;
        planes_[0].assign(w * h, 0);
        planes_[1].assign(cw * ch, 0);
        planes_[2].assign(cw * ch, 0);
        pitches_ = {width, static_cast<std::int32_t>(cw), static_cast<std::int32_t>(cw)};
    }
}

HRESULT FakeSurface::GetDesc(Desc* desc) {
    *desc = desc_;
    return S_OK;
}

// Lends pointers into the surface's own memory; they stay valid as long as the surface lives,
// since the planes are not resized after construction. For ARGB the second and third pointers are
// null and their pitches 0.
HRESULT FakeSurface::GetPlanes(Planes* planes) {
    for (int i = 0; i < 3; ++i) {
        planes->data[static_cast<std::size_t>(i)] =
            planes_[static_cast<std::size_t>(i)].empty()
                ? nullptr
                : planes_[static_cast<std::size_t>(i)].data();
        planes->pitch[static_cast<std::size_t>(i)] = pitches_[static_cast<std::size_t>(i)];
    }
    planes->count = count_;
    return S_OK;
}

// For a planar surface the three values fill one plane each and `d` is ignored; for ARGB the four
// values repeat as bytes in memory order.
void FakeSurface::Fill(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    if (count_ == 1) {
        for (std::size_t i = 0; i + 3 < planes_[0].size(); i += 4) {
            planes_[0][i] = a;
            planes_[0][i + 1] = b;
            planes_[0][i + 2] = c;
            planes_[0][i + 3] = d;
        }
        return;
    }
    std::fill(planes_[0].begin(), planes_[0].end(), a);
    std::fill(planes_[1].begin(), planes_[1].end(), b);
    std::fill(planes_[2].begin(), planes_[2].end(), c);
}

// The tag given here is what the factory uses in its "create." entries. The filter classes set
// their own tag in their constructors, so the two texts have to be kept the same by hand.
FakeClasses::FakeClasses() {
    Register<FakeGraph>(CLSID_FilterGraph, "graph", cookies_);
    Register<FakeBuilder>(CLSID_CaptureGraphBuilder2, "builder", cookies_);
    Register<FakeRenderer>(CLSID_VideoMixingRenderer9, "renderer", cookies_);
    Register<FakeSource>(CLSID_Kestrane, "source", cookies_);
    Register<FakeAac>(CLSID_AacDecoder, "aac", cookies_);
}

FakeClasses::~FakeClasses() {
    for (std::uint32_t cookie : cookies_) {
        CoRevokeClassObject(cookie);
    }
}

HRESULT FakeNotify::AdviseSurfaceAllocator(std::uintptr_t, IVMRSurfaceAllocator9*) {
    return S_OK;
}

HRESULT FakeNotify::SetD3DDevice(void* device, std::intptr_t) {
    TheWorld().Add("notify.SetD3DDevice");
    TheWorld().presenterDevice = device;
    return S_OK;
}

HRESULT FakeNotify::ChangeD3DDevice(void*, std::intptr_t) {
    return S_OK;
}

HRESULT FakeNotify::AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                          IVideoSurface** surfaces) {
    return AllocateFakeSurfaces(info, buffers, surfaces);
}

HRESULT FakeNotify::NotifyEvent(std::int32_t, std::intptr_t, std::intptr_t) {
    return S_OK;
}

}  // namespace velvica::player::graph::testing
