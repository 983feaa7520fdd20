// demux_bench: the demultiplexer's table scan and play-time video analysers on the fixture
// streams, with libavformat's mpegts demuxer over the same bytes as the scan's peer and
// libavcodec's parsers over the same PES payloads as the analysers' peer. The figures to
// compare are the bytes per second; bench/demux-ratios prints them as ratios.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include "bench/demux_benchmarks.h"
#include "bench/fixture_streams.h"

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (const std::string& fixture : velvica::bench::FixtureNames()) {
        velvica::bench::RegisterScanBenchmarks(fixture);
        velvica::bench::RegisterLibavPeerBenchmarks(fixture);
    }
    for (const std::string& fixture : velvica::bench::FixtureNames()) {
        velvica::bench::RegisterAnalyzeBenchmarks(fixture);
        velvica::bench::RegisterParserPeerBenchmarks(fixture);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
