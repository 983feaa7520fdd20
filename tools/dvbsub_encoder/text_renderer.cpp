/*
 * Lays out text lines and draws them as one RGBA picture with an outline. Open gets a font file
 * from fontconfig, loads it with FreeType and sets the pixel size on which the later measures
 * rest. Render wraps and measures the lines, draws them into a coverage map, grows that into an
 * outline map and blends the two into colours. Measure and Draw move the pen in the same way, so
 * that widths match what is drawn. Both use the face's single glyph slot, so two threads must not
 * use one renderer at once.
 */
#include "tools/dvbsub_encoder/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>

namespace velvica::dvbsub_encoder {
namespace {

constexpr int kPadding = 2;

struct FcConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct FoundFont {
    std::string path;
    int index = 0;
};

// Fontconfig answers with the closest font it has, so an unknown family usually yields a
// substitute and not a failure. FcFontMatch needs both substitutions done on the pattern first.
bool FindFont(const std::string& family, FoundFont& found) {
    std::unique_ptr<FcConfig, FcConfigDeleter> config(FcInitLoadConfigAndFonts());
    if (!config)
        return false;
    std::unique_ptr<FcPattern, FcPatternDeleter> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())));
    if (!pattern)
        return false;
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, FcPatternDeleter> match(
        FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return false;
    // The string belongs to the matched pattern, so it is copied before match is destroyed on
    // return.
    found.path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index) != FcResultMatch)
        found.index = 0;
    return true;
}

// Code points of a valid UTF-8 text (the reader has already replaced invalid bytes).
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow, each adding six bits. For C3 A9,
        // lead & 0x1F is 3 and (3 << 6) | 0x29 gives U+00E9. The loop below also stops at the end
        // of the text, so a cut sequence is not read past it.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t value = extra == 0   ? lead
                         : extra == 1 ? lead & 0x1Fu
                         : extra == 2 ? lead & 0x0Fu
                                      : lead & 0x07u;
        ++i;
        for (; extra > 0 && i < text.size(); --extra, ++i)
            value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        out.push_back(value);
    }
    return out;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        // Without a further space end is npos, and substr cuts the oversized count down to the
        // rest of the line.
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

}  // namespace

struct TextRenderer::Impl {
    TextStyle style;
    std::string font_file;
    std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter> library;
    // Declared after library so that it is destroyed first: FT_Done_FreeType also frees the
    // library's faces, and FT_Done_Face would then work on a freed one.
    std::unique_ptr<FT_FaceRec_, FtFaceDeleter> face;

    // Advance width of a line in pixels, kerning included.
    int Measure(const std::string& text) const {
        // FreeType counts in 1/64 pixel here, so the pen sums fractions and is rounded once at the
        // end: 6431 gives 100 pixels, 6432 gives 101. Rounding per glyph would let the error grow
        // along the line.
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (char32_t c : CodePoints(text)) {
            const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
            // Glyph 0 stands for a character the font lacks, so no kerning is applied after it,
            // nor before the first glyph.
            if (previous != 0 && FT_HAS_KERNING(face.get())) {
                FT_Vector kerning{};
                FT_Get_Kerning(face.get(), previous, glyph, FT_KERNING_DEFAULT, &kerning);
                pen += kerning.x;
            }
            if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_DEFAULT) == 0)
                pen += face->glyph->advance.x;
            previous = glyph;
        }
        return static_cast<int>((pen + 32) >> 6);
    }

    // Breaks a line at spaces so that each piece fits the allowed width where it can.
    std::vector<std::string> Wrap(const std::string& line) const {
        std::vector<std::string> out;
        std::string current;
        for (const std::string& word : SplitWords(line)) {
            const std::string candidate = current.empty() ? word : current + " " + word;
            // The candidate is measured whole, as the space and the kerning count too. The test
            // for an empty current lets a word wider than max_width stand on a line of its own
            // instead of being split.
            if (!current.empty() && Measure(candidate) > style.max_width) {
                out.push_back(current);
                current = word;
            } else {
                current = candidate;
            }
        }
        if (!current.empty())
            out.push_back(current);
        return out;
    }

    // Draws a line's glyphs into an 8-bit coverage map at baseline (x, y).
    void Draw(const std::string& text, int x, int y, std::vector<std::uint8_t>& coverage, int width,
              int height) const {
        FT_Pos pen = static_cast<FT_Pos>(x) * 64;
        FT_UInt previous = 0;
        for (char32_t c : CodePoints(text)) {
            const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
            if (previous != 0 && FT_HAS_KERNING(face.get())) {
                FT_Vector kerning{};
                FT_Get_Kerning(face.get(), previous, glyph, FT_KERNING_DEFAULT, &kerning);
                pen += kerning.x;
            }
            previous = glyph;
            if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
            // bitmap_top is the height of the bitmap's first row above the baseline, while rows
            // count downwards: baseline 40 and bitmap_top 22 put that row at 18.
            const int top = y - slot->bitmap_top;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (unsigned row = 0; row < bitmap.rows; ++row) {
                    const int py = top + static_cast<int>(row);
                    if (py < 0 || py >= height)
                        continue;
                    const unsigned char* source = bitmap.buffer + row * bitmap.pitch;
                    for (unsigned column = 0; column < bitmap.width; ++column) {
                        const int px = left + static_cast<int>(column);
                        if (px < 0 || px >= width)
                            continue;
                        std::uint8_t& cell = coverage[static_cast<std::size_t>(py) * width + px];
                        // Where glyphs overlap the stronger coverage wins; a sum could exceed 255
                        // and wrap.
                        cell = std::max<std::uint8_t>(cell, source[column]);
                    }
                }
            }
            pen += slot->advance.x;
        }
    }
};

