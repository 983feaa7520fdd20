// End-to-end check of the media stack without a desktop: a private Xvfb, an SDL window with
// the software renderer, a PNG through SDL_image, text through SDL_ttf in a face found by
// fontconfig, and the first picture of an MPEG-2 transport stream decoded by libavcodec and
// shown through a YUV streaming texture. The composed frame is read back and checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/media/av_handles.h"
#include "tests/media/first_video_frame.h"
#include "tests/media/fixture_path.h"
#include "tests/media/font_lookup.h"
#include "tests/media/sdl_handles.h"
#include "tests/media/xvfb_server.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace velvica::test {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
// The 720x576 picture is 4:3, so it is shown 480x360 in the top left corner.
constexpr SDL_Rect kVideoRect{0, 0, 480, 360};
// The 16x16 swatch, scaled up four times.
constexpr SDL_Rect kSwatchRect{520, 20, 64, 64};
constexpr SDL_Point kTextOrigin{20, 400};
constexpr int kFontPixels = 32;
constexpr SDL_Color kTextColour{255, 255, 0, 255};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The renderer's output read back as 32-bit ARGB.
class Pixels {
public:
    explicit Pixels(SDL_Renderer* renderer)
        : pixels_(static_cast<size_t>(kWindowWidth) * kWindowHeight) {
        SDL_Rect all{0, 0, kWindowWidth, kWindowHeight};
        ok_ = SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_ARGB8888, pixels_.data(),
                                   kWindowWidth * 4) == 0;
    }
    bool ok() const { return ok_; }
    Rgb At(int x, int y) const {
        uint32_t p = pixels_[static_cast<size_t>(y) * kWindowWidth + x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }
    // Mean over a (2r+1) x (2r+1) patch, to ride over coding noise.
    Rgb Mean(int cx, int cy, int r) const {
        Rgb sum;
        int n = 0;
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                Rgb p = At(x, y);
                sum.r += p.r;
                sum.g += p.g;
                sum.b += p.b;
                ++n;
            }
        }
        return {sum.r / n, sum.g / n, sum.b / n};
    }
    template <typename Pred>
    int Count(const SDL_Rect& rect, Pred pred) const {
        int n = 0;
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            for (int x = rect.x; x < rect.x + rect.w; ++x) {
                n += pred(At(x, y)) ? 1 : 0;
            }
        }
        return n;
    }

private:
    std::vector<uint32_t> pixels_;
    bool ok_ = false;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The seven 75 % bars that fill the top two thirds of the SMPTE bars picture, with the
// centre column of each in the 720-pixel source (bars are 104 pixels wide, the last 96).
struct Bar {
    const char* name;
    int source_x;
    Rgb colour;
};
constexpr Bar kBars[] = {
    {"grey", 52, {191, 191, 191}}, {"yellow", 156, {191, 191, 0}},  {"cyan", 260, {0, 191, 191}},
    {"green", 364, {0, 191, 0}},   {"magenta", 468, {191, 0, 191}}, {"red", 572, {191, 0, 0}},
    {"blue", 672, {0, 0, 191}},
};
constexpr int kBarsSourceY = 192;  // middle of the bars, which end at line 384
constexpr int kBarTolerance = 40;

class WalkingSkeletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<std::string> xvfb = XvfbServer::Find();
        if (!xvfb) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); scripts/setup "
                            "installs it";
        }
        server_ = std::make_unique<XvfbServer>(*xvfb);
        display_.emplace("DISPLAY", server_->display());
        video_driver_.emplace("SDL_VIDEODRIVER", "x11");
        audio_driver_.emplace("SDL_AUDIODRIVER", "dummy");
    }

    // Declared so that the environment is restored before the server stops.
    std::unique_ptr<XvfbServer> server_;
    std::optional<ScopedEnv> display_;
    std::optional<ScopedEnv> video_driver_;
    std::optional<ScopedEnv> audio_driver_;
};

