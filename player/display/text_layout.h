#pragma once

// Breaks a text into the lines that text drawing shows in a rectangle, and places each line:
// lines end at "\n" (a "\r" before it is dropped) unless the single-line flag is given, long
// lines wrap between words with the word-break flag, and each line is aligned left, centred or
// right; the block sits at the top, or at the bottom with the bottom flag. Measuring is left to
// the caller, so the rules can be checked without a font.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "player/shell/player_state.h"

namespace velvica::player::display {

struct TextLine {
    std::string_view text;  // a piece of the laid-out text, never empty
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
};

// A text is shown with at most this many lines; the rest would lie far outside any of the
// display's rectangles.
inline constexpr std::size_t kMaxTextLines = 64;

struct TextLayoutResult {
    std::array<TextLine, kMaxTextLines> lines{};
    std::size_t count = 0;
};

// Pixel width of a piece of text: a reference to the caller's callable, which must outlive the
// call it is passed to (no copy, no allocation).
class MeasureText {
public:
    template <typename Fn,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Fn>, MeasureText>>>
    MeasureText(Fn&& fn)  // NOLINT: converts implicitly, like a function reference
        : callable_(const_cast<void*>(static_cast<const void*>(&fn))),
          call_([](void* callable, std::string_view text) -> std::int32_t {
              return (*static_cast<std::remove_reference_t<Fn>*>(callable))(text);
          }) {}

    std::int32_t operator()(std::string_view text) const { return call_(callable_, text); }

private:
    void* callable_;
    std::int32_t (*call_)(void*, std::string_view);
};

// Lays `text` out in `rect` with `format` (text_format.h) and a line advance of `lineHeight`.
// Empty lines take their place but produce no entry.
void LayoutText(std::string_view text, const Rect& rect, std::uint32_t format,
                std::int32_t lineHeight, const MeasureText& measure, TextLayoutResult& out);

}  // namespace velvica::player::display
