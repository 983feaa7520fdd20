#pragma once

// Textures of the drawing device: pictures loaded from PNG files, ARGB pictures filled by the
// program (the DVB subtitle picture), YUV streaming textures for video frames and ARGB render
// targets. Pictures keep their pixels in memory as well, so that a scaled copy can be made once
// with bilinear filtering and then drawn unscaled every frame; a texture keeps a few such
// copies, one per size it is drawn at.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "player/display/device.h"
#include "player/display/sdl_handles.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

enum class VideoPixelFormat {
    kI420,  // planar Y, U, V; chroma halved in both directions
    kNv12,  // planar Y, interleaved UV; chroma halved in both directions
    kArgb,  // packed 32-bit ARGB
};

// One decoded picture as the presenter hands it over.
struct VideoFrameView {
    VideoPixelFormat format = VideoPixelFormat::kI420;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<std::int32_t, 3> pitches{};
};

class Texture {
public:
    // A PNG picture; nothing when the file cannot be read.
    static std::unique_ptr<Texture> LoadPicture(Device& device, const std::string& path);
    // An ARGB picture of the given size that the program fills (initially transparent).
    static std::unique_ptr<Texture> CreatePicture(Device& device, std::int32_t width,
                                                  std::int32_t height);
    // A streaming texture for video frames of the given format and size.
    static std::unique_ptr<Texture> CreateVideo(Device& device, VideoPixelFormat format,
                                                std::int32_t width, std::int32_t height);
    // An ARGB texture that the device can draw into.
    static std::unique_ptr<Texture> CreateRenderTarget(Device& device, std::int32_t width,
                                                       std::int32_t height);

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // Every pixel is fully opaque (video, or a picture without transparency).
    bool Opaque() const { return opaque_; }
    SDL_Texture* Native() const { return native_.get(); }
    // Whether the pixels are kept in memory (pictures).
    bool HasPixels() const { return static_cast<bool>(pixels_); }

    // The picture's pixels (ARGB, `PixelPitch` pixels per row); write them, then call
    // CommitPixels to hand them to the device.
    std::uint32_t* Pixels();
    std::int32_t PixelPitch() const;
    void CommitPixels();

    // `source` scaled to fullWidth x fullHeight, of which the copy holds `part` (a rectangle
    // within the scaled picture): made on first use and kept while it is drawn that way. Null
    // for textures without pixels or on failure.
    SDL_Texture* Scaled(const Rect& source, std::int32_t fullWidth, std::int32_t fullHeight,
                        const Rect& part);

    // Copies a video frame of this texture's format and size into it.
    bool UpdateVideo(const VideoFrameView& frame);
    VideoPixelFormat Format() const { return format_; }

private:
    struct ScaledCopy {
        Rect source{};
        std::int32_t fullWidth = 0;
        std::int32_t fullHeight = 0;
        Rect part{};
        std::uint64_t generation = 0;
        std::uint64_t lastUse = 0;
        SdlTexturePtr texture;
    };
    static constexpr std::size_t kScaledCopies = 4;

    Texture(Device& device, SdlTexturePtr native, SurfacePtr pixels, bool opaque,
            VideoPixelFormat format);
    bool FillScaled(ScaledCopy& copy);

    Device& device_;
    SdlTexturePtr native_;
    SurfacePtr pixels_;  // ARGB8888, pictures only
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool opaque_ = false;
    VideoPixelFormat format_ = VideoPixelFormat::kArgb;
    std::uint64_t generation_ = 1;  // bumped by every CommitPixels
    std::uint64_t useClock_ = 0;
    std::array<ScaledCopy, kScaledCopies> scaled_{};
};

}  // namespace velvica::player::display
