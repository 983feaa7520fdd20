// The rules of "channels.m3u": header, tags, addresses, dropped numbers and groups.
#include <gtest/gtest.h>

#include <sstream>

#include "player/config/channel_list_file.h"

namespace velvica::config {
namespace {

// Checks ParseChannelList on short lists held in memory, and PortNumber on the port texts such
// lists give. Parse turns a text into a ChannelList, and ExpectChannels compares its channels in
// order with a table of expected fields. Tags are collected until an address line completes a
// channel, so the cases vary what stands before that line. Groups are checked apart from channels,
// because they are listed as soon as their tag is read.
ChannelList Parse(const std::string& text) {
    std::istringstream in(text);
    return ParseChannelList(in);
}

// The texts a channel must have, in the order the tables below give them. There is no index here:
// ExpectChannels derives it from the position in the list.
struct Expected {
    const char* number;
    const char* name;
    const char* group;
    const char* address;
    const char* port;
};

void ExpectChannels(const ChannelList& list, std::initializer_list<Expected> expected,
                    const std::string& context) {
    // A failed ASSERT leaves this helper at once, so the loop below cannot index past the end of a
    // list that came out too short.
    ASSERT_EQ(list.channels.size(), expected.size()) << context;
    std::size_t i = 0;
    for (const auto& e : expected) {
        const ChannelRecord& c = list.channels[i];
        // All cases fail on the same lines below, so the trace adds which input and which channel
        // it was.
        SCOPED_TRACE(context + " channel " + std::to_string(i));
        // Indexes count the channels that were kept, without gaps, so each equals its place in the
        // list.
        EXPECT_EQ(c.index, static_cast<int>(i));
        EXPECT_EQ(c.number, e.number);
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.group, e.group);
        EXPECT_EQ(c.address, e.address);
        EXPECT_EQ(c.port, e.port);
        ++i;
    }
}

TEST(ChannelList, SingleEntryForms) {
    struct Case {
        const char* body;  // lines after the header
        Expected channel;
    };
    // The number "0" makes the reader look for the real number in the name: "12 - News" gives
    // number 12 and name News, while "News" alone keeps 0 and leaves the name empty. With "-1" the
    // name is taken as it stands. Spaces around number and name are trimmed, and a group ends at
    // the first "," or ";". A line that is neither a known tag nor a udp address leaves the
    // pending tags in place for the next address.
    const Case cases[] = {
        {"#EXTINF:5,Sport One\n#EXTTV:Sport\nudp://@239.1.1.5:1234\n",
         {"5", "Sport One", "Sport", "239.1.1.5", "1234"}},
        {"#EXTINF:0,12 - News\nudp://@239.0.0.1:5000\n", {"12", "News", "", "239.0.0.1", "5000"}},
        {"#EXTINF:0,News\nudp://@239.0.0.1:5000\n", {"0", "", "", "239.0.0.1", "5000"}},
        {"#EXTINF:-1,Name\nudp://@239.0.0.1:5000\n", {"-1", "Name", "", "239.0.0.1", "5000"}},
        {"#EXTINF: 7 ,  Seven  \nudp://@239.0.0.7:5000\n", {"7", "Seven", "", "239.0.0.7", "5000"}},
        {"#EXTINF: ,Blank\nudp://@239.0.0.1:1\n", {"", "Blank", "", "239.0.0.1", "1"}},
        {"#EXTINF:3,Three\nudp://239.1.1.1:5000\n", {"3", "Three", "", "239.1.1.1", "5000"}},
        {"#EXTINF:3,Three\nudp://10.0.0.9@239.1.1.1:5000\n",
         {"3", "Three", "", "239.1.1.1", "5000"}},
        // No port: the address is the rest of the line, the port text the whole line.
        {"#EXTINF:3,Three\nudp://@239.1.1.1\n",
         {"3", "Three", "", "239.1.1.1", "udp://@239.1.1.1"}},
        // No ",": the number is what follows the ":", the name the whole line.
        {"#EXTINF:4\nudp://@239.1.1.4:1\n", {"4", "#EXTINF:4", "", "239.1.1.4", "1"}},
        {"#EXTINF:9,Nine\n#EXTTV:Sport,HD;x\nudp://@239.1.1.9:1\n",
         {"9", "Nine", "Sport", "239.1.1.9", "1"}},
        {"#EXTINF:9,Nine\n#EXTTV Sport\nudp://@239.1.1.9:1\n",  // tag without ":" ignored
         {"9", "Nine", "", "239.1.1.9", "1"}},
        {"udp://@239.1.1.1:1234\n", {"", "", "", "239.1.1.1", "1234"}},  // no tags at all
        {"#EXTINF:1,First\n#EXTINF:2,Second\nudp://@239.1.1.2:1\n",  // second tag wins
         {"2", "Second", "", "239.1.1.2", "1"}},
        {"#EXTINF:6,Six\nrtp://@239.9.9.9:1\n# comment\nudp://@239.1.1.6:1\n",
         {"6", "Six", "", "239.1.1.6", "1"}},
        {"#EXTINF:8,Caf\xC3\xA9 \xFF\n#EXTTV:Gr\xC3\xBCn\nudp://@239.1.1.8:1\n",
         {"8", "Caf\xC3\xA9 ?", "Gr\xC3\xBCn", "239.1.1.8", "1"}},
        {"#EXTINF:8,Eight\r\n#EXTTV:Films\r\nudp://@239.1.1.8:1\r\n",
         {"8", "Eight", "Films", "239.1.1.8", "1"}},
    };
    for (const auto& c : cases) {
        // Each body gets the header in front, since a list without it has no channels, as
        // HeaderRule shows.
        ExpectChannels(Parse(std::string("#EXTM3U\n") + c.body), {c.channel}, c.body);
    }
}

TEST(ChannelList, HeaderRule) {
    struct Case {
        const char* text;
        std::size_t channels;
    };
    const Case cases[] = {
        {"#EXTM3U\nudp://@239.1.1.1:1\n", 1},
        {"#EXTM3U x-tvg-url=\"guide\"\nudp://@239.1.1.1:1\n", 1},  // header anywhere in line
        {"\xEF\xBB\xBF#EXTM3U\nudp://@239.1.1.1:1\n", 1},       // byte-order mark
        {"\n#EXTM3U\nudp://@239.1.1.1:1\n", 0},  // empty first line: no header
        {"udp://@239.1.1.1:1\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const ChannelList list = Parse(c.text);
        EXPECT_EQ(list.channels.size(), c.channels) << c.text;
        // Calling front() on an empty vector is undefined, so this check has to stop the test
        // first. "All" is there even when the header is missing.
        ASSERT_FALSE(list.groups.empty());
        EXPECT_EQ(list.groups.front(), "All");
    }
}

TEST(ChannelList, LongNumbersAreDroppedAndIndexesStayDense) {
    // The limit is three characters, not a numeric value. "1000" has four, and in the third entry
    // everything between ":" and "," counts as the number, so "5" with its attribute is too long
    // as well. "999" still fits and gets index 1, not 3.
    const ChannelList list = Parse(
        "#EXTM3U\n"
        "#EXTINF:1,One\nudp://@239.0.0.1:1\n"
        "#EXTINF:1000,Thousand\nudp://@239.0.0.2:1\n"
        "#EXTINF:5 tvg-id=\"x\",Attributes\nudp://@239.0.0.3:1\n"
        "#EXTINF:999,Nines\nudp://@239.0.0.4:1\n");
    ExpectChannels(list, {{"1", "One", "", "239.0.0.1", "1"}, {"999", "Nines", "", "239.0.0.4", "1"}},
                   "dropped");
}

TEST(ChannelList, DroppedChannelDoesNotLeakItsTags) {
    const ChannelList list = Parse(
        "#EXTM3U\n#EXTINF:1234,Long\n#EXTTV:Gone\nudp://@239.0.0.1:1\nudp://@239.0.0.2:1\n");
    // The second address has no tags of its own. If the dropped entry left its tags pending, this
    // one would take over the number 1234 and be dropped too.
    ExpectChannels(list, {{"", "", "", "239.0.0.2", "1"}}, "after drop");
    // The group was still listed when its tag was read.
    EXPECT_EQ(list.groups, (std::vector<std::string>{"All", "Gone"}));
}

TEST(ChannelList, GroupsAreDistinctCaseSensitiveAndInOrder) {
    const ChannelList list = Parse(
        "#EXTM3U\n"
        "#EXTINF:1,A\n#EXTTV:News\nudp://@239.0.0.1:1\n"
        "#EXTINF:2,B\n#EXTTV:news\nudp://@239.0.0.2:1\n"
        "#EXTINF:3,C\n#EXTTV:News;whatever\nudp://@239.0.0.3:1\n"
        "#EXTINF:4,D\n#EXTTV:\nudp://@239.0.0.4:1\n"
        "#EXTINF:5,E\n#EXTTV:All\nudp://@239.0.0.5:1\n"
        "#EXTINF:6,F\nudp://@239.0.0.6:1\n");
    // Six channels give four groups. "News;whatever" is cut to "News", which is already listed,
    // and "All" is there from the start. The empty tag of the fourth channel adds "", while the
    // sixth channel, without a tag, adds nothing.
    EXPECT_EQ(list.groups, (std::vector<std::string>{"All", "News", "news", ""}));
    ASSERT_EQ(list.channels.size(), 6u);
    // An empty tag and no tag give a channel the same empty group; the difference shows only in
    // the list of groups.
    EXPECT_EQ(list.channels[3].group, "");
    EXPECT_EQ(list.channels[4].group, "All");
    EXPECT_EQ(list.channels[5].group, "");
}

TEST(ChannelList, PendingTagsWithoutAddressAreDiscarded) {
    const ChannelList list = Parse("#EXTM3U\n#EXTINF:1,One\n#EXTTV:Orphan\n");
    // Only an address line completes a channel, so tags at the end of the file make none.
    EXPECT_TRUE(list.channels.empty());
    EXPECT_EQ(list.groups, (std::vector<std::string>{"All", "Orphan"}));
}

TEST(ChannelList, PortNumber) {
    struct Case {
        const char* text;
        std::uint16_t port;
    };
    // Leading spaces are skipped and reading stops at the first character that is not a digit, so
    // "5000?x" gives 5000. A text that starts with anything else gives 0, as does the whole line
    // that stands in for the port when an address has none. 65535 is the largest value the result
    // can hold.
    const Case cases[] = {{"1234", 1234}, {"5000?x", 5000}, {"", 0},   {"udp://@1.2.3.4", 0},
                          {" 42", 42},    {"65535", 65535}, {"x1", 0}, {"65536", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(PortNumber(c.text), c.port) << c.text;
    }
}

}  // namespace
}  // namespace velvica::config
