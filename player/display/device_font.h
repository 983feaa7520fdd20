#pragma once

// A font of the display: a face (found through the face mapping) opened so that its text height
// is the asked pixel height, its metrics, and text drawing into a rectangle with the format
// flags of text_format.h. Lines advance by the text height; text outside the rectangle is
// clipped.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "player/display/device.h"
#include "player/display/display_layout.h"
#include "player/display/face_mapping.h"
#include "player/display/sdl_handles.h"
#include "player/display/text_cache.h"
#include "player/display/text_layout.h"

namespace velvica::player::display {

class DeviceFont {
public:
    // `face` as the display names it ("Arial", ...), height in pixels (at least 1 is used),
    // weight 100 to 900. Nothing when no font file can be opened.
    static std::unique_ptr<DeviceFont> Create(Device& device, std::string_view face,
                                              std::int32_t height, std::int32_t weight,
                                              bool italic);

    ~DeviceFont();
    DeviceFont(const DeviceFont&) = delete;
    DeviceFont& operator=(const DeviceFont&) = delete;

    // Text height (the line advance) and average character width, in pixels.
    FontMetrics Metrics() const { return metrics_; }
    // The file and family the font was opened from.
    const ResolvedFace& Face() const { return face_; }

    // Draws `text` in `rect` with `format` and an ARGB colour.
    void DrawText(std::string_view text, const Rect& rect, std::uint32_t format,
                  std::uint32_t argb);
    // Width of one line of text in pixels.
    std::int32_t MeasureLine(std::string_view text);

    // The lines of the last DrawText (for tests).
    const TextLayoutResult& LastLayout() const { return layout_; }
    const TextCache& Cache() const { return *cache_; }

private:
    // Word wrapping measures many candidate lines; the result for a text, rectangle and format
    // is kept so that a text drawn frame after frame is wrapped only once.
    struct WrappedText {
        std::string text;
        Rect rect{};
        std::uint32_t format = 0;
        std::size_t count = 0;
        std::array<std::size_t, kMaxTextLines> offsets{};
        std::array<std::size_t, kMaxTextLines> lengths{};
        std::array<TextLine, kMaxTextLines> lines{};  // positions and widths
        bool used = false;
    };
    static constexpr std::size_t kWrappedTexts = 4;

    DeviceFont(Device& device, FontPtr font, ResolvedFace face, FontMetrics metrics);
    void LayoutWrapped(std::string_view text, const Rect& rect, std::uint32_t format);

    Device& device_;
    FontPtr font_;
    ResolvedFace face_;
    FontMetrics metrics_;
    std::unique_ptr<TextCache> cache_;
    TextLayoutResult layout_;
    std::array<WrappedText, kWrappedTexts> wrapped_{};
    std::size_t nextWrapped_ = 0;
};

// Average character width in the way of the OS/2 table's first versions: the advances of the
// lowercase letters and the space weighted by their frequency in English text, over 1000.
std::int32_t WeightedAverageCharWidth(TTF_Font* font);

}  // namespace velvica::player::display
