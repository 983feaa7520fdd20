#pragma once

// Rendered lines of text for one font: each line is rendered once, white on transparent, into
// a texture that is drawn with the wanted colour as often as the line is shown. Lines that have
// not been shown for longest make room for new ones. Looking up a line that is there allocates
// nothing.

#include <SDL_ttf.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/display/device.h"
#include "player/display/sdl_handles.h"

namespace velvica::player::display {

class TextCache {
public:
    struct Line {
        SDL_Texture* texture = nullptr;  // null for a line that cannot be rendered
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    TextCache(Device& device, TTF_Font* font) : device_(device), font_(font) {}
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The rendered line for `text` (not empty, no line breaks), rendering it when needed.
    Line Get(std::string_view text);
    // Width of `text` in pixels without rendering it.
    std::int32_t Measure(std::string_view text);

    // How many lines were rendered since the cache was made (for tests).
    std::uint64_t RenderedLines() const { return rendered_; }

private:
    struct Entry {
        std::string text;
        std::uint64_t hash = 0;
        std::uint64_t lastUse = 0;
        SdlTexturePtr texture;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool used = false;
    };
    static constexpr std::size_t kEntries = 96;

    const char* Terminated(std::string_view text);

    Device& device_;
    TTF_Font* font_;
    std::array<Entry, kEntries> entries_{};
    std::uint64_t clock_ = 0;
    std::uint64_t rendered_ = 0;
    std::string scratch_;  // NUL-terminated copy for SDL_ttf, reused
};

}  // namespace velvica::player::display