TextRenderer::TextRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs the full type to delete it.
TextRenderer::~TextRenderer() = default;

std::unique_ptr<TextRenderer> TextRenderer::Open(const TextStyle& style, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->style = style;
    FoundFont font;
    if (!FindFont(style.font_family, font)) {
        error = "no font found for \"" + style.font_family + "\"";
        return nullptr;
    }
    impl->font_file = font.path;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "cannot start FreeType";
        return nullptr;
    }
    // Each handle goes to impl as soon as it exists, so that the error returns below free it.
    impl->library.reset(library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, font.path.c_str(), font.index, &face) != 0) {
        error = "cannot open the font " + font.path;
        return nullptr;
    }
    impl->face.reset(face);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.font_size)) != 0) {
        error = "the font " + font.path + " has no size " + std::to_string(style.font_size);
        return nullptr;
    }
    return std::unique_ptr<TextRenderer>(new TextRenderer(std::move(impl)));
}

const std::string& TextRenderer::FontFile() const noexcept {
    return impl_->font_file;
}

RgbaImage TextRenderer::Render(const std::vector<std::string>& lines) const {
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        for (std::string& piece : impl_->Wrap(line))
            wrapped.push_back(std::move(piece));
    }
    if (wrapped.empty())
        return {};

    const FT_Size_Metrics& metrics = impl_->face->size->metrics;
    // Metrics are in 1/64 pixel and rounded up to leave enough room: 1750 becomes 28. The
    // descender is negative below the baseline, hence the change of sign.
    const int ascender = static_cast<int>((metrics.ascender + 63) >> 6);
    const int line_height = static_cast<int>((metrics.height + 63) >> 6);
    const int descender = static_cast<int>((-metrics.descender + 63) >> 6);
    std::vector<int> widths;
    int widest = 0;
    for (const std::string& line : wrapped) {
        widths.push_back(impl_->Measure(line));
        widest = std::max(widest, widths.back());
    }
    const int margin = kPadding + impl_->style.outline;
    RgbaImage image;
    image.width = widest + 2 * margin;
    // The line height counts only between baselines: two lines with line height 36, ascender 28,
    // descender 8 and margin 4 need 36 + 28 + 8 + 8 = 80 rows.
    image.height =
        line_height * static_cast<int>(wrapped.size() - 1) + ascender + descender + 2 * margin;
    image.width += image.width % 2;
    image.height += image.height % 2;

    std::vector<std::uint8_t> text(static_cast<std::size_t>(image.width) * image.height, 0);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        // Centred on widest, not on the width after evening up, so an added column ends up at the
        // right.
        const int x = margin + (widest - widths[i]) / 2;
        const int baseline = margin + ascender + line_height * static_cast<int>(i);
        impl_->Draw(wrapped[i], x, baseline, text, image.width, image.height);
    }

    // The outline: the text's coverage spread over a disc of the outline's radius.
    const int radius = impl_->style.outline;
    // A map of its own, because writing the result into text would let pixels already grown spread
    // again.
    std::vector<std::uint8_t> outline(text.size(), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t best = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= image.height)
                    continue;
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx;
                    // The + 1 widens the disc a little: for radius 2 the limit is 5, so offset (2,
                    // 1) counts and (2, 2) does not. With radius 0 only the pixel itself is
                    // visited and the outline equals the text.
                    if (sx < 0 || sx >= image.width || dx * dx + dy * dy > radius * radius + 1)
                        continue;
                    best = std::max(best, text[static_cast<std::size_t>(sy) * image.width + sx]);
                }
            }
            outline[static_cast<std::size_t>(y) * image.width + x] = best;
        }
    }

    // Text over outline, straight alpha.
    const Rgba fg = impl_->style.text_colour;
    const Rgba bg = impl_->style.outline_colour;
    image.pixels.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int a_text = text[i] * fg.alpha / 255;
        const int a_outline = outline[i] * bg.alpha / 255;
        // The outline shows only through what the text leaves open. With opaque colours, text
        // coverage 128 and outline coverage 255, the outline adds 255 * 127 / 255 = 127 and alpha
        // is 255.
        const int alpha = a_text + a_outline * (255 - a_text) / 255;
        // Skipping the pixel also keeps a zero alpha from becoming the divisor in channel.
        if (alpha == 0)
            continue;
        auto channel = [&](std::uint8_t f, std::uint8_t b) {
            // Dividing by alpha undoes the weighting, as straight alpha requires: white text at
            // 128 over a black outline gives 255 * 128 / 255 = 128, a mid grey at full alpha.
            const int value = (f * a_text + b * a_outline * (255 - a_text) / 255) / alpha;
            return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        };
        image.pixels[i] = Rgba{channel(fg.red, bg.red), channel(fg.green, bg.green),
                               channel(fg.blue, bg.blue), static_cast<std::uint8_t>(alpha)};
    }
    return image;
}

}  // namespace velvica::dvbsub_encoder
