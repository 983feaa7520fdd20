/*
 * Draws text with SDL_ttf at a wanted text height in pixels. Create resolves the face, opens it
 * once to measure its proportions and again at the fitting size, and the constructor ties the font
 * to a texture cache. DrawText fills the shared layout_ with positioned lines, then copies the
 * cached texture of each line to the device. Word-wrapped texts go through LayoutWrapped, which
 * remembers recent results so that repeated drawing skips the layout.
 */
#include "player/display/device_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "player/display/text_format.h"

namespace velvica::player::display {
namespace {

// FreeType sizes are set in 1/8 pixel steps: a "point" size at 9 dots per inch.
constexpr unsigned kEighthPixelDpi = 9;
constexpr int kReferenceSize = 1000;

}  // namespace

// The weights, for "a" to "z" and then the space, add up to 1000, so dividing by 1000 gives the
// mean: if each advance is 10, the result is 10. A glyph without metrics adds nothing and lowers
// the result, and the floor of 1 keeps the width usable as a divisor.
std::int32_t WeightedAverageCharWidth(TTF_Font* font) {
    static constexpr std::array<int, 27> kWeights = {64, 14, 27, 35, 100, 20, 14, 42, 63,
                                                     3,  6,  35, 20, 56,  56, 17, 4,  49,
                                                     56, 71, 31, 10, 18,  3,  18, 2,  166};
    long sum = 0;
    for (std::size_t i = 0; i < kWeights.size(); ++i) {
        const Uint32 ch = i < 26 ? static_cast<Uint32>('a' + i) : ' ';
        int advance = 0;
        if (TTF_GlyphMetrics32(font, ch, nullptr, nullptr, nullptr, nullptr, &advance) == 0) {
            sum += static_cast<long>(kWeights[i]) * advance;
        }
    }
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(sum / 1000.0)));
}

DeviceFont::DeviceFont(Device& device, FontPtr font, ResolvedFace face, FontMetrics metrics)
    : device_(device),
      font_(std::move(font)),
      face_(std::move(face)),
      metrics_(metrics),
      cache_(std::make_unique<TextCache>(device, font_.get())) {}

DeviceFont::~DeviceFont() {
    cache_.reset();  // its textures before the font
}

std::unique_ptr<DeviceFont> DeviceFont::Create(Device& device, std::string_view face,
                                               std::int32_t height, std::int32_t weight,
                                               bool italic) {
    if (TTF_WasInit() == 0) {
        return nullptr;
    }
    std::optional<ResolvedFace> resolved = ResolveFace(face, weight, italic);
    if (!resolved) {
        return nullptr;
    }
    // A font's text height is its ascent plus descent. Measure that share of the em size at a
    // large size, then open the face at the em size that gives the wanted height.
    const std::int32_t wanted = std::max(1, height);
    // At 72 dots per inch a point is a pixel, so the em is 1000 pixels here and the rounding of
    // the metrics to whole pixels hardly affects the share.
    FontPtr reference(TTF_OpenFontDPI(resolved->file.c_str(), kReferenceSize, 72, 72));
    if (!reference) {
        return nullptr;
    }
    // SDL_ttf reports the descent as a negative number, so subtracting it adds the part below the
    // baseline.
    const int extent = TTF_FontAscent(reference.get()) - TTF_FontDescent(reference.get());
    const double share = extent > 0 ? static_cast<double>(extent) / kReferenceSize : 1.0;
    // With an ascent of 900 and a descent of -300 the share is 1.2; a wanted height of 24 then
    // needs an em of 20 pixels, which is 160 eighths. At 9 dots per inch, 160 points are 160 * 9 /
    // 72 = 20 pixels.
    const int eighths = std::max(1, static_cast<int>(std::lround(wanted / share * 8.0)));
    reference.reset();
    FontPtr font(
        TTF_OpenFontDPI(resolved->file.c_str(), eighths, kEighthPixelDpi, kEighthPixelDpi));
    if (!font) {
        return nullptr;
    }
    int style = TTF_STYLE_NORMAL;
    if (resolved->synthesizeBold) {
        style |= TTF_STYLE_BOLD;
    }
    if (resolved->synthesizeItalic) {
        style |= TTF_STYLE_ITALIC;
    }
    TTF_SetFontStyle(font.get(), style);
    // The width is measured after the style is set, on the font that will do the drawing. The
    // height is the wanted one, not read back from the font.
    const FontMetrics metrics{wanted, WeightedAverageCharWidth(font.get())};
    return std::unique_ptr<DeviceFont>(
        new DeviceFont(device, std::move(font), std::move(*resolved), metrics));
}

