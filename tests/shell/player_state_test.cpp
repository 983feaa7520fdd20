// The player state: initial values and the rules its accessors enforce.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/shell/player_state.h"

namespace velvica::player {
namespace {

TEST(PlayerState, InitialValues) {
    PlayerState state;
    state.WithDisplay([](DisplayState& d) {
        EXPECT_EQ(d.screen, 100);
        EXPECT_EQ(d.menuItem, 0);
        // Differs from the real volume, 95, until ShowVolume copies it; the displayed value is a
        // separate field and not a view of the volume.
        EXPECT_EQ(d.volumeShown, 100);
        EXPECT_EQ(d.aspectMode, 200);
        EXPECT_FALSE(d.aspectForced);
        EXPECT_FLOAT_EQ(d.zoom, 1.0f);
        EXPECT_EQ(d.zoomText, "1.0");
        EXPECT_FLOAT_EQ(d.subtitleScale, 1.0f);
        EXPECT_FLOAT_EQ(d.pictureOffset, 1.0f);
        EXPECT_EQ(d.selectionColour, 0x964545A9u);
        EXPECT_EQ(d.channelListRect, (Rect{1, 1, 1, 1}));
        EXPECT_EQ(d.menuItemRects[1], (Rect{1, 1, 1, 1}));
    });
    EXPECT_EQ(state.volume, 95);
    EXPECT_TRUE(state.shell.cursorShown);
    // This start value is not part of an entry: the first typed digit replaces it, which is why
    // typing 0 and 5 gives "05" and not "105".
    EXPECT_EQ(state.navigation.typedDigits, "1");
    state.WithControl([](ControlState& c) {
        EXPECT_TRUE(c.idleRendering);
        EXPECT_FALSE(c.recording);
        EXPECT_EQ(c.recordStop, 0);
    });
}

TEST(PlayerState, NullSlotsKeepTheirStreamTexts) {
    PlayerState state;
    std::array<std::string, kStreamTextCount> first;
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = "line " + std::to_string(i);
    }
    state.SetStreamTexts(first);

    std::array<std::string, kStreamTextCount> update;
    // The exact text "NULL" tells SetStreamTexts to keep the slot, so this update changes slot 10
    // alone.
    update.fill("NULL");
    update[10] = "Subtitles: deu";
    state.SetStreamTexts(update);

    // Slot 10 is now marked as keep, so it must hold the text from the second call, not the one
    // from the first. The comparison is case-sensitive: "null" is stored like any other text.
    update.fill("NULL");
    update[3] = "";  // an empty text is a real value, not "keep"
    update[4] = "null";
    state.SetStreamTexts(update);

