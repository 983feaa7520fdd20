#pragma once

// Pixel-coded object data: each line of an object as a 2-, 4- or 8-bit/pixel code string
// with run lengths, ended by an end-of-object-line code. The top field holds lines 0, 2,
// 4, ... and the bottom field lines 1, 3, 5, ...

#include <cstdint>
#include <vector>

#include "tools/dvbsub_encoder/rgba_image.h"

namespace velvica::dvbsub_encoder {

using Bytes = std::vector<std::uint8_t>;

// Appends the code string (data type, codes, end code, padding to the byte boundary) for one
// run of pixel codes. `code_bits` is 2, 4 or 8; each code must fit in that many bits.
void AppendCodeString(Bytes& out, const std::uint8_t* codes, int count, int code_bits);

// The sub-block of one field: every second line of `image` from `first_line`, each as a code
// string of the pixel codes `codes[index]`, followed by end of object line. Index 0 is the
// transparent background: a line's trailing run of it is not coded, which keeps lines short
// and never fills the region's width exactly (some decoders misread the end of an 8-bit
// string that ends exactly at the region's right edge).
Bytes EncodeField(const IndexedImage& image, int first_line, int code_bits,
                  const std::vector<std::uint8_t>& codes);

}  // namespace velvica::dvbsub_encoder
