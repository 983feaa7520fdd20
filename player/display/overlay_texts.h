#pragma once

// The texts of the television page overlays: the in-place shortening of the channel name, the
// group name and the list title, the list columns and the stream information built from the
// display state. Lengths are counted in characters (code points) and a cut never splits one.
// The builders write into a caller's string so that a frame reuses its buffers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/shell/player_state.h"

namespace velvica::player::display {

// Keeps the first `count` characters of `text` (all of it when it is shorter).
void KeepFirstCharacters(std::string& text, std::int64_t count);

// The list title is cut to listNameChars characters when it is longer than that and than 2.
void ShortenListTitle(std::string& title, std::int32_t listNameChars);

// The ten number lines, each already ending in a line break, one after the other.
void BuildListNumbers(const std::array<std::string, kListRows>& rows, std::string& out);

// The ten name lines; a line longer than 2 characters and than listNameChars - 4 (its line break
// counted) loses its last 3 characters, is cut to listNameChars characters and gets "...\n".
void BuildListNames(const std::array<std::string, kListRows>& rows, std::int32_t listNameChars,
                    std::string& out);

// The channel name is cut to trunc(0.75 panelTextWidth / nameCharWidth) - 3 characters plus
// "..." when its width (characters x nameCharWidth) exceeds trunc(0.75 panelTextWidth).
void ShortenChannelName(std::string& name, std::int32_t panelTextWidth, std::int32_t nameCharWidth);

struct GroupFit {
    std::int32_t panelTextWidth = 0;
    std::int32_t numberIndent = 0;
    std::int32_t nameCharWidth = 1;
    std::int32_t groupCharWidth = 1;
    std::int32_t groupRightMargin = 0;
};

// The group name loses characters from its end (keeping at least one) while it would run into
// the channel name (already shortened).
void ShortenGroupName(std::string& group, std::string_view name, const GroupFit& fit);

// The three stream lines: subtitles (slots 11, 12), audio (1, " ", 2 to 5) and video (6, 7, 9,
// 10, 8), slots numbered from 1, joined with line breaks.
void BuildStreamInfo(const std::array<std::string, kStreamTextCount>& slots, std::string& out);

// Lit volume segments, 0 to 20: floor((volume + 0.5) / 5).
std::int32_t LitVolumeSegments(std::int32_t volumeShown);

// "Original", "4:3", "14:9", "16:9" for 200 to 203; empty for any other value.
std::string_view AspectLabel(std::uint16_t aspectMode);

}  // namespace velvica::player::display
