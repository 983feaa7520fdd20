/*
 * Fits the overlay texts into the space they are given. Pixel widths are estimated as code points
 * times a character width, not measured. The Shorten functions change the caller's string in
 * place, while the builders clear and refill an output string. ShortenChannelName has to run
 * before ShortenGroupName, which counts the name's length as space already taken.
 */
#include "player/display/overlay_texts.h"

#include <algorithm>
#include <cmath>

#include "platform/text/utf8.h"

namespace velvica::player::display {
namespace {

std::int64_t Characters(std::string_view text) {
    return static_cast<std::int64_t>(text::CountCodePoints(text));
}

}  // namespace

void KeepFirstCharacters(std::string& text, std::int64_t count) {
    // Zero and negative counts empty the text; ShortenChannelName relies on this in narrow panels.
    const std::size_t keep = count <= 0 ? 0 : static_cast<std::size_t>(count);
    text.resize(text::PrefixBytes(text, keep));
}

void ShortenListTitle(std::string& title, std::int32_t listNameChars) {
    const std::int64_t length = Characters(title);
    if (length > 2 && length > listNameChars) {
        KeepFirstCharacters(title, listNameChars);
    }
}

void BuildListNumbers(const std::array<std::string, kListRows>& rows, std::string& out) {
    out.clear();
    for (const std::string& row : rows) {
        out += row;
    }
}

void BuildListNames(const std::array<std::string, kListRows>& rows, std::int32_t listNameChars,
                    std::string& out) {
    out.clear();
    for (const std::string& row : rows) {
        const std::int64_t length = Characters(row);
        // With listNameChars 20, a row of 17 characters including its line break exceeds 16: it
        // keeps 14 and gets the ellipsis and a new break.
        if (length > 2 && length > listNameChars - 4) {
            // The length is at least 3 here, so the subtraction cannot go negative.
            const std::string_view shortened(row.data(), text::PrefixBytes(row, length - 3));
            const std::size_t keep = listNameChars <= 0 ? 0 : listNameChars;
            out += text::CutCodePoints(shortened, keep);
            out += "...\n";
        } else {
            out += row;
        }
    }
}

void ShortenChannelName(std::string& name, std::int32_t panelTextWidth,
                        std::int32_t nameCharWidth) {
    // A width of at least 1 keeps the division below valid.
    const std::int32_t charWidth = std::max(1, nameCharWidth);
    const double room = 0.75 * panelTextWidth;
    // With a panel of 400 and characters of 10, the room is 300. A name of 31 characters keeps 27
    // plus the ellipsis, 300 in all, so a second call leaves it unchanged.
    if (Characters(name) * charWidth > static_cast<std::int64_t>(std::trunc(room))) {
        // A panel too narrow for even the ellipsis keeps no characters of the name.
        KeepFirstCharacters(name, static_cast<std::int64_t>(std::trunc(room / charWidth)) - 3);
        name += "...";
    }
}

void ShortenGroupName(std::string& group, std::string_view name, const GroupFit& fit) {
    const std::int64_t groupCharWidth = std::max(1, fit.groupCharWidth);
    const std::int64_t nameWidth = Characters(name) * std::max(1, fit.nameCharWidth);
    // The name is charged for no more than three quarters of the panel less the number indent.
    const std::int64_t used = std::min(
        static_cast<std::int64_t>(std::trunc(0.75 * fit.panelTextWidth - fit.numberIndent)),
        nameWidth);
    const std::int64_t length = Characters(group);
    // Panel 400, 20 group characters of 10, a name 200 wide, indent 40 and margin 10 overflow by
    // 50, so 15 characters stay.
    const std::int64_t overflow = length * groupCharWidth - fit.panelTextWidth + used +
                                  fit.groupRightMargin + fit.numberIndent;
    if (overflow > 0) {
        KeepFirstCharacters(group, std::max<std::int64_t>(1, length - overflow / groupCharWidth));
    }
}

void BuildStreamInfo(const std::array<std::string, kStreamTextCount>& slots, std::string& out) {
    // Returns a reference to avoid copying. Number 0 would wrap around and index outside the
    // array.
    const auto slot = [&slots](std::size_t number) -> const std::string& {
        return slots[number - 1];
    };
    out.clear();
    out += slot(11);
    out += slot(12);
    out += '\n';
    out += slot(1);
    out += ' ';
    out += slot(2);
    out += slot(3);
    out += slot(4);
    out += slot(5);
    out += '\n';
    out += slot(6);
    out += slot(7);
    out += slot(9);
    out += slot(10);
    out += slot(8);
}

std::int32_t LitVolumeSegments(std::int32_t volumeShown) {
    // Volume 4 lights no segment, 5 lights one and 50 lights ten; the clamp covers values outside
    // 0 to 100.
    const auto lit = static_cast<std::int32_t>(std::floor((volumeShown + 0.5) / 5.0));
    return std::clamp(lit, 0, 20);
}

std::string_view AspectLabel(std::uint16_t aspectMode) {
    switch (aspectMode) {
        case kAspectOriginal:
            return "Original";
        case kAspect4x3:
            return "4:3";
        case kAspect14x9:
            return "14:9";
        case kAspect16x9:
            return "16:9";
        default:
            return {};
    }
}

}  // namespace velvica::player::display
