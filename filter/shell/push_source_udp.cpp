// CPushSourceUdp: configuration, state changes, the control interface and the diagnostics.

#include "filter/shell/push_source_udp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filter/input/demuxing_thread.h"
#include "filter/input/parsing_thread.h"
#include "filter/input/pes_assembly.h"
#include "filter/shell/output_media_types.h"
#include "platform/com/task_memory.h"
#include "platform/debug/debug_output.h"

namespace velvica {

// Drives the filter's life: settings gathered under filterLock_ go to the receiver when Run first
// starts it, and Run then starts the parsing thread and, in play mode, the demuxing thread.
// SelectStreams copies the chosen streams' facts from the demuxer's tables to the selection, the
// media types and the pins, and EnableOutputs opens the start gate. The workers, pins and getters
// share the PipelineContext. Where locks nest, the order is filterLock_, subtitlePidLock,
// tablesLock, mediaTypeLock_. Stop ends the workers only when playPhase is false.
static_assert(kKestraneMaxFrameBytes == PesAssembly::kCapacity);

namespace {

// What a copy into a fixed path buffer answers when the text does not fit.
constexpr HRESULT kPathTooLong = HRESULT_FROM_WIN32(122);  // ERROR_INSUFFICIENT_BUFFER

void DebugFormat(const char* format, long long value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    OutputDebugStringA(text);
}

// Copies a path of at most `limit` bytes into `to`.
HRESULT CopyPath(const char* from, std::size_t limit, std::string& to) {
    // Looking one byte past the limit is enough to tell a fit from an overflow: with a limit of 4,
    // "abcd" measures 4 and is taken, while "abcde" measures 5 and is refused. A refused path
    // leaves `to` as it was.
    const std::size_t length = ::strnlen(from, limit + 1);
    if (length > limit)
        return kPathTooLong;
    to.assign(from, length);
    return S_OK;
}

CSampleQueue* QueueOf(PipelineContext& context, KestraneOutput output) {
    switch (output) {
        case KestraneOutput::kVideo:
            return &context.videoQueue;
        case KestraneOutput::kAudio:
            return &context.audioQueue;
        case KestraneOutput::kSubtitles:
            return &context.subtitleQueue;
    }
    // Reached only by a value outside the three outputs; TakeFrame answers E_INVALIDARG for it.
    return nullptr;
}

}  // namespace

// The context is built from the demuxer and the receiver, and the video pin from the subtitle
// pin's output, so those members have to be constructed first. Both callbacks keep `this`, which
// ties their use to the life of the filter.
CPushSourceUdp::CPushSourceUdp()
    : CBaseFilter(CLSID_Kestrane),
      receiver_(std::make_unique<CUdpReceiver>()),
      demuxer_(std::make_unique<demux::CTsDemuxer>()),
      context_(std::make_unique<PipelineContext>(*demuxer_, *receiver_)),
      subtitlePin_(*this, *context_),
      videoPin_(*this, *context_, mediaTypeLock_, videoType_, timestampMode_,
                subtitlePin_.Output()),
      audioPin_(*this, *context_, mediaTypeLock_, audioType_) {
    context_->postEvent = [this](std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
        NotifyEvent(code, param1, param2);
    };
    context_->firstVideoPtsSink = [this](std::uint64_t pts) {
        subtitlePin_.Output().SetFirstVideoPts(pts);
    };
}

CPushSourceUdp::~CPushSourceUdp() {
    // Stop leaves the workers running while playPhase is true, so the flag is cleared first to
    // make this Stop tear them down.
    context_->playPhase.store(false);
    Stop();
    // Joined after Stop has let go of filterLock_. The DVB decoding loop is given that lock too,
    // and joining while holding it could block on a thread that waits for it.
    parsingThread_.Join();
    demuxingThread_.Join();
    dvbDecodingThread_.Join();
}

// The pins are fixed for the filter's life, so no lock is needed; taking the filter lock here
// would invert the lock order for callers that hold the state lock.
CBasePin* CPushSourceUdp::GetPin(int n) {
    switch (n) {
        case 0:
            return &videoPin_;
        case 1:
            return &audioPin_;
        case 2:
            return &subtitlePin_;
        default:
            return nullptr;
    }
}

// State changes.

HRESULT CPushSourceUdp::Run(REFERENCE_TIME start) {
    AutoLock hold(filterLock_);
    PipelineContext& context = *context_;
    // The settings reach the receiver only while this flag is false, so a setter called after a
    // successful start does not change the running receiver. The flag is set at the end of the
    // block, so after a failed Init or start the next Run tries everything again.
    if (!receiverStarted_) {
        receiver_->SetGroupAddress(group_);
        receiver_->SetInterfaceAddress(nicAddress_);
        // port_ is kept in host byte order and converted here, while the debug line below gets the
        // unconverted value.
        receiver_->SetPort(htons(port_));
        receiver_->SetInterfaceIndex(static_cast<std::int32_t>(nicIndex_));
        if (!sourcePath_.empty())
            receiver_->SetSourcePath(sourcePath_);
        const std::uint8_t runMode = runMode_.load();
        context.runMode.store(runMode);
        {
            // The getters read the demuxer under this lock, so its settings are changed under it
            // too.
            AutoLock tables(context.tablesLock);
            demuxer_->SetRunMode(runMode);
        }
        DebugFormat("Ip addres: %d - UINT network order\n",
                    static_cast<std::int32_t>(receiver_->GroupAddress()));
        DebugFormat("Nic address: %d - UINT network order\n",
                    static_cast<std::int32_t>(receiver_->InterfaceAddress()));
        DebugFormat("Port: %d \n", port_);

        context.sourceKind.store(sourceKind_);
        videoPin_.SetSourceKind(sourceKind_);
        audioPin_.SetSourceKind(sourceKind_);
        subtitlePin_.SetSourceKind(sourceKind_);
        receiver_->SetSourceKind(sourceKind_);
        const HRESULT init = receiver_->Init();
        {
            AutoLock tables(context.tablesLock);
            demuxer_->SetSourceKind(sourceKind_);
            // The size is asked for after Init. Zero or less is passed on as 0, since casting a
            // negative size such as -1 would give an enormous limit.
            const std::int64_t size = receiver_->FileSize();
            demuxer_->SetByteLimit(size > 0 ? static_cast<std::uint64_t>(size) : 0);
        }
        // A failed bind is reported as the plain value 0x801, which is no failure code.
        if (init != S_OK)
            return init;
        const HRESULT started = receiver_->StartReceiving();
        if (FAILED(started))
            return started;
        OutputDebugStringA("Receiver started...\n");
        receiverStarted_ = true;
    }
    // A worker that is still joinable is kept, so a Run after Pause, or after a Stop that tore
    // nothing down, goes on with the same threads.
    if (!parsingThread_.Joinable()) {
        // Cleared before the thread exists (in both run modes), so that a Stop right after
        // this Run waits until the thread has let go of the pipeline.
        context.parseFinished.Reset();
        if (parsingThread_.Start([&context] { RunParsingThread(context); }, "kestrane-parse"))
            OutputDebugStringA("Parsing thread started.\n");
        else
            context.parseFinished.Set();
    }
    // The demuxing thread exists only in play mode. The context's copy of the mode decides, so a
    // SetScanMode after the receiver has started does not count here.
    if (context.runMode.load() == kRunModePlay && !demuxingThread_.Joinable()) {
        if (demuxingThread_.Start([&context] { RunDemuxingThread(context); }, "kestrane-demux"))
            OutputDebugStringA("Demuxing thread thread started.\n");
    }
    // Comes last: when the receiver does not start, Run returns earlier and the base filter is not
    // told to run.
    return CBaseFilter::Run(start);
}

HRESULT CPushSourceUdp::Pause() {
    AutoLock hold(filterLock_);
    return CBaseFilter::Pause();
}

HRESULT CPushSourceUdp::Stop() {
    AutoLock hold(filterLock_);
    // With playPhase true, the call just clears the flag and the workers keep running; with it
    // false, they are torn down. Of two Stops in a row during the play phase, the first therefore
    // clears the flag and the second does the teardown, unless something sets the flag in between.
    if (!context_->playPhase.load())
        TearDown();
    context_->playPhase.store(false);
    return CBaseFilter::Stop();
}

// Runs under filterLock_, which Stop holds. The receiver stops first, then the parsing thread is
// waited for, and only after that are the demuxing thread and the pins told to stop. Nothing is
// joined here; the destructor does that.
void CPushSourceUdp::TearDown() {
    PipelineContext& context = *context_;
    receiver_->StopReceiving();

    // The stop comes before the wake-up: a thread woken before it could see no stop, take the
    // (auto-reset) wake-up and wait out its whole poll interval.
    context.parseStop.Set();
    receiver_->Queue().DataEvent().Set();
    // Opened so that reading held back by a closed throttle can go on and meet the stop.
    context.throttle.Set();
    // This wait has no timeout, so whoever clears parseFinished must see to it that it is set
    // again, as Run does when the thread fails to start.
    context.parseFinished.Wait(INFINITE);

    // The same order as for parsing: the stop first, then the events that a waiting thread may be
    // held by.
    context.demuxStop.Set();
    context.dataReady.Set();
    context.startGate.Set();

    videoPin_.StopEvent().Set();
    audioPin_.StopEvent().Set();
    // The DVB decoding loop was handed this same event, so setting it signals that thread as well
    // as the pin.
    subtitlePin_.StopEvent().Set();

    if (context.runMode.load() == kRunModeScanOnly)
        parsingThread_.Wait(1000);
}

void CPushSourceUdp::StartDvbDecoding() {
    // A second start would replace dvbDecoding_ and destroy the loop that the first thread still
    // uses.
    if (dvbDecodingThread_.Joinable())
        return;
    dvbDecoding_ = std::make_unique<DvbDecodingLoop>(
        filterLock_, subtitleFrameState_, context_->subtitleQueue, subtitlePin_.Output(),
        subtitlePin_.StopEvent(), [this](REFERENCE_TIME& now) { return StreamTime(now); });
    // The thread gets the bare pointer, so dvbDecoding_ has to keep the loop alive until the
    // destructor has joined the thread.
    DvbDecodingLoop* loop = dvbDecoding_.get();
    if (dvbDecodingThread_.Start([loop] { loop->Run(); }, "kestrane-dvbsub"))
        OutputDebugStringA("DVB decoding thread started.\n");
}

// Configuration.

HRESULT CPushSourceUdp::GetMulticastIp(std::uint32_t* address) {
    if (address == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    *address = group_;
    return S_OK;
}

HRESULT CPushSourceUdp::SetMulticastIp(std::uint32_t address) {
    AutoLock hold(filterLock_);
    group_ = address;
    OutputDebugStringA("Multicast ip address set. \n");
    return S_OK;
}

HRESULT CPushSourceUdp::GetNicIp(std::uint32_t* address) {
    if (address == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    *address = nicAddress_;
    return S_OK;
}

HRESULT CPushSourceUdp::SetNicIp(std::uint32_t address) {
    AutoLock hold(filterLock_);
    nicAddress_ = address;
    OutputDebugStringA("NIC ip address set. \n");
    return S_OK;
}

HRESULT CPushSourceUdp::SetNicIndex(std::uint32_t index) {
    AutoLock hold(filterLock_);
    nicIndex_ = index;
    OutputDebugStringA("NIC index address set. \n");
    return S_OK;
}

HRESULT CPushSourceUdp::GetPort(std::uint16_t* port) {
    if (port == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    *port = port_;
    return S_OK;
}

HRESULT CPushSourceUdp::SetPort(std::uint16_t port) {
    AutoLock hold(filterLock_);
    port_ = port;
    OutputDebugStringA("Port set. \n");
    return S_OK;
}

HRESULT CPushSourceUdp::GetAudioPid(std::uint16_t* pid) {
    if (pid == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    *pid = context_->selection.audio_pid.load();
    return S_OK;
}

HRESULT CPushSourceUdp::SetAudioPid(std::uint16_t) {
    return S_OK;
}

HRESULT CPushSourceUdp::GetVideoPid(std::uint16_t* pid) {
    if (pid == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    *pid = context_->selection.video_pid.load();
    return S_OK;
}

HRESULT CPushSourceUdp::SetVideoPid(std::uint16_t) {
    return S_OK;
}

HRESULT CPushSourceUdp::GetSubtitlePid(std::uint16_t* pid) {
    if (pid == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    // Taken inside filterLock_, so code that holds subtitlePidLock must not go on to take
    // filterLock_.
    AutoLock subtitle(context_->subtitlePidLock);
    *pid = context_->subtitlePid;
    return S_OK;
}

// Looks the PID up in the demuxer's tables. A PID without a stream is no error: the stored PID
// becomes 0 and the answer is still S_OK. A stream without subtitling entries is chosen, but sets
// no page ids and starts no decoding.
HRESULT CPushSourceUdp::SetSubtitlePid(std::uint16_t pid) {
    PipelineContext& context = *context_;
    AutoLock hold(context.subtitlePidLock);
    AutoLock tables(context.tablesLock);
    const demux::StreamInfo* stream = demuxer_->FindStream(pid);
    if (stream == nullptr) {
        context.subtitlePid = 0;
        return S_OK;
    }
    context.subtitlePid = pid;
    if (!stream->subtitling.empty()) {
        // Only the first subtitling entry supplies the page ids, even when the stream lists
        // several.
        const demux::SubtitlingEntry& first = stream->subtitling.front();
        subtitlePin_.Output().SetPageIds(first.composition_page_id, first.ancillary_page_id);
        // SelectStreams stores options_ before it calls here. Bit 0x01 asks for decoding inside
        // the filter, and the selection flag is published before the thread starts.
        if ((options_.load() & 0x01) != 0) {
            context.selection.dvb_decoding.store(true, std::memory_order_release);
            StartDvbDecoding();
        }
    }
    return S_OK;
}

HRESULT CPushSourceUdp::SetAuxFile(const char* path) {
    if (path == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    return CopyPath(path, kMaxPath, auxPath_);
}

HRESULT CPushSourceUdp::SetSourceFile(const char* path) {
    AutoLock hold(filterLock_);
    sourceKind_ = PipelineContext::kSourceFile;
    if (path == nullptr)
        return E_POINTER;
    if (*path == '\0')
        return E_FAIL;
    return CopyPath(path, kMaxPath, sourcePath_);
}

// Copies the chosen streams' facts out of the demuxer's tables. A video or audio PID that is not
// found leaves its part of the selection as it was, though its media type is rebuilt from a null
// stream. The answer is S_OK either way, so a caller cannot tell from it whether the PIDs exist.
HRESULT CPushSourceUdp::SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid,
                                      std::uint16_t subtitlePid, std::uint8_t options) {
    options_.store(options);
    PipelineContext& context = *context_;
    StreamSelection& selection = context.selection;
    bool videoFound = false;
    std::int32_t subtitleAspectX = 0;
    std::int32_t subtitleAspectY = 0;
    {
        AutoLock tables(context.tablesLock);
        const demux::StreamInfo* video = demuxer_->FindStream(videoPid);
        const demux::StreamInfo* audio = demuxer_->FindStream(audioPid);
        {
            // The video and audio pins copy these types under the same lock, so neither can read
            // one half replaced.
            AutoLock types(mediaTypeLock_);
            videoType_ = BuildVideoMediaType(video);
            audioType_ = BuildAudioMediaType(audio);
        }
        if (video != nullptr) {
            videoFound = true;
            selection.video_pid.store(videoPid, std::memory_order_release);
            selection.video_type.store(video->stream_type, std::memory_order_release);
            // Stored after the PID and the type with release order, so a reader that sees the flag
            // through an acquire load also sees those two.
            selection.video_selected.store(true, std::memory_order_release);
            demuxer_->SelectVideoStream(videoPid);
            videoPin_.SetFormat(video->aspect_x, video->aspect_y, video->width, video->height,
                                video->field_duration_num, video->field_duration_den);
            if (!SubtitleAspectForVideo(video->stream_type, video->aspect_x, video->aspect_y,
                                        video->width, video->height, subtitleAspectX,
                                        subtitleAspectY)) {
                // 0 marks that there is no ratio to pass on; it cannot clash with a real one,
                // since SubtitleAspectForVideo refuses zero results.
                subtitleAspectX = 0;
            }
        }
        if (audio != nullptr) {
            selection.audio_pid.store(audioPid, std::memory_order_release);
            audioSynchronised_.store(audio->sync_seen);
            selection.audio_type.store(audio->stream_type, std::memory_order_release);
            audioPin_.SetStreamFacts(audio->channels, audio->sample_rate);
        }
    }
    // Called after tablesLock is released. SetSubtitlePid takes subtitlePidLock first and
    // tablesLock second, and calling it inside the block above would reverse that order.
    SetSubtitlePid(subtitlePid);
    // Without a usable ratio the subtitle pin keeps the one it had.
    if (videoFound && subtitleAspectX != 0)
        subtitlePin_.SetPictureAspect(subtitleAspectX, subtitleAspectY);
    return S_OK;
}

// Switches outputs on only; a bit left out of the mask does not turn its output off again.
HRESULT CPushSourceUdp::EnableOutputs(std::uint8_t mask) {
    AutoLock hold(filterLock_);
    StreamSelection& selection = context_->selection;
    // The value 2 stands for all three outputs and is compared whole, not as a bit. A mask of 0x0C
    // enables video and audio, while 0x06 enables only video: it is not equal to 2 and has just
    // the 0x04 bit of the three.
    const bool all = mask == 2;
    if (all || (mask & 0x04) != 0)
        selection.video_enabled.store(true, std::memory_order_release);
    if (all || (mask & 0x08) != 0)
        selection.audio_enabled.store(true, std::memory_order_release);
    if (all || (mask & 0x10) != 0)
        selection.subtitles_enabled.store(true, std::memory_order_release);
    // Tests the stored flag and not the mask, so audio enabled by an earlier call counts too.
    if (selection.audio_enabled.load())
        audioPin_.Enable();
    // Opened after the flags are stored, so a thread let through finds them set. It opens for
    // every mask, even one that enables nothing.
    context_->startGate.Set();
    return S_OK;
}

// Tables.

const demux::StreamInfo* CPushSourceUdp::StreamAt(int program, int stream) const {
    // The caller must hold tablesLock for as long as it uses the returned pointer, because that
    // points into the demuxer's own vectors. Negative indexes are refused before the cast to an
    // unsigned size.
    const std::vector<demux::ProgramInfo>& programs = demuxer_->Programs();
    if (program < 0 || static_cast<std::size_t>(program) >= programs.size())
        return nullptr;
    const std::vector<demux::StreamInfo>& streams =
        programs[static_cast<std::size_t>(program)].streams;
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size())
        return nullptr;
    return &streams[static_cast<std::size_t>(stream)];
}

HRESULT CPushSourceUdp::GetStreamSummary(int program, int stream, StreamSummary* summary) {
    if (summary == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    // The demuxer checks both indexes itself and reports a bad one as false.
    return demuxer_->CopyStreamSummary(program, stream, *summary) ? S_OK : E_INVALIDARG;
}

HRESULT CPushSourceUdp::GetProgramCount(int* count) {
    if (count == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    *count = demuxer_->ProgramCount();
    return S_OK;
}

HRESULT CPushSourceUdp::GetStreamCount(int program, int* count) {
    if (count == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    if (program < 0 || program >= demuxer_->ProgramCount())
        return E_INVALIDARG;
    *count = demuxer_->StreamCount(program);
    return S_OK;
}

HRESULT CPushSourceUdp::GetSubtitlingEntry(int program, int stream, int entry,
                                           SubtitlingEntry* record) {
    if (record == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    const demux::StreamInfo* info = StreamAt(program, stream);
    // `info` is tested first, so the entry count is read only from an existing stream. A stream
    // with no entries refuses every index, 0 included.
    if (info == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= info->subtitling.size())
        return E_INVALIDARG;
    *record = info->subtitling[static_cast<std::size_t>(entry)];
    return S_OK;
}

HRESULT CPushSourceUdp::GetTeletextEntry(int program, int stream, int entry,
                                         TeletextEntry* record) {
    if (record == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    const demux::StreamInfo* info = StreamAt(program, stream);
    if (info == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= info->teletext.size())
        return E_INVALIDARG;
    *record = info->teletext[static_cast<std::size_t>(entry)];
    return S_OK;
}

HRESULT CPushSourceUdp::GetVideoInfo(int program, int stream, VideoInfo* info) {
    if (info == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    return demuxer_->CopyVideoInfo(program, stream, *info) ? S_OK : E_INVALIDARG;
}

HRESULT CPushSourceUdp::GetAudioInfo(int program, int stream, AudioInfo* info) {
    if (info == nullptr)
        return E_POINTER;
    AutoLock hold(filterLock_);
    AutoLock tables(context_->tablesLock);
    return demuxer_->CopyAudioInfo(program, stream, *info) ? S_OK : E_INVALIDARG;
}

HRESULT CPushSourceUdp::GetProgram(int program, std::uint16_t* programNumber,
                                   std::uint16_t* pmtPid) {
    if (programNumber == nullptr || pmtPid == nullptr)
        return E_POINTER;
    // This lock is enough, as no setting guarded by filterLock_ is read. The call can therefore
    // answer even while Stop holds filterLock_ and waits for the parsing thread.
    AutoLock tables(context_->tablesLock);
    if (program < 0 || program >= demuxer_->ProgramCount())
        return E_INVALIDARG;
    const std::uint16_t number =
        demuxer_->Programs()[static_cast<std::size_t>(program)].program_number;
    *programNumber = number;
    *pmtPid = demuxer_->GetPmtPid(number);
    return S_OK;
}

HRESULT CPushSourceUdp::GetStreamPid(int program, int stream, std::uint16_t* pid,
                                     std::uint32_t* streamType) {
    if (pid == nullptr || streamType == nullptr)
        return E_POINTER;
    AutoLock tables(context_->tablesLock);
    const demux::StreamInfo* info = StreamAt(program, stream);
    if (info == nullptr)
        return E_INVALIDARG;
    *pid = info->pid;
    *streamType = info->stream_type;
    return S_OK;
}

HRESULT CPushSourceUdp::SetScanMode(std::uint8_t mode) {
    // Other modes are ignored and still answered with S_OK. Run passes the value on only while it
    // sets up the receiver, so the call has to come before that.
    if (mode == kRunModeScanOnly)
        runMode_.store(kRunModeScanOnly);
    return S_OK;
}

HRESULT CPushSourceUdp::GetServiceCount(int* count) {
    if (count == nullptr)
        return E_POINTER;
    AutoLock tables(context_->tablesLock);
    *count = demuxer_->ServiceCount();
    return S_OK;
}

HRESULT CPushSourceUdp::GetService(int index, char* providerName, char* serviceName,
                                   std::uint16_t* serviceId) {
    if (providerName == nullptr || serviceName == nullptr || serviceId == nullptr)
        return E_POINTER;
    AutoLock tables(context_->tablesLock);
    const std::vector<demux::ServiceInfo>& services = demuxer_->Services();
    if (index < 0 || static_cast<std::size_t>(index) >= services.size())
        return E_INVALIDARG;
    const demux::ServiceInfo& service = services[static_cast<std::size_t>(index)];
    // The whole stored field is copied, size() bytes for each name, so both buffers must be at
    // least that large. Nothing is added after the copied bytes.
    std::memcpy(providerName, service.provider_name.data(), service.provider_name.size());
    std::memcpy(serviceName, service.service_name.data(), service.service_name.size());
    *serviceId = service.service_id;
    return S_OK;
}

HRESULT CPushSourceUdp::GetSubtitleFrame(std::uint8_t* buffer) {
    // filterLock_ is passed on, not taken here. The DVB decoding loop is given the same lock and
    // the same subtitleFrameState_, so the two sides meet over that state.
    return TakeSubtitleFrame(filterLock_, subtitleFrameState_, subtitlePin_.Output(), buffer);
}

HRESULT CPushSourceUdp::SetTimestampMode(int mode) {
    AutoLock hold(filterLock_);
    // The video pin refers to this same atomic and loads it for each frame, so a change counts
    // from the next frame it stamps.
    timestampMode_.store(mode);
    return S_OK;
}

// ISpecifyPropertyPages.

HRESULT CPushSourceUdp::GetPages(CAUUID* pages) {
    if (pages == nullptr)
        return E_POINTER;
    // By COM rules the array comes from the task allocator and the caller frees it with
    // CoTaskMemFree. If the allocation fails, `pages` stays untouched.
    auto* elements = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (elements == nullptr)
        return E_OUTOFMEMORY;
    elements[0] = CLSID_KestraneProperties;
    pages->cElems = 1;
    pages->pElems = elements;
    return S_OK;
}

// IKestraneDiagnostics.

HRESULT CPushSourceUdp::GetCounters(KestraneCounters* counters) {
    if (counters == nullptr)
        return E_POINTER;
    PipelineContext& context = *context_;
    // The values are read one after another while the workers run, so they do not show a single
    // moment: a frame can leave a queue between two reads.
    KestraneCounters values;
    values.receiver_dropped_bytes = receiver_->DroppedBytes();
    values.receiver_dropped_datagrams = receiver_->DroppedDatagrams();
    values.bytes_taken = context.bytesTaken.load();
    values.bytes_routed = context.bytesRouted.load();
    values.sync_bytes_skipped = context.syncBytesSkipped.load();
    values.frames_dropped = context.frameBound.DroppedFrames();
    values.frame_bytes_dropped = context.frameBound.DroppedBytes();
    values.frame_bytes_held = context.frameBound.Held();
    values.frame_bytes_limit = context.frameBound.Limit();
    values.frames_queued[0] = context.videoQueue.Count();
    values.frames_queued[1] = context.audioQueue.Count();
    values.frames_queued[2] = context.subtitleQueue.Count();
    values.chunks_queued = context.demuxQueue.Count();
    {
        // This block ends before filterLock_ is taken below; nested, the two locks would be in the
        // reverse of the order Run uses.
        AutoLock tables(context.tablesLock);
        values.tables_complete = demuxer_->AreTablesComplete() ? 1 : 0;
        values.rejected = demuxer_->IsRejected() ? 1 : 0;
        // Asks for the PAT, the PMTs and the stream probing separately and leaves the SDT to its
        // own field.
        values.tables_found_all =
            demuxer_->IsPatComplete() && demuxer_->ArePmtsParsed() && demuxer_->AreStreamsProbed()
                ? 1
                : 0;
        values.sdt_complete = demuxer_->IsSdtComplete() ? 1 : 0;
    }
    values.source_drained = context.sourceDrained.load() ? 1 : 0;
    values.play_phase = context.playPhase.load() ? 1 : 0;
    {
        AutoLock hold(filterLock_);
        // The event alone can be set without a thread, for instance after a failed start in Run,
        // so a joinable thread is required as well. Run starts that thread under the same lock.
        values.parse_finished = parsingThread_.Joinable() && context.parseFinished.IsSet() ? 1 : 0;
    }
    *counters = values;
    return S_OK;
}

HRESULT CPushSourceUdp::SetFrameMemoryLimit(std::int64_t bytes) {
    // The smallest limit is 1 byte; zero and negative values are refused and the old limit stays.
    if (bytes < 1)
        return E_INVALIDARG;
    context_->frameBound.SetLimit(bytes);
    return S_OK;
}

HRESULT CPushSourceUdp::TakeFrame(KestraneOutput output, std::uint8_t* buffer,
                                  std::int32_t capacity, KestraneFrameFacts* facts) {
    if (buffer == nullptr || facts == nullptr)
        return E_POINTER;
    PipelineContext& context = *context_;
    CSampleQueue* queue = QueueOf(context, output);
    // The capacity is compared with the largest possible frame, not with the next one, so a small
    // buffer is refused before Pop and costs no frame. The static_assert ties this bound to the
    // assembly's capacity, and the memcpy below relies on it.
    if (queue == nullptr || capacity < kKestraneMaxFrameBytes)
        return E_INVALIDARG;
    PesFramePtr frame = queue->Pop();
    // Opens the throttle once 3 or fewer frames remain, also when Pop found nothing. It has to
    // stand before the return below, or an empty queue behind a closed throttle could stay empty.
    if (context.IsFileSource() && queue->Count() <= 3)
        context.throttle.Set();
    if (!frame)
        return S_FALSE;
    std::memcpy(buffer, frame->data, static_cast<std::size_t>(frame->size));
    // Built in a local, so the caller's record is written once, after all facts have been read
    // from the frame.
    KestraneFrameFacts copy;
    copy.size = frame->size;
    copy.pts = frame->pts;
    copy.pts_present = frame->pts_present;
    copy.discontinuity = frame->discontinuity;
    copy.stream_type = frame->stream_type;
    copy.key = frame->key;
    copy.sync_point = frame->sync_point;
    copy.picture_count = frame->picture_count;
    copy.key_index = frame->key_index;
    copy.aspect_x = frame->aspect_x;
    copy.aspect_y = frame->aspect_y;
    copy.width = frame->width;
    copy.height = frame->height;
    copy.afd = frame->afd;
    copy.first_video_pts = frame->first_video_pts;
    *facts = copy;
    return S_OK;
}

HRESULT CPushSourceUdp::GetStreamDetails(int program, int stream, KestraneStreamDetails* details) {
    if (details == nullptr)
        return E_POINTER;
    AutoLock tables(context_->tablesLock);
    const demux::StreamInfo* info = StreamAt(program, stream);
    if (info == nullptr)
        return E_INVALIDARG;
    // Copied field by field under tablesLock, so no pointer into the tables leaves the call; the
    // two flags go out as 1 or 0.
    details->declared_type = info->declared_type;
    details->pcr_pid = info->pcr_pid;
    details->probed = info->probed ? 1 : 0;
    details->sync_seen = info->sync_seen ? 1 : 0;
    return S_OK;
}

}  // namespace velvica
