// The drawing device offscreen: clearing, pictures with and without alpha blending and colour
// modulation, scaled pictures, video textures, render targets, the coloured quads and fonts.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdio>
#include <memory>
#include <string>

#include "player/display/device.h"
#include "player/display/device_font.h"
#include "player/display/panel_vertices.h"
#include "player/display/sprite.h"
#include "player/display/text_format.h"
#include "player/display/texture.h"
#include "tests/display/display_test_support.h"

namespace velvica::player::display {
namespace {

using testing::PixelAt;

// The channel helpers unpack a 0xAARRGGBB value and return a signed int, so results compare with
// plain literals without mixing signedness. 0xFFFF8000 gives Red 255, Green 128 and Blue 0; alpha
// is dropped.
int Red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
int Green(std::uint32_t p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

// Writes a width x height PNG of one colour into the test's temporary folder.
std::string WritePicture(const std::string& name, int width, int height, std::uint32_t argb) {
    SurfacePtr surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    // The surface format is ARGB8888, so argb is already a valid pixel value and needs no
    // SDL_MapRGBA. The fill writes the alpha as given instead of blending it.
    SDL_FillRect(surface.get(), nullptr, argb);
    // No separator is added, so this relies on TempDir() ending in one. The tests share the
    // folder, which is why each picture has a file name of its own.
    const std::string path = ::testing::TempDir() + name;
    // ASSERT_ macros need a function returning void, so a failed save is recorded here and the
    // path is returned all the same.
    EXPECT_EQ(IMG_SavePNG(surface.get(), path.c_str()), 0) << IMG_GetError();
    return path;
}

// Gives each test its own 200 x 100 offscreen device, cleared to opaque black, so that a masked
// pixel value of 0 means that nothing visible was drawn there.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL_ttf has to be running before a test creates fonts. If an assertion in SetUp fails,
        // the test body is skipped but TearDown still runs.
        ASSERT_EQ(TTF_Init(), 0);
        device_ = Device::CreateOffscreen(200, 100);
        ASSERT_TRUE(device_);
        device_->Clear(0xFF000000);
    }
    void TearDown() override {
        // Undoes SetUp in reverse. Textures, sprites and fonts are locals of the test bodies, so
        // they are gone before their device is destroyed here.
        device_.reset();
        TTF_Quit();
    }
    // Presents before reading, so the pixel reflects all drawing so far. Tests may call it
    // repeatedly and between draws; x must stay below 200 and y below 100.
    std::uint32_t At(int x, int y) {
        device_->Present();
        return PixelAt(device_->OffscreenSurface(), x, y);
    }

