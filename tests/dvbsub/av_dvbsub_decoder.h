#pragma once

// libavcodec's DVB subtitle decoder, used by the tests as a second opinion on the same PES
// payloads.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <memory>
#include <vector>

namespace velvica::dvbsub::testing {

// One decoded display set: libavcodec's rectangles (position on the display, size, palette
// indices and RGBA palette).
struct AvRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> indices;   // w * h
    std::vector<std::uint32_t> palette;  // 0xAARRGGBB
};

class AvDvbSubDecoder {
public:
    // The CLUT is never computed by the library: the stream's or the default CLUT is used.
    AvDvbSubDecoder();
    ~AvDvbSubDecoder();
    AvDvbSubDecoder(const AvDvbSubDecoder&) = delete;
    AvDvbSubDecoder& operator=(const AvDvbSubDecoder&) = delete;

    bool ok() const noexcept { return context_ != nullptr; }

    // Decodes one PES payload (0x20 0x00 first). Returns true when it gave a subtitle.
    bool Decode(const std::vector<std::uint8_t>& payload, std::vector<AvRect>& rects);

private:
    AVCodecContext* context_ = nullptr;
};

}  // namespace velvica::dvbsub::testing
