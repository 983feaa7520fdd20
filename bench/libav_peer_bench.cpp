// The peer: libavformat's mpegts demuxer opening the same bytes from memory and reading every
// packet (av_read_frame until the end), once per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "bench/demux_benchmarks.h"
#include "bench/fixture_streams.h"

namespace velvica::bench {
namespace {

constexpr int kIoBufferSize = 65800;

// Borrows the stream and keeps the read offset. Both callbacks get it back through opaque, so it
// has to outlive the AVIOContext. position stays between 0 and the size, which keeps the unsigned
// subtraction in ReadPacket from wrapping.
struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

// Copies at most size bytes, so the last read may be short: with 100 bytes left and 65800 asked
// for, it returns 100, and the next call returns AVERROR_EOF.
int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    std::size_t left = reader->bytes->size() - reader->position;
    if (left == 0) {
        return AVERROR_EOF;
    }
    std::size_t count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, reader->bytes->data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    auto size = static_cast<std::int64_t>(reader->bytes->size());
    // AVSEEK_SIZE asks for the length only, so it is answered before whence is taken as an origin,
    // and position does not move.
    if ((whence & AVSEEK_SIZE) != 0) {
        return size;
    }
    std::int64_t base = 0;
    // AVSEEK_FORCE can be or'ed into whence; masking it off leaves the plain origin for the
    // switch.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(reader->position);
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    std::int64_t target = base + offset;
    // A target equal to size is valid: the next read then reports the end.
    if (target < 0 || target > size) {
        return AVERROR(EINVAL);
    }
    reader->position = static_cast<std::size_t>(target);
    return target;
}

struct IoContextFreer {
    void operator()(AVIOContext* io) const {
        // avio_context_free does not free the buffer, so that goes first. It is taken from the
        // context because libavformat may have replaced the one it was given.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatContextCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Opens and reads the whole stream; returns false when libavformat refuses it.
bool ReadAll(const std::vector<std::uint8_t>& ts, const AVInputFormat* mpegts) {
    MemoryReader reader{&ts};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    std::unique_ptr<AVIOContext, IoContextFreer> io(
        avio_alloc_context(buffer, kIoBufferSize, 0, &reader, ReadPacket, nullptr, Seek));
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io.get();
    // Leaves pb to the caller: closing the input does not free it, so IoContextFreer does.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, mpegts, nullptr) < 0) {
        return false;  // avformat_open_input frees the context on failure
    }
    // Declared after io and so destroyed before it: the demuxer closes while its I/O context and
    // reader still exist.
    std::unique_ptr<AVFormatContext, FormatContextCloser> format(raw);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        benchmark::DoNotOptimize(packet->size);
        av_packet_unref(packet.get());
    }
    return true;
}

void LibavReadFrames(benchmark::State& state, const std::vector<std::uint8_t>* ts) {
    const AVInputFormat* mpegts = av_find_input_format("mpegts");
    for (auto _ : state) {
        if (!ReadAll(*ts, mpegts)) {
            state.SkipWithError("libavformat did not open the stream");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ts->size()));
}

}  // namespace

void RegisterLibavPeerBenchmarks(const std::string& fixture) {
    // Only the address is kept and the benchmark runs later, so the vector has to stay in place
    // until then.
    benchmark::RegisterBenchmark(("LibavMpegts/read/" + fixture).c_str(), LibavReadFrames,
                                 &Fixture(fixture));
}

}  // namespace velvica::bench
