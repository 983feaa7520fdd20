// Placement of the video picture (aspect, overscan, zoom, picture offset), the DVB subtitle
// picture and the menu preview, with the figures for a 720 x 576 picture.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "player/display/picture_geometry.h"

namespace velvica::player::display {
namespace {

// The window most figures below assume. A 576-line picture fills its height at 1080 / 576 = 1.875,
// which is why that factor keeps returning.
constexpr WindowSize kFullHd{1920.0f, 1080.0f};

// One row of the aspect table: r is the wanted width divided by height, with 0 for no forced
// shape, and sx and sy are the factors expected from it. The initialisers are positional, so a
// field added in the middle shifts the meaning of each row.
struct AspectCase {
    const char* what;
    float r;
    int videoWidth, videoHeight;
    float windowWidth;
    float sx, sy;
};

// Makes gtest report the case by its label instead of dumping the bytes of the struct.
void PrintTo(const AspectCase& c, std::ostream* out) {
    *out << c.what;
}

class AspectScaleTest : public ::testing::TestWithParam<AspectCase> {};

TEST_P(AspectScaleTest, StretchesToTheChosenShape) {
    const AspectCase& c = GetParam();
    const ScalePair s = AspectScale(c.r, c.videoWidth, c.videoHeight, c.windowWidth);
    EXPECT_NEAR(s.x, c.sx, 1e-4) << c.what;
    EXPECT_NEAR(s.y, c.sy, 1e-4) << c.what;
}

// A picture is normally widened and keeps its height: for 4:3 the new width is 576 x 4/3 = 768, so
// sx = 768 / 720, and for 14:9 it is 896. In the 800-pixel window 1024 does not fit, so the height
// shrinks instead: 720 x 9/16 = 405 lines and 405 / 576 = 0.703125. The last row has zero height
// and must give 1, 1 rather than a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Figures, AspectScaleTest,
    ::testing::Values(AspectCase{"Original", 0.0f, 720, 576, 1920.0f, 1.0f, 1.0f},
                      AspectCase{"4:3", 4.0f / 3.0f, 720, 576, 1920.0f, 768.0f / 720.0f, 1.0f},
                      AspectCase{"14:9", 14.0f / 9.0f, 720, 576, 1920.0f, 896.0f / 720.0f, 1.0f},
                      // H x r = 1024 fits 1920: wider.
                      AspectCase{"16:9", 16.0f / 9.0f, 720, 576, 1920.0f, 1024.0f / 720.0f, 1.0f},
                      // 1024 > 800 and 1.25 < 1.778: flatter instead.
                      AspectCase{"16:9 narrow", 16.0f / 9.0f, 720, 576, 800.0f, 1.0f, 0.703125f},
                      // Already 16:9 to two decimals.
                      AspectCase{"16:9 shaped", 16.0f / 9.0f, 1024, 576, 1920.0f, 1.0f, 1.0f},
                      AspectCase{"no picture", 16.0f / 9.0f, 720, 0, 1920.0f, 1.0f, 1.0f}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "16:9 narrow" becomes
        // "16_9_narrow". Labels must stay distinct after this replacement, because gtest rejects
        // duplicate names. The cast matters since isalnum is undefined for negative char values.
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// Inputs for a 720 x 576 picture; 1, 1 asks for the original shape. The picture offset is set to 0
// so that the translateY figures come from the fitting alone, and zoom keeps the default of the
// struct.
VideoInputs Sd(float aspectWidth, float aspectHeight, bool overscan) {
    VideoInputs in;
    in.videoWidth = 720;
    in.videoHeight = 576;
    in.aspectWidth = aspectWidth;
    in.aspectHeight = aspectHeight;
    in.overscan = overscan;
    in.pictureOffset = 0.0f;
    return in;
}

TEST(DisplayVideoPlacement, OriginalWithoutOverscanFillsTheHeight) {
    const auto p = PlaceVideo(Sd(1, 1, false), kFullHd);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source, (Rect{0, 0, 720, 576}));
    EXPECT_FLOAT_EQ(p->transform.scaleX, 1.875f);  // 1080 / 576
    EXPECT_FLOAT_EQ(p->transform.scaleY, 1.875f);
    EXPECT_FLOAT_EQ(p->transform.translateX, 285.0f);  // 1350 x 1080 centred
    EXPECT_FLOAT_EQ(p->transform.translateY, 0.0f);
}

TEST(DisplayVideoPlacement, OverscanCropsThreePercentOfSdPictures) {
    const auto p = PlaceVideo(Sd(1, 1, true), kFullHd);
    ASSERT_TRUE(p);
    // The rectangle holds edges, not a size: 708 - 10 = 698 columns remain of 720.
    EXPECT_EQ(p->source, (Rect{10, 8, 708, 566}));
    // w2 = 698, h2 = 559: s = 1080 / 559, about 1348.6 x 1080 at x = 285.7.
    EXPECT_NEAR(p->transform.scaleX, 1080.0 / 559.0, 1e-5);
    EXPECT_NEAR(698.0 * p->transform.scaleX, 1348.6, 0.05);
    EXPECT_NEAR(p->transform.translateX, 285.7, 0.05);
}

// With overscan switched on, a 1920 x 1080 picture still keeps its full source rectangle, so it
// maps one to one onto the window.
TEST(DisplayVideoPlacement, OverscanLeavesHdPicturesWhole) {
    VideoInputs in = Sd(1, 1, true);
    in.videoWidth = 1920;
    in.videoHeight = 1080;
    const auto p = PlaceVideo(in, kFullHd);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source, (Rect{0, 0, 1920, 1080}));
    EXPECT_FLOAT_EQ(p->transform.scaleX, 1.0f);
}

TEST(DisplayVideoPlacement, SixteenByNineFillsTheWindow) {
    const auto p = PlaceVideo(Sd(16, 9, false), kFullHd);
    ASSERT_TRUE(p);
    // (sx1, sy1) = (1.422, 1), w2 = 1024, h2 = 576, s = 1.875.
    EXPECT_NEAR(p->transform.scaleX, 1024.0 / 720.0 * 1.875, 1e-4);
    EXPECT_NEAR(p->transform.scaleY, 1.875, 1e-5);
    EXPECT_NEAR(720.0f * p->transform.scaleX, 1920.0, 0.01);
    EXPECT_NEAR(p->transform.translateX, 0.0, 0.01);
}

// All four shapes fit within 1920 pixels at full height, at most 1024 x 1.875 = 1920 for 16:9, so
// the height decides the scale in each mode and only the side margins differ.
TEST(DisplayVideoPlacement, EachAspectModeKeepsThePictureCentred) {
    const std::pair<float, float> modes[] = {{1, 1}, {4, 3}, {14, 9}, {16, 9}};
    for (const auto& [w, h] : modes) {
        const auto p = PlaceVideo(Sd(w, h, false), kFullHd);
        ASSERT_TRUE(p);
        const float centre = p->transform.translateX + 720.0f * p->transform.scaleX / 2.0f;
        EXPECT_NEAR(centre, 960.0f, 0.01f) << w << ":" << h;
        EXPECT_NEAR(576.0f * p->transform.scaleY, 1080.0f, 0.01f) << w << ":" << h;
    }
}

// The scaled picture is 2700 x 2160, so its corner lies outside the window at (1920 - 2700) / 2 =
// -390 and (1080 - 2160) / 2 = -540. The last check confirms that the middle stayed at 960.
TEST(DisplayVideoPlacement, ZoomTwoDoublesTheScaleAboutTheCentre) {
    VideoInputs in = Sd(1, 1, false);
    in.zoom = 2.0f;
    const auto p = PlaceVideo(in, kFullHd);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->transform.scaleX, 3.75f);
    EXPECT_FLOAT_EQ(p->transform.translateX, -390.0f);
    EXPECT_FLOAT_EQ(p->transform.translateY, -540.0f);
    EXPECT_FLOAT_EQ(p->transform.translateX + 720.0f * 3.75f / 2.0f, 960.0f);
}

