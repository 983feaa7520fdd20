// Feeds arbitrary bytes to the H.264 readers with their state carried across calls: the probe
// search over packet-sized ranges and then over the whole input (a gathered PES packet), and
// the play-time analysis over the input cut into PES-like pieces at access-unit delimiters.
// Every range is copied to a buffer of its own exact size so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/demux/avc_headers.h"

namespace {

using namespace velvica::demux;

constexpr std::size_t kPacketPayload = 184;

NalBuffer& WorkBuffer() {
    static const auto nal = std::make_unique<NalBuffer>();
    return *nal;
}

void CheckInfo(const AvcPesInfo& info, std::size_t length) {
    if (info.au_count < 0 || info.au_count > static_cast<int>(AvcPesInfo::kMaxAuStarts) ||
        WorkBuffer().size > NalBuffer::kCapacity) {
        __builtin_trap();
    }
    for (int i = 0; i < info.au_count; ++i) {
        const std::int32_t at = info.au_starts[static_cast<std::size_t>(i)];
        if (at < 0 || static_cast<std::size_t>(at) >= length ||
            (i > 0 && at <= info.au_starts[static_cast<std::size_t>(i - 1)])) {
            __builtin_trap();
        }
    }
    if (info.key && info.key_index < 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NalBuffer& nal = WorkBuffer();
    StreamInfo stream;
    VideoProbeSlot slot;
    for (std::size_t offset = 0; offset < size; offset += kPacketPayload) {
        const std::size_t length = size - offset < kPacketPayload ? size - offset : kPacketPayload;
        const std::vector<std::uint8_t> piece(data + offset, data + offset + length);
        SearchAvcVideo(piece.data(), piece.data() + piece.size(), stream, slot, nal);
    }
    const std::vector<std::uint8_t> whole(data, data + size);
    SearchAvcVideo(whole.data(), whole.data() + whole.size(), stream, slot, nal);
    StreamInfo fresh;
    VideoProbeSlot fresh_slot;
    SearchAvcVideo(whole.data(), whole.data() + whole.size(), fresh, fresh_slot, nal);

    // Cut before every access-unit delimiter, as a multiplexer starts PES packets.
    VideoPlayState play;
    VideoPlayState play_without_slot;
    AvcPesInfo info;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= size; ++i) {
        const bool cut = i == size || (i + 3 < size && data[i] == 0 && data[i + 1] == 0 &&
                                       data[i + 2] == 1 && (data[i + 3] & 0x1F) == 9);
        if (!cut)
            continue;
        const std::vector<std::uint8_t> piece(data + start, data + i);
        info.au_count = 0;
        info.key = false;
        AnalyzeAvcVideo(play, &slot, nal, piece.data(), piece.size(), info);
        CheckInfo(info, piece.size());
        info.au_count = 0;
        info.key = false;
        AnalyzeAvcVideo(play_without_slot, nullptr, nal, piece.data(), piece.size(), info);
        CheckInfo(info, piece.size());
        start = i;
    }
    return 0;
}
