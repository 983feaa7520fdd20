// The display as the player uses it: initialisation and layout with real fonts, pages and their
// rules, the in-place shortening, the hand-over of video frames and subtitle pictures from
// other threads, and what happens without artwork or on the wrong thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/text/utf8.h"
#include "player/display/display.h"
#include "player/display/help_page.h"
#include "tests/display/display_test_support.h"
#include "tests/display/scenes.h"

namespace velvica::player::display {
namespace {

using testing::FillTelevisionState;
using testing::OffscreenDisplay;
using testing::PixelAt;

// Copies the picture row by row without alpha, pixel (x, y) at index y x width + x. Tests compare
// images from before and after a change, and the surface itself is overwritten by the next Render.
std::vector<std::uint32_t> Snapshot(SDL_Surface* surface) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(surface->w) * surface->h);
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            pixels.push_back(PixelAt(surface, x, y) & 0xFFFFFF);
        }
    }
    return pixels;
}

int Red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

TEST(DisplayInit, LaysOutWithRealFontsAndPublishesTheRectangles) {
    OffscreenDisplay display(1920, 1080);
    ASSERT_TRUE(display.Ready());
    const DisplayLayout& layout = display.Get().Layout();
    EXPECT_EQ(layout.infoPanel, (Rect{96, 909, 1824, 1026}));
    EXPECT_EQ(layout.fontHeights, (FontHeights{86, 50, 70, 30, 22, 48, 36}));
    // The line heights equal the requested font heights, so this also checks that the real fonts
    // come out at the size asked for.
    EXPECT_EQ(layout.menuLineHeight, 50);
    EXPECT_EQ(layout.nameLineHeight, 48);
    EXPECT_EQ(layout.listFontHeight, 40);
    EXPECT_EQ(layout.listRowHeight, 40);
    EXPECT_EQ(layout.channelListRect, (Rect{96, 54, 486, 94}));
    EXPECT_EQ(layout.menuItemRects[0], (Rect{1152, 162, 1920, 212}));
    EXPECT_EQ(layout.menuItemRects[1], (Rect{1152, 262, 1920, 312}));
    // The average character width depends on the installed font, so no exact count is expected.
    EXPECT_GT(layout.listNameChars, 10);
    // Starts with values no layout yields, so a call that left the rectangle untouched would be
    // noticed.
    Rect item{7, 7, 7, 7};
    display.State().GetMenuItemRect(1, item);
    EXPECT_EQ(item, layout.menuItemRects[1]);
    EXPECT_EQ(display.State().GetChannelListRect(), layout.channelListRect);
}

TEST(DisplayInit, HalfTheOsdFactorHalvesPanelAndList) {
    OffscreenDisplay display(1920, 1080, 50);
    ASSERT_TRUE(display.Ready());
    const DisplayLayout& layout = display.Get().Layout();
    EXPECT_EQ(layout.infoPanel.top, 967);
    // The title font follows the window height alone, so it stays at 86 while the panel and list
    // shrink.
    EXPECT_EQ(layout.fontHeights.title, 86);
    EXPECT_EQ(layout.listHeight, 210);
    EXPECT_EQ(layout.listWidth, 200);
}

TEST(DisplayInit, AResizeKeepsThePicturesAndRemakesTheFonts) {
    OffscreenDisplay display(1280, 720);
    ASSERT_TRUE(display.Ready());
    // Kept for comparing addresses. After the new layout the old font may be gone, so menuFont
    // must not be dereferenced.
    const Texture* background = display.Get().Resources()->pictures.background.get();
    const DeviceFont* menuFont = display.Get().Resources()->fonts.menu.get();
    // Stops here if the artwork was not found, since two null pointers would pass the comparison
    // below.
    ASSERT_NE(background, nullptr) << "artwork missing from textures/";
    display.Get().LayoutDisplay(1920, 1080);
    EXPECT_EQ(display.Get().Resources()->pictures.background.get(), background);
    EXPECT_NE(display.Get().Resources()->fonts.menu.get(), menuFont);
    EXPECT_EQ(display.Get().Layout().menuLineHeight, 50);
    // An empty client area (a minimised window) keeps the last layout.
    display.Get().LayoutDisplay(0, 0);
    EXPECT_EQ(display.Get().Layout().windowWidth, 1920.0f);
}