    std::unique_ptr<Device> device_;
};

TEST_F(DeviceTest, ClearsToAColour) {
    device_->Clear(0xFF336699);
    EXPECT_EQ(At(0, 0) & 0xFFFFFF, 0x336699u);
    // The far corner as well as the first pixel, since a clear limited to part of the output would
    // pass with one of them.
    EXPECT_EQ(At(199, 99) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(device_->OutputWidth(), 200);
    EXPECT_EQ(device_->OutputHeight(), 100);
}

TEST_F(DeviceTest, MissingPicturesAreNotLoaded) {
    EXPECT_FALSE(Texture::LoadPicture(*device_, "/nonexistent/none.png"));
}

TEST_F(DeviceTest, PicturesKnowWhetherTheyAreOpaque) {
    // Both pictures start from surfaces with an alpha channel and differ in the alpha value alone:
    // 0xFF must count as opaque, 0x80 must not.
    auto opaque = Texture::LoadPicture(*device_, WritePicture("opaque.png", 4, 4, 0xFFFFFFFF));
    auto clear = Texture::LoadPicture(*device_, WritePicture("clear.png", 4, 4, 0x80FFFFFF));
    ASSERT_TRUE(opaque && clear);
    EXPECT_TRUE(opaque->Opaque());
    EXPECT_FALSE(clear->Opaque());
    EXPECT_EQ(opaque->Width(), 4);
}

TEST_F(DeviceTest, ColourModulatesAndAlphaBlends) {
    auto white = Texture::LoadPicture(*device_, WritePicture("white.png", 10, 10, 0xFFFFFFFF));
    ASSERT_TRUE(white);
    Sprite sprite(*device_);
    sprite.Begin(kSpriteAlphaBlend);
    sprite.SetTransform(Transform2D::Translation(20, 20));
    sprite.Draw(*white, nullptr, 0x80FF8000);  // half-transparent orange over black
    sprite.End();
    const std::uint32_t p = At(25, 25);
    // White times the colour leaves 255, 128, 0. Alpha 0x80 over black then halves that: 255 x 128
    // / 255 = 128 and 128 x 128 / 255 = 64. The tolerance absorbs rounding in the two steps.
    EXPECT_NEAR(Red(p), 128, 2);
    EXPECT_NEAR(Green(p), 64, 2);
    EXPECT_EQ(Blue(p), 0);
    // Ten pixels from x = 20 cover 20 to 29, so 19 and 30 are the nearest columns outside.
    EXPECT_EQ(At(19, 25) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(30, 25) & 0xFFFFFF, 0u);
}

TEST_F(DeviceTest, WithoutTheFlagTheFixedBlendStateDecides) {
    auto white = Texture::LoadPicture(*device_, WritePicture("white2.png", 10, 10, 0xFFFFFFFF));
    ASSERT_TRUE(white);
    Sprite sprite(*device_);
    sprite.Begin(kSpriteNoFlags);
    // Switched between Begin and Draw on purpose. Without the flag a draw must use the state in
    // force when it is made; if the sprite deferred both draws to End, the two pictures would come
    // out alike.
    device_->SetAlphaBlending(false);
    sprite.SetTransform(Transform2D::Translation(0, 0));
    sprite.Draw(*white, nullptr, 0x40FFFFFF);
    device_->SetAlphaBlending(true);
    sprite.SetTransform(Transform2D::Translation(50, 0));
    sprite.Draw(*white, nullptr, 0x40FFFFFF);
    sprite.End();
    // With blending off, the alpha of 0x40 has no effect and white stays 255. The second picture
    // gives 255 x 64 / 255 = 64 over black.
    EXPECT_EQ(Red(At(5, 5)), 255);       // copied as it is
    EXPECT_NEAR(Red(At(55, 5)), 64, 2);  // blended
}

TEST_F(DeviceTest, ScaledPicturesAreFilteredAndMeetWithoutGaps) {
    // Two columns, black and white, stretched: a ramp in between.
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_ARGB8888));
    // A software surface without RLE needs no locking, so the two pixels of its single row are
    // written directly.
    static_cast<std::uint32_t*>(surface->pixels)[0] = 0xFF000000;
    static_cast<std::uint32_t*>(surface->pixels)[1] = 0xFFFFFFFF;
    const std::string path = ::testing::TempDir() + "ramp.png";
    ASSERT_EQ(IMG_SavePNG(surface.get(), path.c_str()), 0);
    auto ramp = Texture::LoadPicture(*device_, path);
    ASSERT_TRUE(ramp);
    // Red is in neither picture, so a gap between them or a missing row would show up in the full
    // colour comparisons below.
    device_->Clear(0xFFFF0000);
    Sprite sprite(*device_);
    sprite.Begin(kSpriteNoFlags);
    // The 2 x 1 source becomes 100 x 20, and the second copy starts at x = 100, exactly where the
    // first one ends.
    sprite.SetTransform(Transform2D::ScalingTranslation(50.0f, 20.0f, 0.0f, 0.0f));
    sprite.Draw(*ramp, nullptr, 0xFFFFFFFF);
    sprite.SetTransform(Transform2D::ScalingTranslation(50.0f, 20.0f, 100.0f, 0.0f));
    sprite.Draw(*ramp, nullptr, 0xFFFFFFFF);
    sprite.End();
    // The source pixel centres land at x = 25 and x = 75. Outside them the edge colour is held, so
    // 10 is pure black and 90 pure white.
    EXPECT_EQ(Red(At(10, 10)), 0);
    EXPECT_EQ(Red(At(90, 10)), 255);
    // Halfway between the centres, linear filtering gives about 128. Nearest-pixel scaling would
    // give 0 or 255, and both fall outside these bounds.
    EXPECT_GT(Red(At(50, 10)), 80);
    EXPECT_LT(Red(At(50, 10)), 180);
    EXPECT_EQ(At(99, 10) & 0xFFFFFF, 0xFFFFFFu);  // first picture ends at 100 ...
    EXPECT_EQ(At(100, 10) & 0xFFFFFF, 0u);        // ... where the second begins
    EXPECT_EQ(At(10, 20) & 0xFFFFFF, 0xFF0000u);  // 20 rows high
}