// The offset is in window pixels and is not scaled: the unshifted picture starts at 0, so 9 gives
// exactly 9.
TEST(DisplayVideoPlacement, PictureOffsetMovesItDown) {
    VideoInputs in = Sd(1, 1, false);
    in.pictureOffset = 9.0f;  // 1.0 initially, then End adds 4 twice
    const auto p = PlaceVideo(in, kFullHd);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->transform.translateY, 9.0f);
}

// The result is empty when there is nothing to divide by, so callers have to test it before use.
TEST(DisplayVideoPlacement, NothingToPlaceWithoutPictureOrWindow) {
    VideoInputs in = Sd(16, 9, true);
    in.videoHeight = 0;
    EXPECT_FALSE(PlaceVideo(in, kFullHd));
    EXPECT_FALSE(PlaceVideo(Sd(16, 9, true), WindowSize{0.0f, 0.0f}));
    // A forced aspect of zero height is taken as no forced aspect.
    EXPECT_FLOAT_EQ(ForcedAspect(16.0f, 0.0f), 0.0f);
}

TEST(DisplayFitPicture, RejectsEmptyPictures) {
    EXPECT_FALSE(FitPicture(0, 576, kFullHd, 1.0f, 0.0f));
    EXPECT_FALSE(FitPicture(720, 0, kFullHd, 1.0f, 0.0f));
    // The smaller of 1920 / 1000 and 1080 / 1000 wins, and (1920 - 1080) / 2 = 420 centres the
    // square.
    const auto fit = FitPicture(1000, 1000, kFullHd, 1.0f, 0.0f);
    ASSERT_TRUE(fit);
    EXPECT_FLOAT_EQ(fit->scale, 1.08f);  // limited by the height
    EXPECT_FLOAT_EQ(fit->x, 420.0f);
}

