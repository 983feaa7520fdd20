#pragma once
// The decimal text-to-integer conversion used for channel ports: leading white space, an
// optional sign, then digits up to the first other character; no digits give 0.

#include <cstdint>
#include <string>

namespace velvica::player {

std::int32_t DecimalTextToInteger(const std::string& text);

}  // namespace velvica::player
