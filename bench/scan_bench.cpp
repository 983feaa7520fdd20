// ScanBuffer fed 65800-byte chunks of a fixture, as the parsing thread feeds it. A fresh
// demultiplexer per iteration; its construction is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/demux_benchmarks.h"
#include "bench/fixture_streams.h"
#include "filter/demux/ts_demuxer.h"

namespace velvica::bench {
namespace {

using demux::CTsDemuxer;

// Feeds chunks until the demultiplexer stops wanting them (play mode) or the stream ends;
// returns the bytes handed over.
std::size_t Feed(CTsDemuxer& demuxer, const std::vector<std::uint8_t>& ts, bool until_complete) {
    std::size_t at = 0;
    while (at < ts.size() && !(until_complete && demuxer.AreTablesComplete())) {
        std::size_t length = std::min<std::size_t>(CTsDemuxer::kChunkSize, ts.size() - at);
        if (!demuxer.ScanBuffer(ts.data() + at, static_cast<std::int32_t>(length))) {
            break;
        }
        at += length;
    }
    return at;
}

void Scan(benchmark::State& state, const std::vector<std::uint8_t>* ts, std::uint8_t run_mode) {
    std::int64_t bytes = 0;
    bool complete = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto demuxer = std::make_unique<CTsDemuxer>();
        demuxer->SetRunMode(run_mode);
        demuxer->SetSourceKind(CTsDemuxer::kSourceFile);
        demuxer->SetByteLimit(ts->size());
        state.ResumeTiming();

        bytes +=
            static_cast<std::int64_t>(Feed(*demuxer, *ts, run_mode == CTsDemuxer::kRunModePlay));

        state.PauseTiming();
        complete = complete && demuxer->AreTablesComplete() && demuxer->AreStreamsProbed();
        demuxer.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    if (!complete) {
        state.SkipWithError("the scan did not probe every stream");
    }
}

}  // namespace

void RegisterScanBenchmarks(const std::string& fixture) {
    const std::vector<std::uint8_t>* ts = &Fixture(fixture);
    benchmark::RegisterBenchmark(("ScanBuffer/play/" + fixture).c_str(), Scan, ts,
                                 CTsDemuxer::kRunModePlay);
    benchmark::RegisterBenchmark(("ScanBuffer/scan/" + fixture).c_str(), Scan, ts,
                                 CTsDemuxer::kRunModeScanOnly);
}

}  // namespace velvica::bench