// Scale, offset and stretch stay at the defaults of the struct, so each test below changes one
// thing at a time.
SubtitleInputs Subtitles(float aspect) {
    SubtitleInputs in;
    in.subtitleAspect = aspect;
    return in;
}

TEST(DisplaySubtitlePlacement, SitsOnTheBottomEdgeAsTallAsTheWindow) {
    const auto p = PlaceSubtitles(Subtitles(16.0f / 9.0f), kFullHd);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source, (Rect{24, 0, 744, 576}));  // the 720-pixel DVB display
    EXPECT_FLOAT_EQ(p->transform.scaleY, 1.875f);
    // The factor 0.8 is 576 / 720, which makes the 720 columns square before the aspect widens
    // them: 0.8 x 16/9 x 1.875 = 2.667, and 720 x 2.667 = 1920 leaves no side margin.
    EXPECT_NEAR(p->transform.scaleX, 0.8 * 16.0 / 9.0 * 1.875, 1e-5);
    EXPECT_NEAR(p->transform.translateX, 0.0, 1e-3);
    EXPECT_NEAR(p->transform.translateY + 576.0f * p->transform.scaleY, 1080.0, 1e-3);
}

TEST(DisplaySubtitlePlacement, FourByThreeIsCentred) {
    const auto p = PlaceSubtitles(Subtitles(4.0f / 3.0f), kFullHd);
    ASSERT_TRUE(p);
    // 0.8 x 4/3 x 1.875 = 2, so the picture is 1440 wide and starts at (1920 - 1440) / 2 = 240.
    EXPECT_NEAR(p->transform.scaleX, 2.0, 1e-5);
    EXPECT_NEAR(p->transform.translateX, 240.0, 1e-3);
}

