// The channel list with #EXTSRC sources: which channels are sent, from which file, to which
// group; channels left out with a warning; lists refused with the line at fault.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/velvica_stream/stream_playlist.h"

namespace velvica::stream {
namespace {

// Parses channel lists given as text and compares the outcome with a table: either a refusal with
// its exact message, or the channels and warnings in order. A flaw that concerns one channel costs
// a warning and that channel; a malformed header, source or address refuses the whole list. A last
// test goes through real files, to cover what parsing text cannot: the folder taken from the
// list's own path, and lists that cannot be read.
struct ExpectedChannel {
    std::string name;
    std::string source;
    std::string address;
    int line;
};

// One list and its outcome. A non-empty `error` means refusal, and then `channels` and `warnings`
// are not compared.
struct PlaylistCase {
    const char* name;
    std::string text;
    std::vector<ExpectedChannel> channels;
    std::vector<std::string> warnings;
    std::string error;  // when refused
};

// GoogleTest prints parameters with this; without it, it would dump the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PlaylistCase& c) {
    return out << c.name;
}

class PlaylistParse : public ::testing::TestWithParam<PlaylistCase> {};

TEST_P(PlaylistParse, ChannelsWarningsAndErrors) {
    const PlaylistCase& c = GetParam();
    // The folder stands for the place of the list. A relative source is joined to it and
    // normalised, so "../clips/a.ts" becomes /srv/clips/a.ts, while /media/sport.ts stays as it
    // is.
    const StreamPlaylist playlist = ParseStreamPlaylist(c.text, "/srv/tv");
    if (!c.error.empty()) {
        EXPECT_EQ(playlist.status, PlaylistStatus::kInvalid);
        EXPECT_EQ(playlist.error, c.error);
        return;
    }
    ASSERT_EQ(playlist.status, PlaylistStatus::kRead) << playlist.error;
    // Has to end the test on a mismatch: the loop indexes the parsed channels by the expected
    // count.
    ASSERT_EQ(playlist.channels.size(), c.channels.size());
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const PlaylistChannel& channel = playlist.channels[i];
        EXPECT_EQ(channel.name, c.channels[i].name) << i;
        EXPECT_EQ(channel.source.string(), c.channels[i].source) << i;
        EXPECT_EQ(channel.address.Text(), c.channels[i].address) << i;
        EXPECT_EQ(channel.line, c.channels[i].line) << i;
    }
    // Whole texts in order, so an extra warning fails the case too.
    EXPECT_EQ(playlist.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaylistParse,
    ::testing::Values(
        PlaylistCase{"TwoChannels",
                     "#EXTM3U\n"
                     "#EXTINF:1,News\n#EXTTV:Info\n#EXTSRC:streams/news.ts\nudp://@239.1.1.1:1234\n"
                     "#EXTINF:2,Sport One\n#EXTSRC: /media/sport.ts \nudp://239.1.1.2:1234\n",
                     {{"News", "/srv/tv/streams/news.ts", "udp://239.1.1.1:1234", 5},
                      {"Sport One", "/media/sport.ts", "udp://239.1.1.2:1234", 8}},
                     {},
                     {}},
        PlaylistCase{"CrLfAndParentFolder",
                     "#EXTM3U\r\n#EXTSRC:../clips/a.ts\r\nudp://@239.1.1.1:5000\r\n",
                     {{"", "/srv/clips/a.ts", "udp://239.1.1.1:5000", 3}},
                     {},
                     {}},
        // Like the player's tags, the source holds over lines it does not know.
        PlaylistCase{"SourceCarriesOverOtherLines",
                     "#EXTM3U\n#EXTSRC:a.ts\n# comment\nrtp://@239.9.9.9:1\n\nudp://@239.1.1.1:1\n",
                     {{"", "/srv/tv/a.ts", "udp://239.1.1.1:1", 6}},
                     {},
                     {}},
        PlaylistCase{"SecondSourceWins",
                     "#EXTM3U\n#EXTSRC:a.ts\n#EXTSRC:b.ts\nudp://@239.1.1.1:1\n",
                     {{"", "/srv/tv/b.ts", "udp://239.1.1.1:1", 4}},
                     {},
                     {}},
        PlaylistCase{"ChannelWithoutSource",
                     "#EXTM3U\n#EXTINF:1,A\nudp://@239.1.1.1:1\n#EXTSRC:b.ts\nudp://@239.1.1.2:1\n",
                     {{"", "/srv/tv/b.ts", "udp://239.1.1.2:1", 5}},
                     {"line 3: udp://@239.1.1.1:1 has no #EXTSRC line before it: not sent"},
                     {}},
        PlaylistCase{"SourceWithoutChannel",
                     "#EXTM3U\n#EXTSRC:a.ts\n",
                     {},
                     {"line 2: #EXTSRC without a udp:// line after it: not sent"},
                     {}},
        PlaylistCase{"NoHeader",
                     "#EXTSRC:a.ts\nudp://@239.1.1.1:1\n",
                     {},
                     {},
                     "not a channel list: the first line has no #EXTM3U"},
        PlaylistCase{"EmptyFirstLine",
                     "\n#EXTM3U\n",
                     {},
                     {},
                     "not a channel list: the first line has no #EXTM3U"},
        PlaylistCase{"Empty", "", {}, {}, "not a channel list: the file is empty"},
        PlaylistCase{"SourceWithoutFile",
                     "#EXTM3U\n#EXTSRC:  \nudp://@239.1.1.1:1\n",
                     {},
                     {},
                     "line 2: #EXTSRC names no file"},
        PlaylistCase{"BadPort",
                     "#EXTM3U\n#EXTSRC:a.ts\nudp://@239.1.1.1:70000\n",
                     {},
                     {},
                     "line 3: udp://@239.1.1.1:70000: the port is not a number from 1 to 65535"},
        PlaylistCase{"NotMulticast",
                     "#EXTM3U\n#EXTSRC:a.ts\nudp://@192.168.1.10:1234\n",
                     {},
                     {},
                     "line 3: udp://@192.168.1.10:1234: not a multicast group (224.0.0.0 to "
                     "239.255.255.255)"}),
    [](const ::testing::TestParamInfo<PlaylistCase>& info) { return info.param.name; });

TEST(PlaylistLoad, RelativeToTheListsFolderAndUnreadableFiles) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velvica_stream_playlist_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "channels.m3u";
    // The temporary stream is closed at the end of this statement, so the list is complete on disk
    // before it is loaded.
    std::ofstream(file) << "#EXTM3U\n#EXTSRC:clip.ts\nudp://@239.1.1.1:1234\n";

    const StreamPlaylist playlist = LoadStreamPlaylist(file);
    ASSERT_EQ(playlist.status, PlaylistStatus::kRead) << playlist.error;
    ASSERT_EQ(playlist.channels.size(), 1u);
    // clip.ts is never created: a list loads whether or not its sources exist.
    EXPECT_EQ(playlist.channels[0].source, folder / "clip.ts");

    EXPECT_EQ(LoadStreamPlaylist(folder / "missing.m3u").status, PlaylistStatus::kUnreadable);
    // A folder is a case of its own, because on Linux opening one for reading can succeed and only
    // the read fails.
    EXPECT_EQ(LoadStreamPlaylist(folder).status, PlaylistStatus::kUnreadable);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velvica::stream