TEST_F(DeviceTest, TransformedRectanglesRoundTheirEdges) {
    // Edges are rounded, not sizes: 1536 + 8 x 1.5625 = 1548.5 becomes 1549, and 100 + 32 x 1.5625
    // = 150. Neighbours that share an edge therefore meet on the same pixel.
    EXPECT_EQ(
        TransformedRect(Transform2D::ScalingTranslation(1.5625f, 1.5625f, 1536.0f, 100.0f), 8, 32),
        (Rect{1536, 100, 1549, 150}));
    // Left 10.4 goes to 10 and right 15.4 to 15, while top 10.6 goes to 11 and bottom 15.6 to 16,
    // so the size of 5 survives here.
    EXPECT_EQ(TransformedRect(Transform2D::ScalingTranslation(1.0f, 1.0f, 10.4f, 10.6f), 5, 5),
              (Rect{10, 11, 15, 16}));
}

TEST_F(DeviceTest, VideoFramesAreConvertedAndScaled) {
    auto video = Texture::CreateVideo(*device_, VideoPixelFormat::kI420, 4, 4);
    ASSERT_TRUE(video);
    // Limited-range BT.601 pure green: Y 145, U 54, V 34.
    std::vector<std::uint8_t> y(16, 145), u(4, 54), v(4, 34);
    VideoFrameView frame;
    frame.width = 4;
    frame.height = 4;
    frame.planes = {y.data(), u.data(), v.data()};
    // I420 has a full-size Y plane, 4 x 4 = 16 bytes, and chroma planes halved both ways, 2 x 2 =
    // 4 bytes each. Pitches count bytes per row.
    frame.pitches = {4, 2, 2};
    ASSERT_TRUE(video->UpdateVideo(frame));
    // Nothing but the width changes, so the size must be the reason for the refusal. The draw
    // below still has to show the frame accepted before.
    frame.width = 8;
    EXPECT_FALSE(video->UpdateVideo(frame));  // another size is refused

    Sprite sprite(*device_);
    sprite.Begin(kSpriteNoFlags);
    sprite.SetTransform(Transform2D::Scaling(10.0f, 10.0f));
    sprite.Draw(*video, nullptr, 0xFFFFFFFF);
    sprite.End();
    const std::uint32_t p = At(20, 20);
    // Bounds instead of exact values leave room for conversion rounding, yet they are tight enough
    // to notice swapped chroma planes, which would leave red near 32.
    EXPECT_LT(Red(p), 20);
    EXPECT_GT(Green(p), 230);
    EXPECT_LT(Blue(p), 20);
    EXPECT_EQ(At(45, 20) & 0xFFFFFF, 0u);
}

