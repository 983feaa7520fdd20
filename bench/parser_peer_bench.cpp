// The analysers' peer: libavcodec's mpegvideo and h264 parsers finding the frames, key
// pictures and picture sizes in the same reassembled PES payloads, fed one payload at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/demux_benchmarks.h"
#include "bench/fixture_streams.h"

namespace velvica::bench {
namespace {

struct ParserCloser {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

struct ParserSetup {
    const VideoPayloads* video = nullptr;
    AVCodecID codec = AV_CODEC_ID_NONE;
};

void ParseFrames(benchmark::State& state, const ParserSetup* setup) {
    // Parser state carries over between payloads and iterations, as the analysers' does.
    std::unique_ptr<AVCodecParserContext, ParserCloser> parser(av_parser_init(setup->codec));
    std::unique_ptr<AVCodecContext, CodecContextFreer> context(avcodec_alloc_context3(nullptr));
    if (!parser || !context) {
        state.SkipWithError("libavcodec has no parser for the stream");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        frames = 0;
        for (const std::vector<std::uint8_t>& payload : setup->video->payloads) {
            const std::uint8_t* data = payload.data();
            int left = static_cast<int>(payload.size());
            while (left > 0) {
                std::uint8_t* frame = nullptr;
                int frame_size = 0;
                int used = av_parser_parse2(parser.get(), context.get(), &frame, &frame_size, data,
                                            left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                frames += frame_size > 0 ? 1 : 0;
                // A frame that ends right at the start of the data comes back with nothing
                // used; the next call goes on from there.
                if (used < 0 || (used == 0 && frame_size == 0)) {
                    break;
                }
                data += used;
                left -= used;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(setup->video->bytes));
    // Frames completed in one pass, to set beside the analysers' picture counts.
    state.counters["frames"] = static_cast<double>(frames);
}

std::string PidText(std::uint16_t pid) {
    std::ostringstream text;
    text << "0x" << std::hex << pid;
    return text.str();
}

}  // namespace

void RegisterParserPeerBenchmarks(const std::string& fixture) {
    static std::vector<std::unique_ptr<ParserSetup>> setups;
    for (const VideoPayloads& video : FixtureVideo(fixture)) {
        auto setup = std::make_unique<ParserSetup>();
        setup->video = &video;
        setup->codec = video.stream_type == 0x1B   ? AV_CODEC_ID_H264
                       : video.stream_type == 0x01 ? AV_CODEC_ID_MPEG1VIDEO
                                                   : AV_CODEC_ID_MPEG2VIDEO;
        benchmark::RegisterBenchmark(("LibavParser/" + fixture + "/" + PidText(video.pid)).c_str(),
                                     ParseFrames, static_cast<const ParserSetup*>(setup.get()));
        setups.push_back(std::move(setup));
    }
}

}  // namespace velvica::bench
