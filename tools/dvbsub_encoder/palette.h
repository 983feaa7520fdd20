#pragma once

// The subtitle palette and quantisation: 4 or 16 colours made from the text colour and the
// outline colour, with index 0 transparent, and the nearest-colour mapping of a rendered
// RGBA picture onto them.

#include <vector>

#include "tools/dvbsub_encoder/rgba_image.h"

namespace velvica::dvbsub_encoder {

// 4 colours: transparent, outline, the half-way mix, text.
// 16 colours: transparent, the outline at a quarter, half and three quarters opacity, then
// twelve opaque steps from the outline colour to the text colour.
std::vector<Rgba> MakePalette(int colours, Rgba text, Rgba outline);

// The index of the palette colour nearest to each pixel, compared with premultiplied alpha so
// that all nearly transparent pixels go to index 0.
IndexedImage Quantise(const RgbaImage& image, const std::vector<Rgba>& palette);

}  // namespace velvica::dvbsub_encoder
