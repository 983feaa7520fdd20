/*
 * Builds the RGBA picture that decoding an encoded page should give: the CLUT entries are turned
 * into colours first, then each palette index of the region picks one and is written at its
 * shifted place, cut off at the right and bottom edges.
 */
#include "tools/dvbsub_encoder/drawn_picture.h"

#include "filter/dvbsub/subtitle_picture.h"

namespace velvica::dvbsub_encoder {

dvbsub::Colour DecodedColour(const ClutEntry& entry) {
    std::uint8_t y = entry.y, cr = entry.cr, cb = entry.cb, t = entry.t;
    // Without full range only 6 bits of Y, 4 of Cr and Cb and 2 of T survive: a Y of 235 becomes
    // 232.
    if (!entry.full_range) {
        y &= 0xFC;
        cr &= 0xF0;
        cb &= 0xF0;
        t &= 0xC0;
    }
    return dvbsub::ColourFromYCrCbT(y, cr, cb, t);
}

std::vector<std::uint8_t> DrawnPictureRgba(const EncodedPage& page) {
    std::vector<std::uint8_t> rgba(dvbsub::kPictureBytes, 0);
    if (!page.has_region)
        return rgba;
    std::vector<dvbsub::Colour> colours;
    for (const ClutEntry& entry : page.clut)
        colours.push_back(DecodedColour(entry));
    for (int y = 0; y < page.indices.height; ++y) {
        const int line = page.y + y;
        if (line >= dvbsub::kPictureHeight)
            break;
        for (int x = 0; x < page.indices.width; ++x) {
            const int column = dvbsub::kDisplayLeft + page.x + x;
            if (column >= dvbsub::kPictureWidth)
                break;
            // Colours stand in CLUT order, so every index must be below the number of entries.
            const dvbsub::Colour colour = colours[page.indices.At(x, y)];
            std::uint8_t* pixel =
                rgba.data() + (static_cast<std::size_t>(line) * dvbsub::kPictureWidth + column) * 4;
            pixel[0] = dvbsub::Red(colour);
            pixel[1] = dvbsub::Green(colour);
            pixel[2] = dvbsub::Blue(colour);
            pixel[3] = dvbsub::Alpha(colour);
        }
    }
    return rgba;
}

}  // namespace velvica::dvbsub_encoder