TEST_F(WalkingSkeletonTest, ComposesVideoPictureAndTextInAWindow) {
    // Decode first, so that a broken fixture is reported as such.
    FramePtr frame = DecodeFirstVideoFrame(FixturePath("mpeg2_sd_4x3.ts"));
    ASSERT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(frame->width, 720);
    ASSERT_EQ(frame->height, 576);
    AVRational display_aspect =
        av_mul_q(frame->sample_aspect_ratio, AVRational{frame->width, frame->height});
    EXPECT_EQ(av_cmp_q(display_aspect, AVRational{4, 3}), 0)
        << "display aspect " << display_aspect.num << ":" << display_aspect.den;

    std::optional<FoundFont> font_file = FindFontFamily("DejaVu Sans");
    if (!font_file) {
        font_file = FindFontFamily("Liberation Sans");
    }
    ASSERT_TRUE(font_file) << "fontconfig finds neither DejaVu Sans nor Liberation Sans "
                              "(packages fonts-dejavu-core, fonts-liberation2)";

    SdlSession sdl;
    WindowPtr window(SDL_CreateWindow("Velvica", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      kWindowWidth, kWindowHeight, SDL_WINDOW_SHOWN));
    ASSERT_TRUE(window) << SDL_GetError();
    RendererPtr renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    ASSERT_TRUE(renderer) << SDL_GetError();

    TexturePtr video(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_IYUV,
                                       SDL_TEXTUREACCESS_STREAMING, frame->width, frame->height));
    ASSERT_TRUE(video) << SDL_GetError();
    ASSERT_EQ(SDL_UpdateYUVTexture(video.get(), nullptr, frame->data[0], frame->linesize[0],
                                   frame->data[1], frame->linesize[1], frame->data[2],
                                   frame->linesize[2]),
              0)
        << SDL_GetError();

    SurfacePtr swatch_surface(IMG_Load(FixturePath("png_swatch_16x16.png").c_str()));
    ASSERT_TRUE(swatch_surface) << IMG_GetError();
    ASSERT_EQ(swatch_surface->w, 16);
    TexturePtr swatch(SDL_CreateTextureFromSurface(renderer.get(), swatch_surface.get()));
    ASSERT_TRUE(swatch) << SDL_GetError();

    FontPtr font(TTF_OpenFont(font_file->file.c_str(), kFontPixels));
    ASSERT_TRUE(font) << font_file->file << ": " << TTF_GetError();
    SurfacePtr text_surface(TTF_RenderUTF8_Blended(font.get(), "Velvica 576i", kTextColour));
    ASSERT_TRUE(text_surface) << TTF_GetError();
    TexturePtr text(SDL_CreateTextureFromSurface(renderer.get(), text_surface.get()));
    ASSERT_TRUE(text) << SDL_GetError();
    SDL_Rect text_rect{kTextOrigin.x, kTextOrigin.y, text_surface->w, text_surface->h};
    ASSERT_LE(text_rect.x + text_rect.w, kWindowWidth);
    ASSERT_LE(text_rect.y + text_rect.h, kWindowHeight);

    ASSERT_EQ(SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255), 0);
    ASSERT_EQ(SDL_RenderClear(renderer.get()), 0);
    ASSERT_EQ(SDL_RenderCopy(renderer.get(), video.get(), nullptr, &kVideoRect), 0)
        << SDL_GetError();
    ASSERT_EQ(SDL_RenderCopy(renderer.get(), swatch.get(), nullptr, &kSwatchRect), 0)
        << SDL_GetError();
    ASSERT_EQ(SDL_RenderCopy(renderer.get(), text.get(), nullptr, &text_rect), 0) << SDL_GetError();

    Pixels pixels(renderer.get());
    ASSERT_TRUE(pixels.ok()) << SDL_GetError();
    SDL_RenderPresent(renderer.get());

    // Nothing drawn: still the clear colour.
    EXPECT_TRUE(Near(pixels.At(600, 300), {0, 0, 0}, 0)) << ToString(pixels.At(600, 300));

    // The PNG's one colour fills its whole rectangle.
    const Rgb orange{255, 128, 0};
    EXPECT_EQ(pixels.Count(kSwatchRect, [&](const Rgb& p) { return Near(p, orange, 2); }),
              kSwatchRect.w * kSwatchRect.h)
        << "centre pixel " << ToString(pixels.At(kSwatchRect.x + 32, kSwatchRect.y + 32));

    // Text: yellow glyph pixels on black, neither missing nor a filled box.
    const int text_area = text_rect.w * text_rect.h;
    int yellow =
        pixels.Count(text_rect, [](const Rgb& p) { return p.r > 200 && p.g > 200 && p.b < 80; });
    int black = pixels.Count(text_rect, [](const Rgb& p) { return Near(p, {0, 0, 0}, 8); });
    EXPECT_GT(yellow, text_area / 20) << yellow << " yellow of " << text_area;
    EXPECT_GT(black, text_area / 3) << black << " black of " << text_area;

    // Video: each bar shows its colour where the picture was scaled to.
    for (const Bar& bar : kBars) {
        int x = kVideoRect.x + bar.source_x * kVideoRect.w / 720;
        int y = kVideoRect.y + kBarsSourceY * kVideoRect.h / 576;
        Rgb seen = pixels.Mean(x, y, 3);
        EXPECT_TRUE(Near(seen, bar.colour, kBarTolerance))
            << bar.name << " bar at (" << x << "," << y << ") is " << ToString(seen)
            << ", expected about " << ToString(bar.colour);
    }
    // The picture ends where its rectangle ends.
    EXPECT_TRUE(Near(pixels.At(kVideoRect.w + 5, 100), {0, 0, 0}, 0));
}

}  // namespace
}  // namespace velvica::test