TEST_F(DeviceTest, VideoLargerThanTheOutputIsClippedNotLost) {
    auto video = Texture::CreateVideo(*device_, VideoPixelFormat::kArgb, 20, 10);
    ASSERT_TRUE(video);
    std::vector<std::uint32_t> pixels(200);
    for (int x = 0; x < 20; ++x) {
        for (int yy = 0; yy < 10; ++yy) {
            // The left ten columns are red and the right ten blue. Pixels are stored row by row,
            // so the index is row x 20 + column.
            pixels[static_cast<std::size_t>(yy) * 20 + x] = x < 10 ? 0xFFFF0000 : 0xFF0000FF;
        }
    }
    VideoFrameView frame;
    frame.format = VideoPixelFormat::kArgb;
    frame.width = 20;
    frame.height = 10;
    frame.planes = {reinterpret_cast<const std::uint8_t*>(pixels.data()), nullptr, nullptr};
    // Packed ARGB uses one plane, with a pitch of 20 pixels x 4 bytes = 80.
    frame.pitches = {80, 0, 0};
    ASSERT_TRUE(video->UpdateVideo(frame));
    Sprite sprite(*device_);
    sprite.Begin(kSpriteNoFlags);
    // 20 x 10 at scale 20: 400 x 200, centred on the 200 x 100 output.
    sprite.SetTransform(Transform2D::ScalingTranslation(20.0f, 20.0f, -100.0f, -50.0f));
    sprite.Draw(*video, nullptr, 0xFFFFFFFF);
    sprite.End();
    // Output x shows source column (x + 100) / 20, so 0 falls in column 5 and 199 in column 14.
    // The colours meet at x = 100; 80 and 120 lie outside the filtered ramp from 90 to 110.
    EXPECT_EQ(At(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(80, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(120, 50) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(199, 99) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(DeviceTest, RenderTargetsCanBeDrawnIntoAndShown) {
    auto target = Texture::CreateRenderTarget(*device_, 16, 16);
    ASSERT_TRUE(target);
    // From here on the renderer draws into the texture, so the green Clear must not reach the
    // output.
    ASSERT_EQ(SDL_SetRenderTarget(device_->Renderer(), target->Native()), 0);
    device_->Clear(0xFF00FF00);
    // Back to the default target before the sprite draws; otherwise the texture would be drawn
    // into itself and the output would stay black.
    ASSERT_EQ(SDL_SetRenderTarget(device_->Renderer(), nullptr), 0);
    Sprite sprite(*device_);
    sprite.Begin(kSpriteNoFlags);
    sprite.SetTransform(Transform2D::Translation(100, 50));
    sprite.Draw(*target, nullptr, 0xFFFFFFFF);
    sprite.End();
    EXPECT_EQ(At(108, 58) & 0xFFFFFF, 0x00FF00u);
    // Still black left of the picture, which shows that the green Clear stayed inside the texture.
    EXPECT_EQ(At(90, 58) & 0xFFFFFF, 0u);
}

TEST_F(DeviceTest, QuadsDrawTheGradientAndThePanel) {
    const PanelVertices vertices = BuildPanelVertices(200, 100, Rect{10, 80, 190, 95});
    EXPECT_EQ(vertices[0].y, 100.0f);  // (left, bottom) first
    EXPECT_EQ(vertices[1].colour, kGradientTop);
    // The last argument is the index of the quad's first vertex: 0 selects the gradient over the
    // whole output, 4 the panel.
    DrawQuad(*device_, vertices, 0);
    EXPECT_NEAR(Blue(At(100, 0)), 0x50, 2);
    EXPECT_NEAR(Blue(At(100, 99)), 0xFF, 2);
    EXPECT_EQ(Red(At(100, 50)), 0);
    // Over white a translucent dark panel lowers the red value measurably; over black it would
    // hardly be visible.
    device_->Clear(0xFFFFFFFF);
    device_->SetAlphaBlending(true);
    DrawQuad(*device_, vertices, 4);
    // 0x96 of dark grey over white.
    EXPECT_NEAR(Red(At(100, 85)), (0x0A * 150 + 255 * 105) / 255, 2);
    // One sample above the panel's top at 80 and one left of its edge at 10 must keep the
    // background.
    EXPECT_EQ(Red(At(100, 70)), 255);
    EXPECT_EQ(Red(At(5, 85)), 255);
}

TEST_F(DeviceTest, FontsHaveTheAskedTextHeight) {
    for (int height : {12, 20, 30, 41, 50, 86}) {
        auto font = DeviceFont::Create(*device_, "Arial", height, 700, false);
        ASSERT_TRUE(font) << height;
        EXPECT_EQ(font->Metrics().height, height);
        // The average width depends on the font found, so it is bounded loosely: for height 30 it
        // must lie between 8 and 29.
        EXPECT_GT(font->Metrics().averageCharWidth, height / 4);
        EXPECT_LT(font->Metrics().averageCharWidth, height);
    }
    auto tiny = DeviceFont::Create(*device_, "Verdana", 0, 500, false);
    ASSERT_TRUE(tiny);
    // A requested height of 0 still yields a usable font of height 1 with a width of at least 1,
    // so layout code can divide by the metrics.
    EXPECT_EQ(tiny->Metrics().height, 1);
    EXPECT_GE(tiny->Metrics().averageCharWidth, 1);
}

TEST_F(DeviceTest, TextIsAlignedAndClippedToItsRectangle) {
    auto font = DeviceFont::Create(*device_, "Arial", 20, 700, false);
    ASSERT_TRUE(font);
    const Rect rect{20, 10, 180, 60};
    font->DrawText("Velvica", rect, kTextRight | kTextBottom, 0xFFFFFF00);
    ASSERT_EQ(font->LastLayout().count, 1u);
    const TextLine& line = font->LastLayout().lines[0];
    // Right alignment puts the line's end on the rectangle's right edge, and bottom alignment puts
    // its top at 60 - 20 = 40.
    EXPECT_EQ(line.x + line.width, 180);
    EXPECT_EQ(line.y, 40);
    // Counts coloured pixels, because the checks inside the loop would also pass if no text had
    // been drawn at all.
    int inked = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t p = At(x, y);
            if ((p & 0xFFFFFF) != 0) {
                EXPECT_TRUE(x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
                    << x << "," << y;
                // The yellow colour has no blue, so even the partly covered edge pixels of the
                // letters must show none.
                EXPECT_EQ(Blue(p), 0);  // yellow
                ++inked;
            }
        }
    }
    EXPECT_GT(inked, 50);
    // A text wider than its rectangle is cut at the rectangle's edge.
    device_->Clear(0xFF000000);
    font->DrawText("A long line of text that runs on", Rect{0, 0, 60, 30}, kTextLeft, 0xFFFFFFFF);
    for (int y = 0; y < 100; ++y) {
        for (int x = 60; x < 200; ++x) {
            // ASSERT stops at the first stray pixel instead of reporting thousands. The right edge
            // is exclusive, so column 60 must already be empty.
            ASSERT_EQ(At(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        }
    }
}

TEST_F(DeviceTest, TextLinesAreRenderedOnce) {
    auto font = DeviceFont::Create(*device_, "Verdana", 16, 700, false);
    ASSERT_TRUE(font);
    for (int i = 0; i < 5; ++i) {
        font->DrawText("20:45\nMPEG-2", Rect{0, 0, 200, 100}, kTextRight, 0xFFFFFFFF);
    }
    // The text has two lines, so five identical draws leave a count of 2: repeats come from the
    // cache.
    EXPECT_EQ(font->Cache().RenderedLines(), 2u);
    font->DrawText("20:46", Rect{0, 0, 200, 100}, kTextRight, 0xFFFFFFFF);
    // A changed text adds one rendering, while the lines already cached are not rendered again.
    EXPECT_EQ(font->Cache().RenderedLines(), 3u);
}

}  // namespace
}  // namespace velvica::player::display
