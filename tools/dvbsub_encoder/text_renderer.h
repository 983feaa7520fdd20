#pragma once

// Renders subtitle text: the face is found through fontconfig and drawn with FreeType,
// anti-aliased, in the text colour with an outline around the glyphs. Lines are centred and
// wrapped at spaces when wider than the allowed width.

#include <memory>
#include <string>
#include <vector>

#include "tools/dvbsub_encoder/rgba_image.h"

namespace velvica::dvbsub_encoder {

struct TextStyle {
    std::string font_family = "DejaVu Sans";
    int font_size = 30;   // pixels per em
    int outline = 2;      // outline width in pixels
    int max_width = 660;  // widest line of text before wrapping, in pixels
    Rgba text_colour{255, 255, 255, 255};
    Rgba outline_colour{0, 0, 0, 255};
};

class TextRenderer {
public:
    // Null with `error` set when no font can be found or opened.
    static std::unique_ptr<TextRenderer> Open(const TextStyle& style, std::string& error);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // The lines drawn on a transparent picture just large enough for them and their outline,
    // with even width and height. Empty when there is no visible text.
    RgbaImage Render(const std::vector<std::string>& lines) const;

    // The font file fontconfig chose.
    const std::string& FontFile() const noexcept;

private:
    struct Impl;
    explicit TextRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velvica::dvbsub_encoder
