#include "player/shell/decimal_text.h"

#include <cstdlib>

namespace velvica::player {

std::int32_t DecimalTextToInteger(const std::string& text) {
    // strtol saturates instead of overflowing; the value is then kept in 32 bits.
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace velvica::player
