// Mixing subtitle pictures over the video: the blender on its own (placement, clipping,
// alpha) and through the renderer's second input at its output rectangle; the mixer
// control's rectangles and preferences.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/subtitle_blend.h"
#include "player/graph/renderers/video_renderer.h"
#include "player/graph/renderers/video_surface.h"
#include "tests/renderers/video_test_support.h"

namespace velvica::player::graph::testing {
namespace {

// Both sizes are even, so a chroma plane is exactly 32 by 24 and halving them loses nothing.
// Quarters of the picture, 16 and 12 pixels, are even too, which keeps the region edges used below
// from splitting a 2x2 chroma block.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;
// A new Canvas must hold this luma and grey chroma from its creation, since the tests blend
// without painting a background first.
constexpr std::uint8_t kBlackY = 16;
constexpr std::uint8_t kGrey = 128;

// Opaque red in BT.601: Y 82, U 90, V 240.
constexpr std::uint8_t kRedY = 82, kRedU = 90, kRedV = 240;

// A BGRA picture in one colour.
std::vector<std::uint8_t> Argb(std::int32_t width, std::int32_t height, std::uint8_t b,
                               std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    return pixels;
}

// An I420 target for the blender. The plane pointers lead into the surface, so the reference held
// beside them has to last as long as they are read.
struct Canvas {
    ComPtr<IVideoSurface> surface;
    IVideoSurface::Planes planes;

