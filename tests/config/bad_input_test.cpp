// Damaged and hostile configuration files give defaults or an empty list, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/text/utf8.h"
#include "player/config/channel_list_file.h"
#include "player/config/player_settings.h"
#include "temp_folder.h"

namespace velvica::config {
namespace {

// Feeds missing, damaged and oversized input to the settings and channel list readers and checks
// that usable values still come back. The cases with folders go through LoadSettings and
// LoadChannelList; the others hand a string stream straight to ParseSettings and ParseChannelList.
// Garbage comes from a generator with a given seed, so a failing seed yields the same bytes again.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

TEST(BadConfig, MissingFilesGiveDefaultsAndAnEmptyList) {
    testing::TempFolder empty;
    PlayerSettings settings;
    // Set before loading, so that the check below shows a missing file leaves the caller's folder
    // alone.
    settings.recfolder = "/r/";
    LoadSettings(empty.Slash(), settings);
    EXPECT_EQ(settings.mip, "ANY");
    EXPECT_EQ(settings.recfolder, "/r/");

    const ChannelList list = LoadChannelList(empty.Slash());
    EXPECT_TRUE(list.channels.empty());
    EXPECT_EQ(list.groups, std::vector<std::string>{"All"});
}

TEST(BadConfig, FolderInPlaceOfAFile) {
    testing::TempFolder folder;
    // The name has a folder part, so Write creates "settings.txt" itself as a folder, and the
    // reader meets a folder under the file's name.
    folder.Write("settings.txt/x", "");
    folder.Write("channels.m3u/x", "");
    PlayerSettings settings;
    LoadSettings(folder.Slash(), settings);
    EXPECT_EQ(settings.osdfactor, 100);
    EXPECT_TRUE(LoadChannelList(folder.Slash()).channels.empty());
}

TEST(BadConfig, BinaryGarbageYieldsValidTexts) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::string garbage = RandomBytes(64 * 1024, seed);
        PlayerSettings settings;
        std::istringstream in("mip=" + garbage + "\n" + garbage);
        ParseSettings(in, settings);
        EXPECT_TRUE(text::IsValid(settings.mip));

        std::istringstream m3u("#EXTM3U\n#EXTINF:1," + garbage + "\nudp://@" + garbage);
        const ChannelList list = ParseChannelList(m3u);
        // The garbage can hold line feeds of its own, so the number of channels is left open and
        // only their texts are checked.
        for (const auto& c : list.channels) {
            EXPECT_TRUE(text::IsValid(c.name));
            EXPECT_TRUE(text::IsValid(c.address));
        }
    }
}

TEST(BadConfig, TenMegabyteLine) {
    const std::string huge(10 * 1024 * 1024, 'x');
    PlayerSettings settings;
    std::istringstream in("audlang=" + huge + "\nview=2\n");
    ParseSettings(in, settings);
    EXPECT_EQ(settings.audlang.size(), huge.size());
    EXPECT_EQ(settings.view, 2);

    std::istringstream m3u("#EXTM3U\n#EXTINF:1," + huge + "\nudp://@239.0.0.1:1\n" + huge + "\n");
    const ChannelList list = ParseChannelList(m3u);
    // The last huge line is neither a tag nor an address, so it must not add a second channel.
    ASSERT_EQ(list.channels.size(), 1u);
    EXPECT_EQ(list.channels[0].name.size(), huge.size());
}

TEST(BadConfig, ChannelIndexesNeverWrap) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 40000; ++i) {
        text += "udp://@239.0.0.1:1\n";
    }
    std::istringstream in(text);
    const ChannelList list = ParseChannelList(in);
    // Of 40000 addresses the first 32768 are kept: their indexes run from 0 to 32767, the largest
    // signed 16-bit value.
    ASSERT_EQ(list.channels.size(), 32768u);
    EXPECT_EQ(list.channels.back().index, 32767);
}

}  // namespace
}  // namespace velvica::config
