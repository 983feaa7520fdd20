#pragma once
// PipelineContext: what the filter's parsing and demuxing threads share with the filter
// object and with each other: the demultiplexer and the lock over its tables, the receiver,
// the demux chunk queue, the three output queues and their memory bound, the events that
// start, wake, brake and stop the threads, the stream selection and the time stamps learnt
// from the stream. The filter owns one; the threads get it by reference.
//
// Memory order: the selection fields are written by the control interface and read by the
// demuxing thread without a lock. They are atomics; each is a single value that is only
// set (enable flags) or written before the start gate opens (PIDs and stream types), and the
// gate's event orders those writes before the thread's reads.

#include <atomic>
#include <cstdint>
#include <functional>

#include "filter/demux/ts_demuxer.h"
#include "filter/input/chunk_queue.h"
#include "filter/input/frame_memory_bound.h"
#include "filter/input/pes_frame.h"
#include "filter/input/sample_queue.h"
#include "filter/input/udp_receiver.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

namespace velvica {

struct StreamSelection {
    std::atomic<std::uint16_t> video_pid{0};
    std::atomic<std::uint16_t> audio_pid{0};
    std::atomic<std::uint16_t> video_type{0};
    std::atomic<std::uint16_t> audio_type{0};
    std::atomic<bool> video_selected{false};
    std::atomic<bool> video_enabled{false};
    std::atomic<bool> audio_enabled{false};
    std::atomic<bool> subtitles_enabled{false};
    std::atomic<bool> dvb_decoding{false};
};

struct PipelineContext {
    static constexpr std::uint8_t kRunModePlay = demux::CTsDemuxer::kRunModePlay;
    static constexpr std::uint8_t kRunModeScanOnly = demux::CTsDemuxer::kRunModeScanOnly;
    static constexpr std::uint8_t kSourceUdp = CUdpReceiver::kSourceUdp;
    static constexpr std::uint8_t kSourceFile = CUdpReceiver::kSourceFile;

    // Posts a graph event (code, param1, param2); set by the filter before the threads start.
    using EventPoster = std::function<void(std::int32_t, std::intptr_t, std::intptr_t)>;
    // Hands the first video PTS to the subtitle output.
    using PtsSink = std::function<void(std::uint64_t)>;

    PipelineContext(demux::CTsDemuxer& tables, CUdpReceiver& input)
        : demuxer(tables), receiver(input) {}
    PipelineContext(const PipelineContext&) = delete;
    PipelineContext& operator=(const PipelineContext&) = delete;

    void Post(std::int32_t code, std::intptr_t param1, std::intptr_t param2) const {
        if (postEvent)
            postEvent(code, param1, param2);
    }
    bool IsFileSource() const { return sourceKind.load(std::memory_order_relaxed) != kSourceUdp; }

    // The demultiplexer; every call into it is made under tablesLock, because the parsing
    // thread, the demuxing thread and the control interface all use it.
    demux::CTsDemuxer& demuxer;
    CriticalSection tablesLock;
    CUdpReceiver& receiver;

    // Chunks from the parsing thread to the demuxing thread.
    CChunkQueue demuxQueue{CChunkQueue::Mode::kHeap};
    // The output queues and the bound on the memory they hold together.
    FrameMemoryBound frameBound;
    CSampleQueue videoQueue{&frameBound};
    CSampleQueue audioQueue{&frameBound};
    CSampleQueue subtitleQueue{&frameBound};

    // All manual-reset.
    Event startGate{EventReset::Manual, false};     // EnableOutputs, Stop
    Event dataReady{EventReset::Manual, false};     // chunks wait for the demuxing thread
    Event parseFinished{EventReset::Manual, true};  // the parsing thread is not running
    Event throttle{EventReset::Manual, true};       // file source: the parsing thread may go on
    Event parseStop{EventReset::Manual, false};
    Event demuxStop{EventReset::Manual, false};

    std::atomic<std::uint8_t> runMode{kRunModePlay};
    std::atomic<std::uint8_t> sourceKind{kSourceUdp};
    StreamSelection selection;
    CriticalSection subtitlePidLock;
    std::uint16_t subtitlePid = 0;  // under subtitlePidLock

    std::atomic<bool> playPhase{false};
    // Written by the demuxing thread only; unknown = all bits set.
    std::atomic<std::uint64_t> firstVideoPts{PesFrame::kUnknownPts};
    std::atomic<std::uint64_t> audioStartPts{PesFrame::kUnknownPts};

    // File source: the parsing thread has taken every byte of the file.
    std::atomic<bool> sourceDrained{false};
    // Bytes the parsing thread took from the receiver, and bytes the demuxing thread routed.
    std::atomic<std::uint64_t> bytesTaken{0};
    std::atomic<std::uint64_t> bytesRouted{0};
    // Bytes the demuxing thread passed over to find the packets' sync bytes again.
    std::atomic<std::uint64_t> syncBytesSkipped{0};

    EventPoster postEvent;
    PtsSink firstVideoPtsSink;
};

}  // namespace velvica
