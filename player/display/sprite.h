#pragma once

// A sprite draws textures through a 2-D transformation (scaling, then translation) with an ARGB
// colour that modulates the texels. It blends with source alpha when begun with the alpha-blend
// flag, and otherwise follows the device's fixed blend state. Texture pixels map to screen
// pixels by rounding the transformed edges, so neighbouring pictures meet without gaps.

#include <cstdint>

#include "player/display/device.h"
#include "player/display/texture.h"
#include "player/display/transform2d.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

inline constexpr std::uint32_t kSpriteNoFlags = 0;
inline constexpr std::uint32_t kSpriteAlphaBlend = 16;

// The screen rectangle a source rectangle of the given size covers under a transformation.
Rect TransformedRect(const Transform2D& transform, std::int32_t sourceWidth,
                     std::int32_t sourceHeight);

class Sprite {
public:
    explicit Sprite(Device& device) : device_(device) {}

    void Begin(std::uint32_t flags);
    void End();
    void SetTransform(const Transform2D& transform) { transform_ = transform; }
    // Draws `source` of the texture (the whole texture when null) with the sprite's
    // transformation; the source is limited to the texture.
    void Draw(Texture& texture, const Rect* source, std::uint32_t argb);

private:
    Device& device_;
    std::uint32_t flags_ = 0;
    Transform2D transform_{};
};

}  // namespace velvica::player::display