TEST(DisplayInit, WithoutAWindowThereIsNoDisplay) {
    PlayerState state;
    Display display(state, DisplayOptions{});
    // A null window must make initialisation fail cleanly, and the later calls must then cope
    // without a device.
    EXPECT_FALSE(display.InitDisplay(nullptr, 800, 600, true));
    EXPECT_FALSE(display.HasDevice());
    display.RenderFrame();  // nothing to draw with, nothing happens
    display.LayoutDisplay(800, 600);
}

TEST(DisplayPages, HelpRectanglesFollowTheWindow) {
    // The page leaves a fortieth of the window on each side, 1920 / 40 = 48 and 1080 / 40 = 27.
    // The text lies another 30 pixels inside: 48 + 30 = 78.
    EXPECT_EQ(HelpPageRect(1920.0f, 1080.0f), (Rect{48, 27, 1872, 1053}));
    EXPECT_EQ(HelpTextRect(1920.0f, 1080.0f), (Rect{78, 57, 1842, 1023}));
}

TEST(DisplayPages, MenuItemMinusOneLooksLikeTv) {
    OffscreenDisplay display(640, 360);
    ASSERT_TRUE(display.Ready());
    display.State().SetMenuItem(0);
    display.Render();
    const auto tv = Snapshot(display.Surface());
    display.State().SetMenuItem(-1);
    display.Render();
    EXPECT_EQ(Snapshot(display.Surface()), tv);
    display.State().SetMenuItem(1);
    display.Render();
    // The counter-check: another item changes the picture, so the equality above is not due to the
    // selection going undrawn.
    EXPECT_NE(Snapshot(display.Surface()), tv);
}

TEST(DisplayPages, UnknownScreensAreBlack) {
    OffscreenDisplay display(320, 200);
    ASSERT_TRUE(display.Ready());
    display.State().SetScreen(999);
    display.Render();
    for (std::uint32_t p : Snapshot(display.Surface())) {
        ASSERT_EQ(p, 0u);
    }
}

TEST(DisplayPages, MenuPreviewNeedsAPresentingVideo) {
    OffscreenDisplay display(1920, 1080);
    ASSERT_TRUE(display.Ready());
    // No screen is set, so this also relies on the menu being the page a new display starts with.
    display.Render();
    const auto without = Snapshot(display.Surface());
    display.ShowTestCard();
    display.Render();
    const auto with = Snapshot(display.Surface());
    EXPECT_NE(with, without);
    // The preview: 420 x 270 at (1152, 648); the rest of the menu is unchanged.
    for (int y = 0; y < 1080; y += 7) {
        for (int x = 0; x < 1920; x += 7) {
            // Right and bottom are exclusive: 1152 + 420 = 1572 and 648 + 270 = 918.
            const bool inPreview = x >= 1152 && x < 1572 && y >= 648 && y < 918;
            if (!inPreview) {
                ASSERT_EQ(with[static_cast<std::size_t>(y) * 1920 + x],
                          without[static_cast<std::size_t>(y) * 1920 + x])
                    << x << "," << y;
            }
        }
    }
    // Dropping the texture is enough to bring back the earlier picture; the state is not reset
    // here.
    display.Get().ReleaseVideoTexture();
    display.Render();
    EXPECT_EQ(Snapshot(display.Surface()), without);
}

TEST(DisplayTelevision, LongTextsAreShortenedInTheState) {
    OffscreenDisplay display(1280, 720);
    ASSERT_TRUE(display.Ready());
    std::string originalGroup;
    display.State().WithDisplay([&](DisplayState& d) {
        FillTelevisionState(d);
        // Saved before Render, which shortens the texts in the state itself.
        originalGroup = d.groupText;
    });
    display.Render();
    display.State().WithDisplay([&](DisplayState& d) {
        // The three texts are cut differently: the name ends in dots, the group is a plain prefix
        // of the original, and the list title has exactly as many code points as the list can
        // show.
        EXPECT_TRUE(d.nameText.ends_with("...")) << d.nameText;
        // A cut in the middle of a multi-byte character would leave invalid UTF-8.
        EXPECT_TRUE(text::IsValid(d.nameText));
        EXPECT_LT(d.groupText.size(), originalGroup.size());
        EXPECT_TRUE(originalGroup.starts_with(d.groupText));
        EXPECT_TRUE(text::IsValid(d.groupText));
        EXPECT_EQ(text::CountCodePoints(d.listTitle),
                  static_cast<std::size_t>(display.Get().Layout().listNameChars));
    });
    // Shortened once; drawing again changes nothing.
    std::string name;
    display.State().WithDisplay([&](DisplayState& d) { name = d.nameText; });
    display.Render();
    // Guards against repeated cutting, which would make a name shorter with each frame.
    display.State().WithDisplay([&](DisplayState& d) { EXPECT_EQ(d.nameText, name); });
}

