#include "tools/kestrane_probe/filter_extract.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "tools/kestrane_probe/filter_session.h"

namespace velvica::probe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(2);

struct Target {
    KestraneOutput output = KestraneOutput::kVideo;
    std::uint32_t stream_type = 0;
};

// The output that delivers the stream of `pid`: video and audio by stream type, DVB
// subtitles by their descriptor.
std::optional<Target> FindTarget(IUdpMulticast& control, std::uint16_t pid) {
    int programs = 0;
    control.GetProgramCount(&programs);
    for (int p = 0; p < programs; ++p) {
        int streams = 0;
        control.GetStreamCount(p, &streams);
        for (int s = 0; s < streams; ++s) {
            std::uint16_t streamPid = 0;
            std::uint32_t type = 0;
            StreamSummary summary;
            if (control.GetStreamPid(p, s, &streamPid, &type) != S_OK || streamPid != pid)
                continue;
            control.GetStreamSummary(p, s, &summary);
            if (type == 0x01 || type == 0x02 || type == 0x1B)
                return Target{KestraneOutput::kVideo, type};
            if (type == 0x03 || type == 0x04 || type == 0x11 || type == 0x81)
                return Target{KestraneOutput::kAudio, type};
            if (summary.subtitling_count > 0)
                return Target{KestraneOutput::kSubtitles, type};
        }
    }
    return std::nullopt;
}

}  // namespace

ExtractResult ExtractThroughFilter(const ExtractRequest& request) {
    ExtractResult result;
    ProbeOutcome& outcome = result.outcome;
    const bool file = request.source.kind == ProbeSource::Kind::kFile;
    if (file) {
        std::string error;
        switch (CheckSourceFile(request.source.file, error)) {
            case FileCheck::kMissing:
                return {{ProbeStatus::kMissing, error}};
            case FileCheck::kUnreadable:
                return {{ProbeStatus::kUnreadable, error}};
            case FileCheck::kUsable:
                break;
        }
    }

    FilterSession session;
    std::string error;
    if (!session.Ready(error))
        return {{ProbeStatus::kNoFilter, error}};
    const HRESULT started = session.Start(request.source, request.nic, false);
    if (started != S_OK)
        return {{ProbeStatus::kUnreadable, "cannot receive (" + ResultText(started) + ")"}};

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
    KestraneCounters counters;
    for (;;) {
        counters = session.Counters();
        if (counters.play_phase)
            break;
        if (counters.parse_finished || counters.rejected ||
            (file && counters.source_drained && counters.bytes_taken == 0)) {
            return {{ProbeStatus::kNotTransportStream,
                     "not a transport stream (the first chunk must start with the sync byte "
                     "0x47 and hold whole 188-byte packets)",
                     counters.bytes_taken}};
        }
        if (Clock::now() >= deadline) {
            if (counters.bytes_taken == 0)
                return {{file ? ProbeStatus::kUnreadable : ProbeStatus::kNothingReceived,
                         "nothing received before the time limit"}};
            return {{ProbeStatus::kNoSuchStream,
                     "the tables were not complete before the time limit", counters.bytes_taken}};
        }
        std::this_thread::sleep_for(kPoll);
    }

    IUdpMulticast& control = session.Control();
    const std::optional<Target> target = FindTarget(control, request.pid);
    if (!target) {
        return {{ProbeStatus::kNoSuchStream,
                 "no video, audio or DVB subtitle stream with PID " + std::to_string(request.pid),
                 counters.bytes_taken}};
    }
    result.stream_type = target->stream_type;

    std::ofstream out(request.out, std::ios::binary | std::ios::trunc);
    if (!out)
        return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};

    switch (target->output) {
        case KestraneOutput::kVideo:
            control.SelectStreams(request.pid, 0, 0, 0);
            control.EnableOutputs(4);
            break;
        case KestraneOutput::kAudio:
            control.SelectStreams(0, request.pid, 0, 0);
            control.EnableOutputs(8);
            break;
        case KestraneOutput::kSubtitles:
            control.SelectStreams(0, 0, request.pid, 0);
            control.EnableOutputs(16);
            break;
    }

    std::vector<std::uint8_t> buffer(kKestraneMaxFrameBytes);
    IKestraneDiagnostics& diagnostics = session.Diagnostics();
    for (;;) {
        // Whether everything read has been demultiplexed, taken before the frames are, so
        // that no frame queued before it is left behind.
        counters = session.Counters();
        const bool finished = file ? counters.source_drained && counters.chunks_queued == 0 &&
                                         counters.bytes_routed == counters.bytes_taken
                                   : Clock::now() >= deadline;
        bool took = false;
        KestraneFrameFacts facts;
        while (diagnostics.TakeFrame(target->output, buffer.data(), kKestraneMaxFrameBytes,
                                     &facts) == S_OK) {
            took = true;
            out.write(reinterpret_cast<const char*>(buffer.data()), facts.size);
            ++result.frames;
            result.bytes += static_cast<std::uint64_t>(facts.size);
        }
        if (!out)
            return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};
        if (finished)
            break;
        if (!took)
            std::this_thread::sleep_for(kPoll);
    }
    out.close();
    if (!out)
        return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};
    outcome.bytes_read = counters.bytes_taken;
    return result;
}

}  // namespace velvica::probe
