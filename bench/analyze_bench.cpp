// The play-time video analysers over every reassembled PES payload of a video stream, after a
// scan of the stream has filled its probe slot, as the demuxing thread runs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/demux_benchmarks.h"
#include "bench/fixture_streams.h"
#include "filter/demux/ts_demuxer.h"

namespace velvica::bench {
namespace {

using demux::CTsDemuxer;

struct AnalyzeSetup {
    CTsDemuxer demuxer;
    const VideoPayloads* video = nullptr;
};

// Both report the pictures found in one pass, to set beside the peer's frame count.
void AnalyzeMpeg(benchmark::State& state, AnalyzeSetup* setup) {
    std::int64_t fields = 0;
    for (auto _ : state) {
        fields = 0;
        for (const std::vector<std::uint8_t>& payload : setup->video->payloads) {
            demux::MpegVideoPesInfo info{};
            setup->demuxer.AnalyzeMpegVideo(payload.data(), payload.size(), info);
            fields += info.fields;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(setup->video->bytes));
    state.counters["frames"] = static_cast<double>(fields) / 2;
}

void AnalyzeAvc(benchmark::State& state, AnalyzeSetup* setup) {
    std::int64_t access_units = 0;
    for (auto _ : state) {
        access_units = 0;
        for (const std::vector<std::uint8_t>& payload : setup->video->payloads) {
            demux::AvcPesInfo info{};
            setup->demuxer.AnalyzeAvcVideo(payload.data(), payload.size(), info);
            access_units += info.au_count;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(setup->video->bytes));
    state.counters["frames"] = static_cast<double>(access_units);
}

std::string PidText(std::uint16_t pid) {
    std::ostringstream text;
    text << "0x" << std::hex << pid;
    return text.str();
}

}  // namespace

void RegisterAnalyzeBenchmarks(const std::string& fixture) {
    // The setups live as long as the program: the registered benchmarks point into them.
    static std::vector<std::unique_ptr<AnalyzeSetup>> setups;
    const std::vector<std::uint8_t>& ts = Fixture(fixture);
    for (const VideoPayloads& video : FixtureVideo(fixture)) {
        auto setup = std::make_unique<AnalyzeSetup>();
        setup->demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
        for (std::size_t at = 0; at < ts.size(); at += CTsDemuxer::kChunkSize) {
            std::size_t length = std::min<std::size_t>(CTsDemuxer::kChunkSize, ts.size() - at);
            setup->demuxer.ScanBuffer(ts.data() + at, static_cast<std::int32_t>(length));
        }
        setup->demuxer.SelectVideoStream(video.pid);
        setup->video = &video;

        std::string name = fixture + "/" + PidText(video.pid);
        if (video.stream_type == 0x1B) {
            benchmark::RegisterBenchmark(("AnalyzeAvcVideo/" + name).c_str(), AnalyzeAvc,
                                         setup.get());
        } else {
            benchmark::RegisterBenchmark(("AnalyzeMpegVideo/" + name).c_str(), AnalyzeMpeg,
                                         setup.get());
        }
        setups.push_back(std::move(setup));
    }
}

}  // namespace velvica::bench
