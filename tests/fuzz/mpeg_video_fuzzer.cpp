// Feeds arbitrary bytes to the MPEG video readers with their state carried across calls: the
// probe search over packet-sized ranges and then over the whole input (a gathered PES packet),
// and the play-time analysis over the input cut into PES-like pieces at picture and sequence
// start codes. Every range is copied to a buffer of its own exact size so that a read past it
// is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/demux/mpeg_video_headers.h"

namespace {

using namespace velvica::demux;

constexpr std::size_t kPacketPayload = 184;

void CheckInfo(const MpegVideoPesInfo& info) {
    if (info.fields < 0 || info.fields_before_key < 0 || info.fields_before_key > info.fields) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StreamInfo stream;
    VideoProbeSlot slot;
    for (std::size_t offset = 0; offset < size; offset += kPacketPayload) {
        const std::size_t length = size - offset < kPacketPayload ? size - offset : kPacketPayload;
        const std::vector<std::uint8_t> piece(data + offset, data + offset + length);
        SearchMpegVideo(piece.data(), piece.data() + piece.size(), stream, slot);
    }
    const std::vector<std::uint8_t> whole(data, data + size);
    SearchMpegVideo(whole.data(), whole.data() + whole.size(), stream, slot);
    StreamInfo fresh;
    VideoProbeSlot fresh_slot;
    SearchMpegVideo(whole.data(), whole.data() + whole.size(), fresh, fresh_slot);

    // Cut before every picture or sequence start code, as a multiplexer starts PES packets.
    VideoPlayState play;
    VideoPlayState play_without_slot;
    MpegVideoPesInfo info;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= size; ++i) {
        const bool cut =
            i == size || (i + 3 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
                          (data[i + 3] == 0x00 || data[i + 3] == 0xB3));
        if (!cut)
            continue;
        const std::vector<std::uint8_t> piece(data + start, data + i);
        info.fields = 0;
        info.key = false;
        info.fields_before_key = 0;
        AnalyzeMpegVideo(play, &slot, piece.data(), piece.size(), info);
        CheckInfo(info);
        AnalyzeMpegVideo(play_without_slot, nullptr, piece.data(), piece.size(), info);
        CheckInfo(info);
        start = i;
    }
    return 0;
}
