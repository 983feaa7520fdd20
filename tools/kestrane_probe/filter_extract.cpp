/*
 * Runs the source filter on a file or network source, waits for it to read the stream's tables,
 * finds the output that carries the requested PID and writes that output's payloads to a file.
 * Subtitle frames are pulled from the filter's queue by a polling loop, while video and audio are
 * pushed through the output pin into a sink's callback. Both ways share the output stream, the
 * frame and byte counts and one deadline. A file ends when the session's counters show that it has
 * been worked through, a network source when the deadline passes.
 */
#include "tools/kestrane_probe/filter_extract.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/com_ptr.h"
#include "tools/kestrane_probe/filter_session.h"
#include "tools/kestrane_probe/sample_sink.h"

namespace velvica::probe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(2);

// Which filter output to enable for the requested PID, with the stream type that is reported in
// the result.
struct Target {
    KestraneOutput output = KestraneOutput::kVideo;
    std::uint32_t stream_type = 0;
};

// The output that delivers the stream of `pid`: video and audio by stream type, DVB
// subtitles by their descriptor.
std::optional<Target> FindTarget(IUdpMulticast& control, std::uint16_t pid) {
    // Counts start at 0, so a call that does not set them leaves the loops with nothing to do.
    int programs = 0;
    control.GetProgramCount(&programs);
    for (int p = 0; p < programs; ++p) {
        int streams = 0;
        control.GetStreamCount(p, &streams);
        for (int s = 0; s < streams; ++s) {
            std::uint16_t streamPid = 0;
            std::uint32_t type = 0;
            StreamSummary summary;
            // If several programs list the PID, the first entry of a supported kind decides; an
            // entry of another kind lets the search go on.
            if (control.GetStreamPid(p, s, &streamPid, &type) != S_OK || streamPid != pid)
                continue;
            control.GetStreamSummary(p, s, &summary);
            if (type == 0x01 || type == 0x02 || type == 0x1B)
                return Target{KestraneOutput::kVideo, type};
            if (type == 0x03 || type == 0x04 || type == 0x11 || type == 0x81)
                return Target{KestraneOutput::kAudio, type};
            // DVB subtitles travel as private data, whose stream type does not tell them from
            // other private streams, so the descriptor decides.
            if (summary.subtitling_count > 0)
                return Target{KestraneOutput::kSubtitles, type};
        }
    }
    return std::nullopt;
}

// Waits until everything the filter read has been demultiplexed and the output's queue is
// empty (file), or until the deadline (network).
bool SourceFinished(const FilterSession& session, KestraneOutput output, bool file,
                    Clock::time_point deadline) {
    const KestraneCounters counters = session.Counters();
    // A network source has no end to detect, so only the time counts here, even if frames are
    // still queued.
    if (!file)
        return Clock::now() >= deadline;
    // A drained source is not enough: chunks may still wait, be partly routed or have left frames
    // in this output's queue. The deadline plays no part for a file, so a long one is read to its
    // end.
    return counters.source_drained && counters.chunks_queued == 0 &&
           counters.bytes_routed == counters.bytes_taken &&
           counters.frames_queued[static_cast<int>(output)] == 0;
}

// The subtitle stream: PES payloads straight from the filter's queue.
bool TakeQueuedFrames(FilterSession& session, KestraneOutput output, bool file,
                      Clock::time_point deadline, std::ofstream& out, ExtractResult& result) {
    std::vector<std::uint8_t> buffer(kKestraneMaxFrameBytes);
    IKestraneDiagnostics& diagnostics = session.Diagnostics();
    for (;;) {
        // Whether everything read has been demultiplexed, taken before the frames are, so
        // that no frame queued before it is left behind.
        const KestraneCounters counters = session.Counters();
        // Unlike SourceFinished this leaves out the frame queue, because the loop below empties it
        // before `finished` is acted on. A network source gets one last emptying after its
        // deadline in the same way.
        const bool finished = file ? counters.source_drained && counters.chunks_queued == 0 &&
                                         counters.bytes_routed == counters.bytes_taken
                                   : Clock::now() >= deadline;
        bool took = false;
        KestraneFrameFacts facts;
        while (diagnostics.TakeFrame(output, buffer.data(), kKestraneMaxFrameBytes, &facts) ==
               S_OK) {
            took = true;
            out.write(reinterpret_cast<const char*>(buffer.data()), facts.size);
            ++result.frames;
            result.bytes += static_cast<std::uint64_t>(facts.size);
        }
        // Tested before `finished`, so that a failed write in the last round is still reported.
        if (!out)
            return false;
        if (finished)
            return true;
        // Sleeps only after a round without frames; while frames keep coming the queue is emptied
        // without a pause.
        if (!took)
            std::this_thread::sleep_for(kPoll);
    }
}