TEST(DisplaySubtitlePlacement, ScaleMovesTheBottomByAFourteenthOfTheGrowth) {
    SubtitleInputs in = Subtitles(16.0f / 9.0f);
    in.subtitleScale = 1.02f;
    const auto p = PlaceSubtitles(in, kFullHd);
    ASSERT_TRUE(p);
    const float bottom = p->transform.translateY + 576.0f * p->transform.scaleY;
    // The extra height is 1080 x 0.02 = 21.6 pixels; a fourteenth, about 1.54, goes below the
    // window edge and the rest grows upwards.
    EXPECT_NEAR(bottom, 1080.0 + 576.0 * 1.875 * 0.02 / 14.0, 1e-3);
}

TEST(DisplaySubtitlePlacement, OffsetMovesByAFractionOfTheWindowHeight) {
    SubtitleInputs in = Subtitles(16.0f / 9.0f);
    in.subtitleOffset = -0.01f;
    const auto p = PlaceSubtitles(in, kFullHd);
    ASSERT_TRUE(p);
    // -0.01 x 1080 = -10.8: negative offsets raise the subtitles.
    EXPECT_NEAR(p->transform.translateY, -10.8, 1e-3);
}

TEST(DisplaySubtitlePlacement, StretchTakesTheVideoProportions) {
    SubtitleInputs in = Subtitles(16.0f / 9.0f);
    in.subtitleStretch = true;
    in.videoWidth = 720;
    in.videoHeight = 576;
    // Stretching replaces the aspect by the video's own 720 / 576 = 1.25, and 0.8 x 1.25 = 1.0.
    // With no video height the ratio falls back to 1, leaving 0.8.
    EXPECT_NEAR(PlaceSubtitles(in, kFullHd)->transform.scaleX, 1.0 * 1.875, 1e-5);
    in.videoHeight = 0;  // X = 0.8
    EXPECT_NEAR(PlaceSubtitles(in, kFullHd)->transform.scaleX, 0.8 * 1.875, 1e-5);
}

TEST(DisplaySubtitlePlacement, NarrowWindowsLimitByWidth) {
    const auto p = PlaceSubtitles(Subtitles(4.0f / 3.0f), WindowSize{720.0f, 1000.0f});
    ASSERT_TRUE(p);
    // The width allows 720 / 720 = 1 and the height 1000 / 576 = 1.74; the smaller is taken so
    // that the picture is not cut at the sides.
    EXPECT_FLOAT_EQ(p->transform.scaleY, 1.0f);  // k = min(1, 1.74)
    EXPECT_FALSE(PlaceSubtitles(Subtitles(1.0f), WindowSize{0.0f, 10.0f}));
}

TEST(DisplayPreviewPlacement, IsFourteenByNineAtSixtyPercent) {
    // The preview is a quarter of the window height, 270, and 270 x 14/9 = 420 wide. Its top left
    // corner lies at 0.6 x 1920 = 1152 and 0.6 x 1080 = 648.
    const SpritePlacement p = PlacePreview(Rect{0, 0, 720, 576}, kFullHd);
    EXPECT_NEAR(720.0f * p.transform.scaleX, 270.0 * 14.0 / 9.0, 1e-3);
    EXPECT_NEAR(576.0f * p.transform.scaleY, 270.0, 1e-3);
    EXPECT_FLOAT_EQ(p.transform.translateX, 1152.0f);
    EXPECT_FLOAT_EQ(p.transform.translateY, 648.0f);
}

// Counting the empty rectangle as 1 x 1 keeps the division defined, so the scales equal the
// preview size itself, 420 and 270.
TEST(DisplayPreviewPlacement, EmptyVideoRectangleCountsAsOnePixel) {
    const SpritePlacement p = PlacePreview(Rect{0, 0, 0, 0}, kFullHd);
    EXPECT_NEAR(p.transform.scaleX, 420.0, 1e-3);
    EXPECT_NEAR(p.transform.scaleY, 270.0, 1e-3);
}

}  // namespace
}  // namespace velvica::player::display
