#pragma once

// Format flags of text drawing, with the values the drawing code uses.

#include <cstdint>

namespace velvica::player::display {

inline constexpr std::uint32_t kTextLeft = 0;  // and top
inline constexpr std::uint32_t kTextCenter = 1;
inline constexpr std::uint32_t kTextRight = 2;
inline constexpr std::uint32_t kTextBottom = 8;
inline constexpr std::uint32_t kTextWordBreak = 16;
inline constexpr std::uint32_t kTextSingleLine = 32;

}  // namespace velvica::player::display