    state.WithDisplay([&](DisplayState& d) {
        for (std::size_t i = 0; i < kStreamTextCount; ++i) {
            const std::string expected = i == 10  ? "Subtitles: deu"
                                         : i == 3 ? ""
                                         : i == 4 ? "null"
                                                  : first[i];
            EXPECT_EQ(d.streamTexts[i], expected) << i;
        }
    });
}

TEST(PlayerState, AdjustmentsAndTheScaleClamp) {
    struct Case {
        float start;
        float delta;
        float expected;
    };
    // 0.01 - 0.02 would be -0.01 and is held at 0, since a scale may not go negative; at 0 a
    // further decrease changes nothing.
    const Case cases[] = {
        {1.0f, 0.02f, 1.02f}, {1.0f, -0.02f, 0.98f}, {0.01f, -0.02f, 0.0f}, {0.0f, -0.02f, 0.0f}};
    for (const auto& c : cases) {
        PlayerState state;
        state.WithDisplay([&](DisplayState& d) { d.subtitleScale = c.start; });
        state.AdjustSubtitleScale(c.delta);
        EXPECT_FLOAT_EQ(state.WithDisplay([](DisplayState& d) { return d.subtitleScale; }),
                        c.expected)
            << c.start << " " << c.delta;
    }

    PlayerState state;
    // 150 steps of -0.01 give -1.5, and of -4 give -600. The first sum gathers rounding errors and
    // is compared with a tolerance; the second consists of whole numbers that a float holds
    // exactly.
    for (int i = 0; i < 150; ++i) {
        state.AdjustSubtitleOffset(-0.01f);  // no limit either way
        state.AdjustPictureOffset(-4.0f);
    }
    state.WithDisplay([](DisplayState& d) {
        EXPECT_NEAR(d.subtitleOffset, -1.5f, 1e-4);
        EXPECT_FLOAT_EQ(d.pictureOffset, 1.0f - 600.0f);
    });
}

TEST(PlayerState, MenuItemRectOnlyForTheTwoEntries) {
    PlayerState state;
    state.WithDisplay([](DisplayState& d) {
        d.menuItemRects[0] = {10, 20, 30, 40};
        d.menuItemRects[1] = {50, 60, 70, 80};
    });
    struct Case {
        std::int32_t item;
        Rect expected;
    };
    // A value that no entry uses, so an item outside 0 and 1 can be seen to leave the caller's
    // rectangle as it was.
    const Rect untouched{-7, -7, -7, -7};
    const Case cases[] = {
        {0, {10, 20, 30, 40}}, {1, {50, 60, 70, 80}}, {2, untouched}, {-1, untouched}};
    for (const auto& c : cases) {
        Rect rect = untouched;
        state.GetMenuItemRect(c.item, rect);
        EXPECT_EQ(rect, c.expected) << c.item;
    }
}

TEST(PlayerState, NumberTextAppendsOrReplaces) {
    PlayerState state;
    state.SetNumberText("1", false);
    // True appends to the text on screen, making "12"; false, as in the next call, throws the old
    // text away.
    state.SetNumberText("2", true);
    EXPECT_EQ(state.WithDisplay([](DisplayState& d) { return d.numberText; }), "12");
    state.SetNumberText("7", false);
    EXPECT_EQ(state.WithDisplay([](DisplayState& d) { return d.numberText; }), "7");
}

TEST(PlayerState, ShowVolumeCopiesTheVolume) {
    PlayerState state;
    // Any value other than the initial 100 will do, so that the copy can be told from the default.
    state.volume = 40;
    state.ShowVolume();
    state.WithDisplay([](DisplayState& d) {
        EXPECT_EQ(d.volumeShown, 40);
        EXPECT_TRUE(d.volumeVisible);
    });
}

TEST(PlayerState, ListRowsOutsideTheListAreIgnored) {
    PlayerState state;
    state.SetListRow(9, "12\n", "News\n");
    // Row 10 is one past the last valid row and must be dropped without being written or moved
    // into row 9.
    state.SetListRow(10, "x", "y");
    state.WithDisplay([](DisplayState& d) {
        EXPECT_EQ(d.listRowNumbers[9], "12\n");
        EXPECT_EQ(d.listRowNames[9], "News\n");
    });
}

// The return value of StagePicture stands for whether there is a place to put the picture. It is
// fixed when the sink is built, so a test can make staging fail and check that no commit follows.
class RecordingSink : public SubtitlePictureSink {
public:
    explicit RecordingSink(bool hasStaging) : hasStaging_(hasStaging) {}
    bool StagePicture(const std::uint8_t* pixels) override {
        staged = pixels[0];
        return hasStaging_;
    }
    void CommitPicture() override { ++commits; }
    int staged = -1;
    int commits = 0;

private:
    bool hasStaging_;
};

TEST(PlayerState, SubtitleUploadStagesOnlyWhenShown) {
    std::vector<std::uint8_t> picture(768 * 576 * 4, 0x5A);
    struct Case {
        bool hasSink;
        bool hasStaging;
        bool show;
        int commits;
    };
    // A commit needs a sink, successful staging and the show flag at once; each of the other rows
    // lacks at least one of them.
    const Case cases[] = {{true, true, true, 1},
                          {true, true, false, 0},
                          {true, false, true, 0},
                          {false, false, true, 0},
                          {false, false, false, 0}};
    for (const auto& c : cases) {
        PlayerState state;
        RecordingSink sink(c.hasStaging);
        if (c.hasSink) {
            // The sink is declared after the state and so destroyed before it. The state therefore
            // must not own the sink or call it while being destroyed.
            state.SetSubtitleSink(&sink);
        }
        state.UploadSubtitlePicture(picture.data(), c.show);
        EXPECT_EQ(sink.commits, c.commits);
        // The visibility follows the show flag whatever happened to the picture.
        EXPECT_EQ(state.WithDisplay([](DisplayState& d) { return d.subtitleVisible; }), c.show);
    }
}

TEST(PlayerState, AccessorsAreSafeFromSeveralThreads) {
    PlayerState state;
    // Must run before the thread starts: the initial label "1.0" goes with zoom 1 and would fail
    // the drawer's check.
    state.SetZoom(1.0f, "Zoom  1");
    std::atomic<bool> stop{false};
    // The drawer reads the pair while the main thread writes it. The stop flag is atomic because
    // both threads use it without any other lock.
    std::thread drawer([&] {
        while (!stop) {
            state.WithDisplay([](DisplayState& d) {
                // A drawer sees zoom and its label change together.
                EXPECT_EQ(d.zoomText, d.zoom == 1.0f ? "Zoom  1" : "Zoom 2");
            });
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Both values go in through one call; set separately, zoom 2 could be seen next to "Zoom
        // 1".
        state.SetZoom(i % 2 ? 2.0f : 1.0f, i % 2 ? "Zoom 2" : "Zoom  1");
        state.AdjustSubtitleOffset(0.01f);
    }
    // Has to precede the join, as the drawer's loop ends only when it sees this flag.
    stop = true;
    drawer.join();
}

}  // namespace
}  // namespace velvica::player