    Canvas() {
        CVideoSurface::Create(kSurfaceI420, kWidth, kHeight, surface);
        surface->GetPlanes(&planes);
    }
    std::uint8_t Y(int x, int y) const { return planes.data[0][y * planes.pitch[0] + x]; }
    // U and V take chroma coordinates, half the luma ones: U(5, 5) belongs to luma pixels 10 and
    // 11 in both directions.
    std::uint8_t U(int x, int y) const { return planes.data[1][y * planes.pitch[1] + x]; }
    std::uint8_t V(int x, int y) const { return planes.data[2][y * planes.pitch[2] + x]; }
};

// Right and bottom are exclusive, so {0, 0, 0, 0} contains no pixel and serves as "nothing drawn".
struct Region {
    int left, top, right, bottom;  // luma pixels covered
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Checks every pixel: `inside` in the region, black elsewhere; chroma likewise for
// regions on even pixels.
void ExpectCovered(const I420Picture& picture, const Region& region, std::uint8_t insideY,
                   std::uint8_t insideU, std::uint8_t insideV) {
    // One counter serves both loops: the first four mismatches are described, later ones are just
    // counted, and the final check reports the total. The tolerance of 1 absorbs rounding in
    // conversion and blending.
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int expected = region.Contains(x, y) ? insideY : kBlackY;
            if (std::abs(picture.Y(x, y) - expected) > 1 && ++wrong < 5)
                ADD_FAILURE() << "luma at " << x << "," << y << " is " << int(picture.Y(x, y))
                              << ", not " << expected;
        }
    }
    for (int cy = 0; cy < (picture.height + 1) / 2; ++cy) {
        for (int cx = 0; cx < (picture.width + 1) / 2; ++cx) {
            // A chroma sample is judged by its top left luma pixel: sample 16 looks at luma column
            // 32. With a region starting at column 33 it would be expected grey although half its
            // block is covered, hence the limit to even regions.
            const bool inside = region.Contains(2 * cx, 2 * cy);
            const int u = inside ? insideU : kGrey;
            const int v = inside ? insideV : kGrey;
            if ((std::abs(picture.U(cx, cy) - u) > 1 || std::abs(picture.V(cx, cy) - v) > 1) &&
                ++wrong < 5)
                ADD_FAILURE() << "chroma at " << cx << "," << cy;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Copies sample by sample because canvas rows are a pitch apart, while the picture's planes are
// packed with rows of kWidth and kWidth / 2.
I420Picture FromCanvas(const Canvas& canvas) {
    I420Picture picture = I420Picture::Filled(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.y[std::size_t(y) * kWidth + x] = canvas.Y(x, y);
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            picture.u[std::size_t(y) * (kWidth / 2) + x] = canvas.U(x, y);
            picture.v[std::size_t(y) * (kWidth / 2) + x] = canvas.V(x, y);
        }
    return picture;
}

TEST(SubtitleBlend, PlacesThePictureInItsRectangleOnly) {
    struct Case {
        const char* name;
        VMR9NormalizedRect rect;
        Region covered;
    };
    // Edges are fractions of the 64 by 48 target and are cut to it. For the top right case, left
    // is 0.75 * 64 = 48, right is 80 cut to 64, top is -12 cut to 0 and bottom is 12. The last
    // rectangle surrounds the target, yet nothing may be drawn: 1e20 * 64 does not fit an integer
    // pixel position.
    const Case cases[] = {
        {"whole picture", {0, 0, 1, 1}, {0, 0, 64, 48}},
        {"bottom right quarter", {0.5f, 0.5f, 1, 1}, {32, 24, 64, 48}},
        {"reaching out at the top right", {0.75f, -0.25f, 1.25f, 0.25f}, {48, 0, 64, 12}},
        {"below the picture", {0, 1.5f, 1, 2.5f}, {0, 0, 0, 0}},
        {"far off", {-1e20f, -1e20f, 1e20f, 1e20f}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blender and canvas per case, so neither a scaled picture nor drawn pixels carry over
        // from the case before.
        SubtitleBlender blender;
        const std::vector<std::uint8_t> red = Argb(720, 576, 0, 0, 255, 255);
        blender.SetPicture(red.data(), 720 * 4, 720, 576, RECT{0, 0, 720, 576});
        Canvas canvas;
        blender.BlendInto(canvas.planes, kWidth, kHeight, c.rect, BlendScaling::Bilinear);
        ExpectCovered(FromCanvas(canvas), c.covered, kRedY, kRedU, kRedV);
    }
}

TEST(SubtitleBlend, MixesByAlpha) {
    struct Case {
        std::uint8_t alpha;
        int luma;  // white over black
    };
    // The middle value is 16 + (235 - 16) * 128 / 255, about 126: alpha weighs the distance from
    // black to white in video range.
    for (const Case c : {Case{0, kBlackY}, Case{255, 235}, Case{128, 126}}) {
        SubtitleBlender blender;
        const std::vector<std::uint8_t> white = Argb(16, 16, 255, 255, 255, c.alpha);
        blender.SetPicture(white.data(), 16 * 4, 16, 16, RECT{0, 0, 16, 16});
        // A picture that is transparent throughout counts as not visible, even though its colour
        // bytes are white.
        EXPECT_EQ(blender.HasVisiblePicture(), c.alpha != 0);
        Canvas canvas;
        blender.BlendInto(canvas.planes, kWidth, kHeight, {0, 0, 1, 1}, BlendScaling::Point);
        EXPECT_NEAR(canvas.Y(10, 10), c.luma, 1) << int(c.alpha);
        // White and black have the same neutral chroma, so no alpha may shift it.
        EXPECT_NEAR(canvas.U(5, 5), kGrey, 1);
    }
}

TEST(SubtitleBlend, UsesOnlyTheVisiblePartAndForgetsOnClear) {
    // Blue outside the visible columns must not show.
    std::vector<std::uint8_t> picture = Argb(768, 576, 255, 0, 0, 255);
    for (int y = 0; y < 576; ++y)
        for (int x = 24; x < 744; ++x) {
            // Swapping blue for red in columns 24 to 743 leaves 720 red columns between two blue
            // borders of 24, all opaque.
            std::uint8_t* pixel = &picture[(std::size_t(y) * 768 + x) * 4];
            pixel[0] = 0;
            pixel[2] = 255;
        }
    SubtitleBlender blender;
    // The visible rectangle has a negative bottom, and the full height is still expected to show,
    // so its sign must not turn the area into an empty one.
    blender.SetPicture(picture.data(), 768 * 4, 768, 576, RECT{24, 0, 744, -576});
    Canvas canvas;
    blender.BlendInto(canvas.planes, kWidth, kHeight, {0, 0, 1, 1}, BlendScaling::Bilinear);
    // Full coverage in pure red also catches a bilinear filter that reads column 23 or 744, as
    // blue would then tint the left or right edge.
    ExpectCovered(FromCanvas(canvas), {0, 0, 64, 48}, kRedY, kRedU, kRedV);

    blender.Clear();
    // The first canvas still holds red, so a new one is needed to see that a cleared blender draws
    // nothing. With an empty region the three zero colours are not compared.
    Canvas clean;
    blender.BlendInto(clean.planes, kWidth, kHeight, {0, 0, 1, 1}, BlendScaling::Bilinear);
    ExpectCovered(FromCanvas(clean), {0, 0, 0, 0}, 0, 0, 0);
}

TEST(SubtitleBlend, RescalesWhenThePictureChanges) {
    SubtitleBlender blender;
    const std::vector<std::uint8_t> red = Argb(720, 576, 0, 0, 255, 255);
    blender.SetPicture(red.data(), 720 * 4, 720, 576, RECT{0, 0, 720, 576});
    Canvas first;
    blender.BlendInto(first.planes, kWidth, kHeight, {0, 0, 1, 1}, BlendScaling::Bilinear);
    const std::vector<std::uint8_t> white = Argb(720, 576, 255, 255, 255, 255);
    // Size, visible area, target rectangle and scaling all stay the same, so this call is the sole
    // sign that a scaled copy of the red picture is out of date. Reusing it would give luma 82
    // instead of 235.
    blender.SetPicture(white.data(), 720 * 4, 720, 576, RECT{0, 0, 720, 576});
    Canvas second;
    blender.BlendInto(second.planes, kWidth, kHeight, {0, 0, 1, 1}, BlendScaling::Bilinear);
    EXPECT_NEAR(second.Y(30, 30), 235, 1);
}

// A subtitle picture for the renderer's second input: red in the visible area, blue beside.
Delivery SubtitlePicture(std::uint8_t alpha) {
    // Alpha applies to the blue borders as well, so in the opaque cases they would show if the
    // renderer ignored the visible area.
    std::vector<std::uint8_t> picture = Argb(768, 576, 255, 0, 0, alpha);
    for (int y = 0; y < 576; ++y)
        for (int x = 24; x < 744; ++x) {
            std::uint8_t* pixel = &picture[(std::size_t(y) * 768 + x) * 4];
            pixel[0] = 0;
            pixel[2] = 255;
        }
    Delivery delivery;
    delivery.bytes = std::move(picture);
    return delivery;
}

Delivery BlackFrame(REFERENCE_TIME start) {
    Delivery frame;
    frame.bytes = I420Picture::Filled(kWidth, kHeight, kBlackY).Packed();
    frame.start = start;
    frame.stop = start + 40 * kMs;
    return frame;
}

TEST(VideoRendererMixing, BlendsTheSubtitleStreamAtItsOutputRectangle) {
    struct Case {
        const char* name;
        // Left empty, the renderer's own rectangle stays untouched, and the case then checks the
        // default.
        std::optional<VMR9NormalizedRect> rect;
        std::uint8_t alpha;
        Region covered;
    };
    const Case cases[] = {
        {"default rectangle", std::nullopt, 255, {0, 0, 64, 48}},
        {"moved and shrunk", VMR9NormalizedRect{0.5f, 0.5f, 1, 1}, 255, {32, 24, 64, 48}},
        {"transparent", std::nullopt, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig(false);
        ASSERT_EQ(rig.ConnectVideo(VideoType(kWidth, kHeight)), S_OK);
        ASSERT_EQ(rig.ConnectSubtitles(), S_OK);
        if (c.rect) {
            ASSERT_EQ(rig.renderer->SetOutputRect(1, &*c.rect), S_OK);
        }
        rig.Run(0);
        // The subtitle picture is delivered completely before the video frame is sent. Fed side by
        // side, the frame could be mixed before the subtitle arrived.
        Feeder subtitles(rig.subtitles->Pin(), {SubtitlePicture(c.alpha)}, false);
        ASSERT_TRUE(subtitles.Join());
        Feeder video(rig.video->Pin(), {BlackFrame(0)}, true);
        // Completion follows the presentation of the last picture, so the first entry exists when
        // it is read below.
        ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
        ExpectCovered(rig.presenter->Presented().at(0).picture, c.covered, kRedY, kRedU, kRedV);
    }
}

TEST(VideoRendererMixing, SubtitleReceiveIsPacedAndEndsOnStop) {
    VideoRig rig(false);
    ASSERT_EQ(rig.ConnectVideo(VideoType(kWidth, kHeight)), S_OK);
    ASSERT_EQ(rig.ConnectSubtitles(), S_OK);
    rig.Run(0);
    // Two holds of 40 ms make 80 ms; asking for 60 leaves room for timer slack. There is no upper
    // bound, so a busy machine cannot fail the test. No video is fed, so the pacing must not
    // depend on video pictures arriving.
    const auto started = std::chrono::steady_clock::now();
    Feeder paced(rig.subtitles->Pin(), {SubtitlePicture(0), SubtitlePicture(0)}, false);
    ASSERT_TRUE(paced.Join());
    // Two pictures, each held for about a frame (40 ms).
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));

    // Eight pictures at about 40 ms last some 320 ms, so Stop comes while the feeder is still
    // delivering.
    std::vector<Delivery> many(8, SubtitlePicture(0));
    Feeder stopped(rig.subtitles->Pin(), std::move(many), false);
    rig.Stop();
    EXPECT_TRUE(stopped.Join(1000));
}

TEST(VideoRendererMixer, OutputRectangles) {
    VideoRig rig(false);
    VMR9NormalizedRect rect;
    ASSERT_EQ(rig.renderer->GetOutputRect(1, &rect), S_OK);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 1);
    EXPECT_EQ(rect.bottom, 1);

    // NaN makes every ordered comparison false, so a test such as left >= right would let it
    // through; it has to be refused on purpose.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint32_t stream;
        VMR9NormalizedRect rect;
        HRESULT expected;
    };
    // Edges beyond 0 to 1 are accepted, as subtitles may be moved partly out of the picture. Empty
    // (0.5 to 0.5) and inverted (0.6 to 0.4) rectangles are refused, and so is a stream number
    // past the last input.
    const Case cases[] = {
        {1, {0, 0.2333f, 1, 1.2333f}, S_OK},
        {1, {0.01f, 0.015f, 0.99f, 0.995f}, S_OK},
        {0, {0, 0, 1, 1}, S_OK},
        {2, {0, 0, 1, 1}, E_INVALIDARG},
        {1, {0.5f, 0, 0.5f, 1}, E_INVALIDARG},
        {1, {0, 0.6f, 1, 0.4f}, E_INVALIDARG},
        {1, {nan, 0, 1, 1}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.renderer->SetOutputRect(c.stream, &c.rect), c.expected);
        if (c.expected == S_OK) {
            ASSERT_EQ(rig.renderer->GetOutputRect(c.stream, &rect), S_OK);
            // Exact float comparison: the rectangle must come back as it was set, with 1.2333 not
            // clamped to 1.
            EXPECT_EQ(rect.top, c.rect.top);
            EXPECT_EQ(rect.bottom, c.rect.bottom);
        }
    }
    EXPECT_EQ(rig.renderer->GetOutputRect(5, &rect), E_INVALIDARG);
    // A null rectangle has its own error, distinct from the one for bad values.
    EXPECT_EQ(rig.renderer->SetOutputRect(1, nullptr), E_POINTER);
}

TEST(VideoRendererMixer, MixingPreferences) {
    VideoRig rig(false);
    std::uint32_t prefs = 0;
    ASSERT_EQ(rig.renderer->GetMixingPrefs(&prefs), S_OK);
    EXPECT_EQ(prefs, kDefaultMixingPrefs);
    // What the player does: clear the render-target bits other than RGB, set RGB.
    prefs = (prefs & 0xFFF01FFF) | MixerPref9_RenderTargetRGB;
    // The mask clears bits 13 to 19, the render-target field, and keeps the filter bits, so the
    // request names a single target.
    ASSERT_EQ(rig.renderer->SetMixingPrefs(prefs), S_OK);
    std::uint32_t stored = 0;
    rig.renderer->GetMixingPrefs(&stored);
    // Equality rather than a bit test: outside the cleared field, the defaults contribute bilinear
    // filtering and nothing else.
    EXPECT_EQ(stored, MixerPref9_BiLinearFiltering | MixerPref9_RenderTargetRGB);
    // Target and filter are each a choice of one, so two flags from the same group are refused,
    // here and in the next check.
    EXPECT_EQ(rig.renderer->SetMixingPrefs(MixerPref9_RenderTargetRGB | MixerPref9_RenderTargetYUV),
              E_INVALIDARG);
    EXPECT_EQ(
        rig.renderer->SetMixingPrefs(MixerPref9_BiLinearFiltering | MixerPref9_PointFiltering),
        E_INVALIDARG);
}

}  // namespace
}  // namespace velvica::player::graph::testing
