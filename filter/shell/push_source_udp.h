#pragma once
// CPushSourceUdp: the source filter at the head of the player's graph. It receives one
// channel's transport stream (a multicast group, or a file), finds its programs and streams,
// and demultiplexes the chosen video, audio and subtitle streams into frames for its three
// output pins. Hosts configure and query it through IUdpMulticast; ISpecifyPropertyPages
// names its property page; IKestraneDiagnostics serves tools and tests.
//
// It owns the whole input pipeline: the receiver, the demultiplexer, the parsing and
// demuxing threads with their queues (PipelineContext), and the pins. The first Run starts
// reception and the threads; they are never restarted. A Stop before the playing phase
// (graph event 800000) tears the pipeline down; once the playing phase has begun, the first
// Stop only stops the filter's state and the next one tears down. Destruction tears down.
//
// Locks: the filter lock guards configuration, state changes and the locked interface
// methods; it is taken before the base filter's state lock. The demultiplexer's tables have
// a lock of their own (PipelineContext::tablesLock), taken after the filter lock and the
// subtitle-PID lock, and never held while waiting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "filter/demux/ts_demuxer.h"
#include "filter/input/pipeline_context.h"
#include "filter/input/udp_receiver.h"
#include "filter/shell/dvb_decoding_thread.h"
#include "filter/shell/kestrane_diagnostics.h"
#include "filter/shell/property_pages_interface.h"
#include "filter/shell/push_pin_audio.h"
#include "filter/shell/push_pin_subs.h"
#include "filter/shell/push_pin_video.h"
#include "filter/shell/udp_multicast.h"
#include "platform/media/base_filter.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/thread.h"

namespace velvica {

class CPushSourceUdp final
    : public CBaseFilter<IUdpMulticast, ISpecifyPropertyPages, IKestraneDiagnostics> {
public:
    // The longest source or auxiliary path, in bytes.
    static constexpr std::size_t kMaxPath = 260;
    static constexpr std::uint8_t kRunModePlay = PipelineContext::kRunModePlay;
    static constexpr std::uint8_t kRunModeScanOnly = PipelineContext::kRunModeScanOnly;

    CPushSourceUdp();

    // IMediaFilter.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IUdpMulticast.
    HRESULT GetMulticastIp(std::uint32_t* address) override;
    HRESULT SetMulticastIp(std::uint32_t address) override;
    HRESULT GetNicIp(std::uint32_t* address) override;
    HRESULT SetNicIp(std::uint32_t address) override;
    HRESULT SetNicIndex(std::uint32_t index) override;
    HRESULT GetPort(std::uint16_t* port) override;
    HRESULT SetPort(std::uint16_t port) override;
    HRESULT GetAudioPid(std::uint16_t* pid) override;
    HRESULT SetAudioPid(std::uint16_t pid) override;
    HRESULT GetVideoPid(std::uint16_t* pid) override;
    HRESULT SetVideoPid(std::uint16_t pid) override;
    HRESULT GetSubtitlePid(std::uint16_t* pid) override;
    HRESULT SetSubtitlePid(std::uint16_t pid) override;
    HRESULT SetAuxFile(const char* path) override;
    HRESULT SetSourceFile(const char* path) override;
    HRESULT SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid, std::uint16_t subtitlePid,
                          std::uint8_t options) override;
    HRESULT EnableOutputs(std::uint8_t mask) override;
    HRESULT GetStreamSummary(int program, int stream, StreamSummary* summary) override;
    HRESULT GetProgramCount(int* count) override;
    HRESULT GetStreamCount(int program, int* count) override;
    HRESULT GetSubtitlingEntry(int program, int stream, int entry,
                               SubtitlingEntry* record) override;
    HRESULT GetTeletextEntry(int program, int stream, int entry, TeletextEntry* record) override;
    HRESULT GetVideoInfo(int program, int stream, VideoInfo* info) override;
    HRESULT GetAudioInfo(int program, int stream, AudioInfo* info) override;
    HRESULT GetProgram(int program, std::uint16_t* programNumber, std::uint16_t* pmtPid) override;
    HRESULT GetStreamPid(int program, int stream, std::uint16_t* pid,
                         std::uint32_t* streamType) override;
    HRESULT SetScanMode(std::uint8_t mode) override;
    HRESULT GetServiceCount(int* count) override;
    HRESULT GetService(int index, char* providerName, char* serviceName,
                       std::uint16_t* serviceId) override;
    HRESULT GetSubtitleFrame(std::uint8_t* buffer) override;
    HRESULT SetTimestampMode(int mode) override;

    // ISpecifyPropertyPages.
    HRESULT GetPages(CAUUID* pages) override;

    // IKestraneDiagnostics.
    HRESULT GetCounters(KestraneCounters* counters) override;
    HRESULT SetFrameMemoryLimit(std::int64_t bytes) override;
    HRESULT TakeFrame(KestraneOutput output, std::uint8_t* buffer, std::int32_t capacity,
                      KestraneFrameFacts* facts) override;
    HRESULT GetStreamDetails(int program, int stream, KestraneStreamDetails* details) override;

    // The pins: 0 video, 1 audio, 2 subtitles; null for other numbers.
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override;

private:
    ~CPushSourceUdp() override;

    void TearDown();
    // Starts the DVB decoding thread unless it runs already (subtitle-PID lock held).
    void StartDvbDecoding();
    // The stream record at these indices, or null (tables lock held).
    const demux::StreamInfo* StreamAt(int program, int stream) const;

    CriticalSection filterLock_;

    // Configuration.
    std::uint32_t group_ = 0;       // network byte order
    std::uint32_t nicAddress_ = 0;  // network byte order
    std::uint16_t port_ = 0;        // host byte order
    std::uint32_t nicIndex_ = 0xFFFFFFFFu;
    std::string auxPath_;
    std::string sourcePath_;
    std::atomic<std::uint8_t> runMode_{kRunModePlay};
    std::uint8_t sourceKind_ = PipelineContext::kSourceUdp;
    std::atomic<std::uint8_t> options_{0};
    std::atomic<std::int32_t> timestampMode_{1};
    // The chosen audio stream's sync-seen flag (kept, not read).
    std::atomic<bool> audioSynchronised_{false};

    bool receiverStarted_ = false;
    // What GetSubtitleFrame finds (filter lock): 3 nothing to show, 2 a new page waits, 1 the
    // page was taken.
    std::uint8_t subtitleFrameState_ = 3;

    // The video and audio types SelectStreams builds for the pins to offer. They have a lock
    // of their own, which the video pin's streaming thread takes to record a format change:
    // Stop waits for that thread while holding the filter's locks.
    CriticalSection mediaTypeLock_;
    CMediaType videoType_;
    CMediaType audioType_;

    // Owned objects; the threads are declared last so that they end before the rest goes.
    std::unique_ptr<CUdpReceiver> receiver_;
    std::unique_ptr<demux::CTsDemuxer> demuxer_;
    std::unique_ptr<PipelineContext> context_;
    // The subtitle pin first: the video pin hands its output the first video PTS and wraps.
    CPushPinUdpSubs subtitlePin_;
    CPushPinUdpVideo videoPin_;
    CPushPinUdpAudio audioPin_;
    Thread parsingThread_;
    Thread demuxingThread_;
    // The DVB decoding thread's state, made when the thread starts.
    std::unique_ptr<DvbDecodingLoop> dvbDecoding_;
    Thread dvbDecodingThread_;
};

}  // namespace velvica