TEST(DisplayTelevision, VolumeBarLightsSegmentsByVolume) {
    OffscreenDisplay display(1920, 1080);
    ASSERT_TRUE(display.Ready());
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        d.volumeVisible = true;
        d.volumeShown = 50;
    });
    display.Render();
    // T = 50: s = 1.5625, step 14.5, first segment at x = 1536, y = 104; 12 x 50 pixels.
    const auto litBlue = Blue(PixelAt(display.Surface(), 1542, 140));
    // Nineteen steps on is the twentieth segment, starting at 1536 + 275.5 = 1811.5. The sample,
    // cut to x = 1817, lies inside it, beyond what a volume of 50 lights.
    const auto unlitBlue = Blue(PixelAt(display.Surface(), 1542 + 19 * 14.5, 140));
    EXPECT_GT(litBlue, 150);
    EXPECT_LT(unlitBlue, 110);
    // An unlit segment is dim but still drawn, so it must differ from the black background.
    EXPECT_GT(unlitBlue, 20);
    // Just left of the first segment and just above its top at 104, nothing may be drawn.
    EXPECT_EQ(PixelAt(display.Surface(), 1530, 140) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(display.Surface(), 1542, 100) & 0xFFFFFF, 0u);
}

TEST(DisplayTelevision, SubtitlesFromThePollThreadAppear) {
    OffscreenDisplay display(1920, 1080);
    ASSERT_TRUE(display.Ready());
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        d.subtitleAspect = 16.0f / 9.0f;
    });
    const std::vector<std::uint8_t> picture = testing::MakeSubtitlePicture();
    std::thread poll([&] { display.State().UploadSubtitlePicture(picture.data(), true); });
    // Joining first makes sure the picture has been handed over before this thread renders it.
    poll.join();
    display.Render();
    // The first block's white middle: picture (24 + 150 + 20, 510) in the 16:9 placement.
    const int x = static_cast<int>((150 + 20) * 0.8 * 16.0 / 9.0 * 1.875);
    const int y = static_cast<int>(510 * 1.875);
    EXPECT_EQ(PixelAt(display.Surface(), x, y) & 0xFFFFFF, 0xFFFFFFu);
    // Transparent elsewhere: the black background shows.
    EXPECT_EQ(PixelAt(display.Surface(), 960, 300) & 0xFFFFFF, 0u);

    // The same picture with false hides the subtitle: the flag is cleared and the next frame shows
    // black at the same spot.
    display.State().UploadSubtitlePicture(picture.data(), false);
    display.State().WithDisplay([](DisplayState& d) { EXPECT_FALSE(d.subtitleVisible); });
    display.Render();
    EXPECT_EQ(PixelAt(display.Surface(), x, y) & 0xFFFFFF, 0u);
}

TEST(DisplayTelevision, ReleasedDisplayTakesNoSubtitles) {
    OffscreenDisplay display(320, 200);
    ASSERT_TRUE(display.Ready());
    display.Get().ReleaseDisplay();
    const std::vector<std::uint8_t> picture = testing::MakeSubtitlePicture();
    // After the release there is nothing left to stage a picture for, so the call must report
    // false instead of keeping it.
    EXPECT_FALSE(display.Get().StagePicture(picture.data()));
    display.State().UploadSubtitlePicture(picture.data(), true);  // no sink: only the flag
    display.State().WithDisplay([](DisplayState& d) { EXPECT_TRUE(d.subtitleVisible); });
}