std::int32_t DeviceFont::MeasureLine(std::string_view text) {
    return cache_->Get(text).width;
}

void DeviceFont::LayoutWrapped(std::string_view text, const Rect& rect, std::uint32_t format) {
    for (const WrappedText& memo : wrapped_) {
        // Text, rectangle and format must all match, since line breaks and positions depend on
        // each of them. The text is compared last, after the cheaper checks.
        if (memo.used && memo.rect == rect && memo.format == format && memo.text == text) {
            layout_.count = memo.count;
            for (std::size_t i = 0; i < memo.count; ++i) {
                layout_.lines[i] = memo.lines[i];
                // The views are rebuilt on the caller's current text, because the text the memo
                // was made from may no longer exist.
                layout_.lines[i].text = text.substr(memo.offsets[i], memo.lengths[i]);
            }
            return;
        }
    }
    // Candidates for word wrapping are only measured, not rendered.
    auto measureCandidate = [this](std::string_view line) { return cache_->Measure(line); };
    LayoutText(text, rect, format, metrics_.height, measureCandidate, layout_);
    WrappedText& memo = wrapped_[nextWrapped_];
    // Slots are reused in turn, so a new text replaces the one stored longest ago, however
    // recently that one was drawn.
    nextWrapped_ = (nextWrapped_ + 1) % kWrappedTexts;
    memo.text.assign(text.data(), text.size());
    memo.rect = rect;
    memo.format = format;
    memo.count = layout_.count;
    for (std::size_t i = 0; i < layout_.count; ++i) {
        memo.lines[i] = layout_.lines[i];
        // The copied view points into the caller's text and would dangle after the call, so just
        // its offset and length are kept.
        memo.lines[i].text = {};
        // This subtraction holds only while LayoutText returns lines that are views into the text
        // it was given; a line held in another buffer would give a meaningless offset.
        memo.offsets[i] = static_cast<std::size_t>(layout_.lines[i].text.data() - text.data());
        memo.lengths[i] = layout_.lines[i].text.size();
    }
    memo.used = true;
}

void DeviceFont::DrawText(std::string_view text, const Rect& rect, std::uint32_t format,
                          std::uint32_t argb) {
    // Cleared first, so that an early return does not leave the lines of the previous text in
    // layout_.
    layout_.count = 0;
    if (text.empty() || rect.right <= rect.left || rect.bottom <= rect.top) {
        return;
    }
    // Lines that are drawn whole are measured by rendering them (they are drawn right after).
    auto measureDrawn = [this](std::string_view line) { return cache_->Get(line).width; };
    if ((format & kTextWordBreak) != 0) {
        LayoutWrapped(text, rect, format);
    } else {
        LayoutText(text, rect, format, metrics_.height, measureDrawn, layout_);
    }
    if (layout_.count == 0) {
        return;
    }
    // Set after the last early return, so that it is paired with ClearClip below. That call
    // removes clipping altogether, so a clip the caller had set does not survive drawing text.
    device_.SetClip(rect);
    for (std::size_t i = 0; i < layout_.count; ++i) {
        const TextLine& line = layout_.lines[i];
        const TextCache::Line rendered = cache_->Get(line.text);
        if (rendered.texture == nullptr) {
            continue;
        }
        // The colour is applied while copying and is not part of the cache lookup, so one texture
        // serves every colour. It has to be set before each copy, as the texture still carries the
        // values of its last use.
        SDL_SetTextureColorMod(rendered.texture, static_cast<Uint8>(argb >> 16),
                               static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb));
        SDL_SetTextureAlphaMod(rendered.texture, static_cast<Uint8>(argb >> 24));
        const SDL_Rect to{line.x, line.y, rendered.width, rendered.height};
        SDL_RenderCopy(device_.Renderer(), rendered.texture, nullptr, &to);
    }
    device_.ClearClip();
}

}  // namespace velvica::player::display
