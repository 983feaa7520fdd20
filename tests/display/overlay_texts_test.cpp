// Shortening and building of the overlay texts, counted in characters and never cutting one.
#include <gtest/gtest.h>

#include "platform/text/utf8.h"
#include "player/display/overlay_texts.h"

namespace velvica::player::display {
namespace {

// A segment lights only when its five is complete: 3 lights none and 98 lights 19. Volumes outside
// 0 to 100 are held at none or all 20.
TEST(DisplayVolumeSegments, RoundToFives) {
    const std::pair<int, int> cases[] = {{0, 0},   {2, 0},    {3, 0},   {5, 1},   {50, 10},
                                         {98, 19}, {100, 20}, {-10, 0}, {250, 20}};
    for (const auto& [volume, lit] : cases) {
        EXPECT_EQ(LitVolumeSegments(volume), lit) << volume;
    }
}

// Values just outside 200 to 203 give an empty label.
TEST(DisplayAspectLabel, NamesTheFourModes) {
    EXPECT_EQ(AspectLabel(200), "Original");
    EXPECT_EQ(AspectLabel(201), "4:3");
    EXPECT_EQ(AspectLabel(202), "14:9");
    EXPECT_EQ(AspectLabel(203), "16:9");
    EXPECT_EQ(AspectLabel(199), "");
    EXPECT_EQ(AspectLabel(204), "");
}

TEST(DisplayListTitle, IsCutToTheCharactersOfAName) {
    std::string title = "Nachrichten";  // 11 characters
    ShortenListTitle(title, 11);
    EXPECT_EQ(title, "Nachrichten");
    ShortenListTitle(title, 10);
    EXPECT_EQ(title, "Nachrichte");
    std::string shortTitle = "TV";
    // A limit of 0 leaves this short title whole instead of emptying it.
    ShortenListTitle(shortTitle, 0);
    EXPECT_EQ(shortTitle, "TV");
    std::string umlauts = "Österreich Süd";
    // Five characters are six bytes here, since "Ö" takes two in UTF-8.
    ShortenListTitle(umlauts, 5);
    EXPECT_EQ(umlauts, "Öster");
}

// Fills the rows from the top and leaves the rest empty; `first` may hold at most kListRows texts.
std::array<std::string, kListRows> Rows(std::initializer_list<std::string> first) {
    std::array<std::string, kListRows> rows{};
    std::size_t i = 0;
    for (const std::string& row : first) {
        rows[i++] = row;
    }
    return rows;
}

TEST(DisplayListNames, LongLinesLoseTheirEndAndGetAnEllipsis) {
    std::string out;
    // With listNameChars 20: 16 characters (line break counted) stay, 17 and 40 are cut.
    BuildListNames(Rows({std::string(15, 'a') + "\n", std::string(16, 'b') + "\n",
                         std::string(39, 'c') + "\n", "x\n", ""}),
                   20, out);
    // The cut lines keep the smaller of 20 and their length less three: 17 characters keep 14, 40
    // keep 20. The line break goes back on after the dots, and empty rows add nothing.
    EXPECT_EQ(out, std::string(15, 'a') + "\n" + std::string(14, 'b') + "...\n" +
                       std::string(20, 'c') + "...\n" + "x\n");
}

TEST(DisplayListNames, ShortLinesAreNeverShortened) {
    std::string out;
    // Even a limit of 0 does not touch lines this short.
    BuildListNames(Rows({"x\n", "\n"}), 0, out);
    EXPECT_EQ(out, "x\n\n");
}

TEST(DisplayListNames, CutsWholeCharacters) {
    std::string out;
    BuildListNames(Rows({"ÄÖÜäöüßÄÖÜäöüßÄÖÜäöü\n"}), 10, out);
    // The ten characters kept are twenty bytes; a cut counted in bytes would keep only five of
    // them.
    EXPECT_EQ(out, "ÄÖÜäöüßÄÖÜ...\n");
    EXPECT_TRUE(text::IsValid(out));
}

TEST(DisplayListNames, ReuseTheBufferWithoutAccumulating) {
    std::string out;
    // The builders replace what is in `out`, so one string can serve names and numbers in turn.
    BuildListNames(Rows({"One\n"}), 20, out);
    BuildListNames(Rows({"Two\n"}), 20, out);
    EXPECT_EQ(out, "Two\n");
    BuildListNumbers(Rows({"1\n", "2\n"}), out);
    EXPECT_EQ(out, "1\n2\n");
}

TEST(DisplayChannelName, IsShortenedOnlyWhenWiderThanItsRectangle) {
    // panelTextWidth 1000: room trunc(750); 25 pixels a character: 30 characters fit exactly.
    std::string fits(30, 'n');
    ShortenChannelName(fits, 1000, 25);
    EXPECT_EQ(fits, std::string(30, 'n'));
    std::string tooLong(31, 'n');
    ShortenChannelName(tooLong, 1000, 25);
    // The dots count towards the room: 27 characters and three dots make the 30 that fit.
    EXPECT_EQ(tooLong, std::string(27, 'n') + "...");
    std::string umlauts = "Ä" + std::string(40, 'n');
    ShortenChannelName(umlauts, 1000, 25);
    // "Ä" counts as one character, so 26 more follow it before the dots.
    EXPECT_EQ(umlauts, "Ä" + std::string(26, 'n') + "...");
}

TEST(DisplayChannelName, ANarrowPanelLeavesOnlyTheEllipsis) {
    std::string name = "Das Erste";
    // A negative width leaves no room for any character, and the result is still the three dots.
    ShortenChannelName(name, -50, 20);
    EXPECT_EQ(name, "...");
    std::string other = "ZDF";
    ShortenChannelName(other, 100, 0);  // a zero width counts as one pixel
    EXPECT_EQ(other, "ZDF");
}

TEST(DisplayGroupName, LosesWhatWouldRunIntoTheName) {
    const GroupFit fit{1488, 120, 20, 15, 160};
    // used = min(996, 30 x 20 = 600); overflow = 60 x 15 - 1488 + 600 + 160 + 120 = 292.
    std::string group(60, 'g');
    ShortenGroupName(group, std::string(30, 'n'), fit);
    // 292 / 15 is 19 in whole numbers, so 41 of the 60 characters stay.
    EXPECT_EQ(group, std::string(60 - 292 / 15, 'g'));
    std::string fitting(10, 'g');
    // Ten characters give 150 - 1488 + 600 + 160 + 120 = -458; a negative overflow removes
    // nothing.
    ShortenGroupName(fitting, std::string(30, 'n'), fit);
    EXPECT_EQ(fitting, std::string(10, 'g'));
}

TEST(DisplayGroupName, KeepsItsFirstCharacterAtLeast) {
    std::string group = "Österreich";
    // The name is far too wide for this panel, but the cut stops at one whole character, here two
    // bytes long.
    ShortenGroupName(group, std::string(200, 'n'), GroupFit{100, 10, 20, 15, 50});
    EXPECT_EQ(group, "Ö");
}

TEST(DisplayStreamInfo, BuildsThreeLinesFromTheSlots) {
    const std::array<std::string, kStreamTextCount> slots = {
        "MPEG-1",   "2Ch ",  "48000Hz ", "eng ", "1/3",      "MPEG-2 ",
        "720x576 ", "16:9 ", "25fps",    "AFD",  "DVB eng ", "1/2"};
    std::string out;
    BuildStreamInfo(slots, out);
    // The last two slots form the first line, slots 0 to 4 the second, and slots 5, 6, 8, 9 and 7
    // the third. The texts bring their own spaces except after slot 0, where the builder adds one.
    EXPECT_EQ(out, "DVB eng 1/2\nMPEG-1 2Ch 48000Hz eng 1/3\nMPEG-2 720x576 25fpsAFD16:9 ");
    BuildStreamInfo(std::array<std::string, kStreamTextCount>{}, out);
    // With empty slots, only the two line breaks and that added space remain.
    EXPECT_EQ(out, "\n \n");
}

}  // namespace
}  // namespace velvica::player::display
