#pragma once
// SubtitleBlender: mixes an ARGB picture (a subtitle page; B, G, R, A bytes per pixel,
// straight alpha, alpha 0 transparent) over I420 video pictures. The picture is placed in a
// rectangle given in fractions of the video picture (it may reach outside; what falls outside
// is clipped) and scaled to it with libswscale. The scaled picture in Y, U, V and alpha is
// kept until the picture, the rectangle's size or the video's size changes, so each video
// picture costs only the blend over the area the subtitle covers; a wholly transparent
// picture costs nothing.
//
// One thread may set pictures while another blends.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/media/format_blocks.h"
#include "player/graph/vmr_interfaces.h"

struct SwsContext;

namespace velvica::player::graph {

// The filter used to scale the picture.
enum class BlendScaling { Bilinear, Point };

class SubtitleBlender {
public:
    SubtitleBlender() = default;
    ~SubtitleBlender();
    SubtitleBlender(const SubtitleBlender&) = delete;
    SubtitleBlender& operator=(const SubtitleBlender&) = delete;

    // Takes a copy of the `visible` part of a width x height picture whose rows start
    // `pitch` bytes apart (negative for a bottom-up picture: `data` is then the top row).
    // The part is clipped to the picture; an empty part clears the picture.
    void SetPicture(const std::uint8_t* data, std::int32_t pitch, std::int32_t width,
                    std::int32_t height, const RECT& visible);
    // Forgets the picture: nothing is blended until the next one.
    void Clear();
    // Whether a picture with at least one pixel that is not fully transparent is set.
    bool HasVisiblePicture();

    // Blends the picture into the I420 picture `planes` of width x height at `rect`.
    // Colours are converted as BT.601 for pictures up to 576 lines, BT.709 above.
    void BlendInto(const IVideoSurface::Planes& planes, std::int32_t width, std::int32_t height,
                   const VMR9NormalizedRect& rect, BlendScaling scaling);

private:
    // With lock_ held: the scaled picture for a destination of dw x dh pixels.
    bool PrepareScaled(std::int32_t dw, std::int32_t dh, BlendScaling scaling, bool bt709);

    std::mutex lock_;
    // The picture as set: tightly packed BGRA rows.
    std::vector<std::uint8_t> source_;
    std::int32_t sourceWidth_ = 0;
    std::int32_t sourceHeight_ = 0;
    bool sourceVisible_ = false;  // some alpha is not 0
    std::uint64_t generation_ = 0;

    // The scaled picture as Y, U, V and alpha, each dw x dh, and the bounds of its pixels
    // that are not transparent.
    std::uint64_t scaledGeneration_ = ~std::uint64_t{0};
    std::int32_t scaledWidth_ = 0;
    std::int32_t scaledHeight_ = 0;
    BlendScaling scaledFilter_ = BlendScaling::Bilinear;
    bool scaledBt709_ = false;
    std::vector<std::uint8_t> scaledArgb_;
    std::vector<std::uint8_t> y_, u_, v_, a_;
    std::int32_t boundLeft_ = 0, boundTop_ = 0, boundRight_ = 0, boundBottom_ = 0;
    SwsContext* scaler_ = nullptr;
};

}  // namespace velvica::player::graph
