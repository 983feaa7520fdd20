#pragma once
// How a DVB subtitle stream's aspect becomes the placement of the player's own subtitle
// overlay: the factor a subtitling type announces, and what the "dvbsubhandling" setting
// makes of it.

#include <cstdint>

#include "player/shell/player_state.h"

namespace velvica::player::graph {

// The display aspect a subtitling_type announces: 0 (none given) for 0x10 and 0x20, 4/3 for
// 0x11 and 0x21, 16/9 for 0x12 and 0x22, 2.21 for 0x13 and 0x23, 1 for anything else.
float SubtitleAspectFactor(std::uint16_t subtitlingType);

// Sets subtitleAspect and subtitleStretch for factor `f` by "dvbsubhandling": 0 takes f as
// it is, 1 takes 4/3 for an unknown (0) factor and f otherwise, 2 stretches the overlay to
// the video's proportions, 3 always takes 4/3; any other value changes nothing.
void ApplySubtitleAspect(std::uint8_t handling, float f, DisplayState& display);

}  // namespace velvica::player::graph