TEST(DisplayTelevision, VideoFramesComeFromAnotherThread) {
    OffscreenDisplay display(1280, 720);
    ASSERT_TRUE(display.Ready());
    int told = 0;
    // A plain int is enough: it is read after join(), which orders the presenter thread's write
    // before the read.
    display.Get().SetFrameReadyCallback([&told] { ++told; });
    const testing::YuvPicture card = testing::MakeTestCard();
    // The view points into card, which therefore has to outlive the submission.
    std::thread presenter([&] { EXPECT_TRUE(display.Get().SubmitVideoFrame(card.View())); });
    presenter.join();
    EXPECT_EQ(told, 1);
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        d.videoPresenting = true;
        d.videoPixelWidth = 720;
        d.videoPixelHeight = 576;
        d.videoRect = Rect{0, 0, 720, 576};
    });
    display.Render();
    // The red bar of the test card (sixth of seven) in the centre row of the picture.
    const std::uint32_t p = PixelAt(display.Surface(), 906, 360);
    // Loose bounds, because the colour has gone through YUV conversion and scaling.
    EXPECT_GT(Red(p), 150);
    EXPECT_LT(Blue(p), 60);
    // Frames without pixels are refused.
    EXPECT_FALSE(display.Get().SubmitVideoFrame(VideoFrameView{}));
}

TEST(DisplayTelevision, NoVideoWithoutPresenting) {
    OffscreenDisplay display(640, 360);
    ASSERT_TRUE(display.Ready());
    display.ShowTestCard();
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        // Set after ShowTestCard so that this value counts: a frame has been handed over, and the
        // flag alone must keep it off the screen.
        d.videoPresenting = false;
    });
    display.Render();
    for (std::uint32_t p : Snapshot(display.Surface())) {
        ASSERT_EQ(p, 0u);
    }
}

TEST(DisplayTelevision, AnUnknownAspectModeShowsNoLabel) {
    OffscreenDisplay display(640, 360);
    ASSERT_TRUE(display.Ready());
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        d.aspectLabelVisible = true;
        // A mode outside the known ones, with the label switched on, so the lookup has to cope
        // with a value it has no text for.
        d.aspectMode = 250;
    });
    display.Render();
    for (std::uint32_t p : Snapshot(display.Surface())) {
        ASSERT_EQ(p, 0u);
    }
}

TEST(DisplayThreads, FramesAreOnlyComposedOnTheRenderersThread) {
    OffscreenDisplay display(320, 200);
    ASSERT_TRUE(display.Ready());
    display.State().SetScreen(kScreenHelp);
    // The display was created on the test's thread, so a Render from here must leave the surface
    // untouched.
    std::thread other([&] { display.Render(); });
    other.join();
    for (std::uint32_t p : Snapshot(display.Surface())) {
        ASSERT_EQ(p, 0u);
    }
    // The same state now gives a picture, so the black before came from the wrong thread and not
    // from the page.
    display.Render();
    EXPECT_NE(PixelAt(display.Surface(), 160, 100) & 0xFFFFFF, 0u);
}

TEST(DisplayArtwork, MissingArtworkLeavesPicturesUndrawn) {
    // Declared before the display, which is given the state, so it is also destroyed after it.
    PlayerState state;
    DisplayOptions options;
    options.textureFolder = "/nonexistent/";
    Display display(state, options);
    ASSERT_TRUE(display.InitOffscreenDisplay(640, 360));
    display.RenderFrame();  // the menu: only texts
    SDL_Surface* surface = display.OffscreenSurface();
    EXPECT_EQ(PixelAt(surface, 5, 5) & 0xFFFFFF, 0u);
    EXPECT_FALSE(display.Resources()->pictures.background);
    state.SetScreen(kScreenHelp);
    display.RenderFrame();  // gradient and text, no picture
    // Near the bottom of the 360 rows the help page's gradient is almost full blue, so it must be
    // visible even without artwork.
    EXPECT_GT(Blue(PixelAt(surface, 5, 355)), 200);
}

TEST(DisplayArtwork, OptionsComeFromTheSettings) {
    config::PlayerSettings settings;
    settings.osdfactor = 80;
    settings.overscansd = false;
    const DisplayOptions options =
        DisplayOptions::FromSettings(settings, testing::SourcePath("") + "/");
    EXPECT_EQ(options.osdfactor, 80);
    EXPECT_FALSE(options.overscan);
    // The slash at the end belongs to the option's form, as in the folder given in the test above.
    EXPECT_TRUE(options.textureFolder.ends_with("textures/"));
}

}  // namespace
}  // namespace velvica::player::display
