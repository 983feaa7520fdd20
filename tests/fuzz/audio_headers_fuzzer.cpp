// Feeds arbitrary bytes to the audio header probes: the whole input as one PES payload, and
// as a run of packet-sized payloads with the stream record carried from one to the next.
// Every range is copied to a buffer of its own exact size so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/demux/audio_headers.h"

namespace {

using velvica::demux::StreamInfo;
using Probe = void (*)(const std::uint8_t*, const std::uint8_t*, StreamInfo&);

constexpr std::size_t kPacketPayload = 184;

void Check(const StreamInfo& stream) {
    if (!stream.probed)
        return;
    // Probed records hold table values only (LATM may carry an explicit 24-bit rate).
    if (stream.layer > 3 || stream.version > 3 || stream.channels > 15 ||
        stream.sample_rate > 2 * 0xFFFFFFu || stream.audio_bit_rate > 10240 || !stream.sync_seen) {
        __builtin_trap();
    }
}

void Run(Probe probe, const std::uint8_t* data, std::size_t size) {
    StreamInfo whole;
    const std::vector<std::uint8_t> copy(data, data + size);
    probe(copy.data(), copy.data() + copy.size(), whole);
    Check(whole);

    StreamInfo carried;
    for (std::size_t offset = 0; offset < size; offset += kPacketPayload) {
        const std::size_t length = size - offset < kPacketPayload ? size - offset : kPacketPayload;
        const std::vector<std::uint8_t> piece(data + offset, data + offset + length);
        const StreamInfo before = carried;
        probe(piece.data(), piece.data() + piece.size(), carried);
        Check(carried);
        // A probed record is never rewritten.
        if (before.probed &&
            (carried.sample_rate != before.sample_rate || carried.channels != before.channels)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(velvica::demux::ProbeMpegAudio, data, size);
    Run(velvica::demux::ProbeAc3, data, size);
    Run(velvica::demux::ProbeLatm, data, size);
    return 0;
}
