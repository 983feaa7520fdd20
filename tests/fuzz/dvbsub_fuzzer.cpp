// Decodes arbitrary DVB subtitle PES payloads with one decoder, so that regions, CLUTs and
// pages defined by one payload are used by the next.
//
// Input: composition page id (2 bytes), ancillary page id (2 bytes), then payloads, each
// behind a 2-byte big-endian length (cut to what is left). Each payload is copied into a block
// of exactly its size so that a read past it is caught; the picture is one block of exactly
// 768 x 576 x 4 bytes, so that drawing outside it is caught too. A length with its top bit
// set also clears the picture after decoding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/dvbsub/dvb_sub_decoder.h"

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const auto composition = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const auto ancillary = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    velvica::dvbsub::CDvbSubDecoder decoder;
    std::size_t at = 4;
    while (size - at >= 2) {
        const unsigned header = (data[at] << 8) | data[at + 1];
        at += 2;
        const std::size_t length = std::min<std::size_t>(header & 0x7FFF, size - at);
        const auto payload = std::make_unique<std::uint8_t[]>(length);
        std::copy(data + at, data + at + length, payload.get());
        at += length;

        const std::uint8_t* picture = nullptr;
        std::uint8_t time_out = 0;
        const int result = decoder.DecodeSegments(payload.get(), length, composition, ancillary,
                                                  picture, time_out);
        Check(result >= 0 && result <= 2);
        Check(picture == decoder.Picture());
        Check(time_out == decoder.Page().page_time_out);
        Check(decoder.Page().placement_count <= velvica::dvbsub::kMaxPageRegions);
        for (const velvica::dvbsub::SubRegion& region : decoder.Regions())
            Check(region.object_count <= velvica::dvbsub::kMaxRegionObjects);
        if ((header & 0x8000) != 0) {
            decoder.ClearBitmap();
            Check(decoder.IsBitmapClear());
            Check(picture[0] == 0 && picture[velvica::dvbsub::kPictureBytes - 1] == 0);
        }
    }
    return 0;
}
