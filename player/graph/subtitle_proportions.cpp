/*
 * Two independent steps: a subtitling type is mapped to a numeric aspect factor, and that factor
 * is combined with the handling setting into the two overlay fields of the display state. The
 * factor 0 passes between them as the mark for "no aspect given".
 */
#include "player/graph/subtitle_proportions.h"

namespace velvica::player::graph {

float SubtitleAspectFactor(std::uint16_t subtitlingType) {
    switch (subtitlingType) {
        case 0x10:
        case 0x20:
            return 0.0f;
        case 0x11:
        case 0x21:
            return 4.0f / 3.0f;
        case 0x12:
        case 0x22:
            return 16.0f / 9.0f;
        case 0x13:
        case 0x23:
            return 2.21f;
        default:
            return 1.0f;
    }
}

void ApplySubtitleAspect(std::uint8_t handling, float f, DisplayState& display) {
    switch (handling) {
        case 0:
            display.subtitleAspect = f;
            display.subtitleStretch = false;
            break;
        case 1:
            // The exact comparison works because SubtitleAspectFactor returns the literal 0.0f,
            // not a computed value.
            display.subtitleAspect = f == 0.0f ? 4.0f / 3.0f : f;
            display.subtitleStretch = false;
            break;
        case 2:
            display.subtitleAspect = 1.0f;
            display.subtitleStretch = true;
            break;
        case 3:
            display.subtitleAspect = 4.0f / 3.0f;
            display.subtitleStretch = false;
            break;
        default:
            break;
    }
}

}  // namespace velvica::player::graph
