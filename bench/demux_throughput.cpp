// demux_throughput FILE: the demuxing thread's own work on a transport-stream file held in
// memory, in the chunks the parsing thread hands it: packet routing, PES reassembly, the
// video analysis, Emit into the output queue, and a consumer that takes and frees each frame.
// The file's tables are scanned first (not timed) to find the first video stream, which is
// selected and enabled alone. Prints, as its last line, "demux: X MB/s" (10^6 bytes of the
// file per second, the best of the passes).
//
// bench/demux-throughput runs it beside ffmpeg's stream copy of the same file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "filter/demux/ts_demuxer.h"
#include "filter/input/pes_router.h"
#include "filter/input/pipeline_context.h"
#include "filter/input/udp_receiver.h"

namespace {

using velvica::PipelineContext;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = velvica::CUdpReceiver::kChunkThreshold;
constexpr double kMinimumSeconds = 3.0;
constexpr int kMinimumPasses = 3;

struct Chunk {
    const std::uint8_t* data;
    std::int32_t size;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demux_throughput FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < kChunk) {
        std::fprintf(stderr, "demux_throughput: %s: missing or shorter than one chunk\n", argv[1]);
        return 1;
    }
    std::vector<Chunk> chunks;
    for (std::size_t at = 0; at < file.size(); at += kChunk)
        chunks.push_back(
            {file.data() + at, static_cast<std::int32_t>(std::min(kChunk, file.size() - at))});

    velvica::demux::CTsDemuxer demuxer;
    velvica::CUdpReceiver receiver;
    PipelineContext context(demuxer, receiver);
    demuxer.SetSourceKind(velvica::demux::CTsDemuxer::kSourceFile);
    demuxer.SetByteLimit(file.size());
    for (const Chunk& chunk : chunks) {
        if (!demuxer.ScanBuffer(chunk.data, chunk.size) || demuxer.AreTablesComplete())
            break;
    }
    const velvica::demux::StreamInfo* video = nullptr;
    for (const auto& program : demuxer.Programs()) {
        for (const auto& stream : program.streams) {
            if (video == nullptr && (stream.stream_type == 0x1B || stream.stream_type == 0x02 ||
                                     stream.stream_type == 0x01))
                video = &stream;
        }
    }
    if (video == nullptr) {
        std::fprintf(stderr, "demux_throughput: %s: no video stream found\n", argv[1]);
        return 1;
    }
    context.selection.video_pid = video->pid;
    context.selection.video_type = video->stream_type;
    context.selection.video_selected = true;
    context.selection.video_enabled = true;
    demuxer.SelectVideoStream(video->pid);

    double best = 0.0;
    std::uint64_t frames = 0;
    double total = 0.0;
    for (int pass = 0; pass < kMinimumPasses || total < kMinimumSeconds; ++pass) {
        auto router = std::make_unique<velvica::CPesRouter>(context);
        router->Clear();
        router->FixStreamTypes();
        router->BeginPass();
        context.firstVideoPts = velvica::PesFrame::kUnknownPts;
        frames = 0;
        const Clock::time_point start = Clock::now();
        for (const Chunk& chunk : chunks) {
            router->RouteChunk(chunk.data, chunk.size);
            while (velvica::PesFramePtr frame = context.videoQueue.Pop())
                ++frames;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        total += seconds;
        best = std::max(best, static_cast<double>(file.size()) / seconds / 1e6);
    }
    std::printf("video PID 0x%04X, stream type 0x%02X, %llu frames per pass\n", video->pid,
                video->stream_type, static_cast<unsigned long long>(frames));
    std::printf("demux: %.1f MB/s\n", best);
    return 0;
}