// Video and audio: the filter's output pin connected to a sink, as the player's graph
// connects it to a decoder. The filter is stopped for the connection (it has found its
// tables, so the stop leaves reception running), then run with the sink.
ProbeOutcome ExtractThroughPin(FilterSession& session, const ExtractRequest& request,
                               KestraneOutput output, bool file, Clock::time_point deadline,
                               std::ofstream& out, ExtractResult& result) {
    IUdpMulticast& control = session.Control();
    IBaseFilter& source = session.Filter();
    const bool video = output == KestraneOutput::kVideo;
    source.Stop();
    // The PID's position in the call picks the output: video first, audio second, subtitles third.
    // The other positions are 0.
    if (video)
        control.SelectStreams(request.pid, 0, 0, 0);
    else
        control.SelectStreams(0, request.pid, 0, 0);

    ComPtr<IPin> pin;
    HRESULT hr = source.FindPin(video ? "Video" : "Audio", pin.Put());
    if (FAILED(hr))
        return {ProbeStatus::kNoFilter, "the filter has no " +
                                            std::string(video ? "video" : "audio") + " pin (" +
                                            ResultText(hr) + ")"};
    // The callback holds references to `out`, `result` and `request`, so the sink has to be
    // stopped and disconnected before this function returns from a run.
    ComPtr<CSampleSink> sink(new CSampleSink([&](const ReceivedSample& sample) {
        out.write(reinterpret_cast<const char*>(sample.payload.data()),
                  static_cast<std::streamsize>(sample.payload.size()));
        ++result.frames;
        result.bytes += sample.payload.size();
        if (request.on_sample) {
            request.on_sample({sample.start, sample.stop, sample.has_time, sample.sync_point,
                               sample.discontinuity,
                               static_cast<std::int32_t>(sample.payload.size())});
        }
    }));
    hr = pin->Connect(sink->InputPin(), nullptr);
    // Any result but S_OK is refused, other success codes included.
    if (hr != S_OK)
        return {ProbeStatus::kNoSuchStream,
                "the output pin did not connect (" + ResultText(hr) + ")"};
    control.EnableOutputs(video ? 4 : 8);
    // The sink runs before the source, so that it is ready when the first sample arrives.
    sink->Run(0);
    hr = source.Run(0);
    if (FAILED(hr)) {
        // The sink is already running at this point and has to be stopped before leaving.
        sink->Stop();
        return {ProbeStatus::kUnreadable, "cannot run the filter (" + ResultText(hr) + ")"};
    }
    while (!SourceFinished(session, output, file, deadline))
        std::this_thread::sleep_for(kPoll);
    // Upstream first: the pin delivers the frame it holds and ends its stream, then the sink.
    source.Stop();
    sink->Stop();
    pin->Disconnect();
    sink->InputPin()->Disconnect();
    result.through_pin = true;
    // The callback does not check its writes. A failed write stays recorded in the stream's state
    // and shows up here, after the run has ended.
    if (!out)
        return {ProbeStatus::kOutputFailed, "cannot write " + request.out.string()};
    return {ProbeStatus::kDone, ""};
}

}  // namespace

// Goes through fixed stages: check the file, start the session, wait for the tables, find the
// stream, open the output, extract. A stage that fails returns a fresh result holding only the
// outcome, so frame and byte counts gathered before a failure are dropped.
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

    // Counted from the start of reception. For a network source it covers the tables and the
    // extraction: with 5000 ms and tables complete after 1200 ms, about 3800 ms are left for
    // frames. For a file it limits only the wait for the tables.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
    KestraneCounters counters;
    for (;;) {
        counters = session.Counters();
        // Tested before the failure conditions, so a short source that has already reached the
        // play phase is not taken for a bad one.
        if (counters.play_phase)
            break;
        // The last condition catches an empty file, which is drained without a byte taken and
        // would otherwise wait for the deadline.
        if (counters.parse_finished || counters.rejected ||
            (file && counters.source_drained && counters.bytes_taken == 0)) {
            return {{ProbeStatus::kNotTransportStream,
                     "not a transport stream (the first chunk must start with the sync byte "
                     "0x47 and hold whole 188-byte packets)",
                     counters.bytes_taken}};
        }
        if (Clock::now() >= deadline) {
            // Separates silence from a stream whose tables stayed incomplete; silence is reported
            // as unreadable for a file and as nothing received for a network.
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

    // Opened only once the stream is found, because opening empties an existing file; the failures
    // above leave it as it was.
    std::ofstream out(request.out, std::ios::binary | std::ios::trunc);
    if (!out)
        return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};

    if (target->output == KestraneOutput::kSubtitles) {
        // Select the PID first, then enable the output. No pin is connected here, so the filter
        // keeps running and the frames wait in its queue.
        control.SelectStreams(0, 0, request.pid, 0);
        control.EnableOutputs(16);
        if (!TakeQueuedFrames(session, target->output, file, deadline, out, result))
            return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};
    } else {
        const ProbeOutcome through =
            ExtractThroughPin(session, request, target->output, file, deadline, out, result);
        if (through.status != ProbeStatus::kDone)
            return {through};
    }
    // Read again, since the earlier counters date from the end of the table wait and miss what was
    // taken during extraction.
    counters = session.Counters();
    // Closing flushes the buffered bytes, so the check after it also catches a write that fails
    // only now, such as on a full disk.
    out.close();
    if (!out)
        return {{ProbeStatus::kOutputFailed, "cannot write " + request.out.string()}};
    outcome.bytes_read = counters.bytes_taken;
    return result;
}

}  // namespace velvica::probe
