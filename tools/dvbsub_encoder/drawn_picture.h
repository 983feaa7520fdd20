#pragma once

// The picture a display set made by the encoder should decode to in the subtitle decoder:
// 768 x 576 RGBA, the region's palette indices shown in the colours the decoder makes of
// their CLUT entries, 24 columns right of the display's left edge; transparent elsewhere.

#include <cstdint>
#include <vector>

#include "filter/dvbsub/clut_colours.h"
#include "tools/dvbsub_encoder/subtitle_encoder.h"

namespace velvica::dvbsub_encoder {

// The decoder's colour of a CLUT entry the encoder wrote.
dvbsub::Colour DecodedColour(const ClutEntry& entry);

// 768 * 576 * 4 bytes, red, green, blue, alpha.
std::vector<std::uint8_t> DrawnPictureRgba(const EncodedPage& page);

}  // namespace velvica::dvbsub_encoder
