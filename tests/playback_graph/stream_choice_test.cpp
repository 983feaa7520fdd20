// Stream choice and the information texts: which program, video, audio and subtitle stream is
// chosen from what the source filter reports, what goes into the stream block, and the twelve
// texts of the information bar.

#include "player/graph/stream_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "player/graph/subtitle_proportions.h"
#include "tests/playback_graph/graph_fakes.h"

namespace velvica::player::graph {
namespace {

using testing::AudioStream;
using testing::FakeStream;
using testing::SubtitleStream;
using testing::TheWorld;
using testing::VideoStream;

// The world is emptied before each test and filled by the test itself, so no program carries over
// from one to the next. classes_ is declared before control_: it exists before SetUp creates the
// control and, members being destroyed in reverse order, outlives it.
class StreamChoiceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps googletest from running the test body, which matters because
    // Choose dereferences control_ without checking it.
    void SetUp() override {
        testing::ResetWorld();
        ASSERT_EQ(CoCreateInstance(CLSID_Kestrane, nullptr, CLSCTX_INPROC_SERVER, &control_), S_OK);
    }

    // Programs must be in the world before this is called. The looped tests reset the world
    // between cases but keep the same control_, so each case sees just the programs it added
    // itself.
    StreamChoice Choose(const std::string& audlang = "", const std::string& sublang = "") {
        return ChooseStreams(*control_, audlang, sublang);
    }

    // Appends, so the order of the calls is the order of the programs, on which the choice between
    // programs depends. The streams are taken by value and only the copy is moved from.
    static void Program(std::vector<FakeStream> streams) {
        TheWorld().programs.push_back(std::move(streams));
    }

    testing::FakeClasses classes_;
    ComPtr<IUdpMulticast> control_;
};

TEST_F(StreamChoiceTest, NoProgramsChoosesNothing) {
    const StreamChoice choice = Choose();
    EXPECT_FALSE(choice.hasPrograms);
    EXPECT_EQ(choice.videoPid, 0);
    EXPECT_EQ(choice.audioPid, 0);
    EXPECT_FALSE(choice.subtitlesWanted);
    EXPECT_EQ(choice.block.audioCount, 0);
}

TEST_F(StreamChoiceTest, AudioLanguageLists) {
    struct Case {
        std::string audlang;
        std::vector<const char*> languages;
        int expected;
    };
    // The streams are walked in order and the first whose code is in the list wins; without a
    // match the first stream is taken. "ger," splits into "ger" and an empty token, and the empty
    // token matches the stream without a code at index 1.
    const std::vector<Case> cases = {
        {"ger,eng", {"eng", "ger"}, 0},  // stream order wins over list order
        {"ger", {"eng", "ger"}, 1},
        {"", {"eng", ""}, 1},     // an empty setting matches a stream without a code
        {"", {"eng", "ger"}, 0},  // no match: the first stream
        {"ger,", {"eng", ""}, 1},
        {"ANY", {"eng", "ger"}, 0},
        {"any", {"eng", "any"}, 1},  // only "ANY" itself means any
        {"fra", {"eng", "ger"}, 0},
        {"Ger", {"eng", "ger"}, 0},  // case counts
        {"ge", {"eng", "ger"}, 0},   // whole codes only
        {"eng", {"ger", "eng", "eng"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("audlang \"" + c.audlang + "\"");
        testing::ResetWorld();
        std::vector<FakeStream> streams{VideoStream(100)};
        // PIDs count up from 200 in stream order, so the chosen PID is 200 plus the index. For
        // {"ger", "eng", "eng"} and "eng" the index is 1, the PID 201 and the text "2/3": the
        // index counts from 0, the text from 1.
        std::uint16_t pid = 200;
        for (const char* language : c.languages) {
            streams.push_back(AudioStream(pid++, language));
        }
        Program(streams);
        const StreamChoice choice = Choose(c.audlang);
        EXPECT_EQ(choice.block.audioIndex, c.expected);
        EXPECT_EQ(choice.audioPid, 200 + c.expected);
        EXPECT_EQ(choice.texts[4],
                  std::to_string(c.expected + 1) + "/" + std::to_string(c.languages.size()));
    }
}

TEST_F(StreamChoiceTest, SubtitleLanguageLists) {
    struct Case {
        std::string sublang;
        int index;
        bool wanted;
        std::uint16_t pid;
        std::string slot11;
        std::string slot12;
    };
    // As with audio, stream order beats list order, so "fra,eng" gives the English stream at index
    // 0. Unlike audio there is no fallback to the first stream: "deu" leaves index -1 and PID 0,
    // and the text becomes "0/2". Only the exact "NONE" turns subtitles off; "none" is treated as
    // a code that matches nothing.
    const std::vector<Case> cases = {
        {"NONE", -1, false, 0, "DVB ", "0/2"},
        {"ANY", 0, true, 300, "DVB eng ", "1/2"},
        {"deu", -1, true, 0, "DVB ", "0/2"},  // none chosen, still wanted
        {"fra,eng", 0, true, 300, "DVB eng ", "1/2"},
        {"fra", 1, true, 301, "DVB fra ", "2/2"},
        {"", -1, true, 0, "DVB ", "0/2"},
        {"none", -1, true, 0, "DVB ", "0/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sublang \"" + c.sublang + "\"");
        testing::ResetWorld();
        Program({VideoStream(100), AudioStream(200, "eng"), SubtitleStream(300, "eng"),
                 SubtitleStream(301, "fra")});
        const StreamChoice choice = Choose("", c.sublang);
        EXPECT_EQ(choice.block.subtitleIndex, c.index);
        EXPECT_EQ(choice.subtitlesWanted, c.wanted);
        // Wanted and chosen are separate answers: for "deu" subtitles are wanted although none is
        // chosen.
        EXPECT_EQ(choice.subtitleChosen, c.index >= 0);
        EXPECT_EQ(choice.subtitlePid, c.pid);
        EXPECT_EQ(choice.texts[10], c.slot11);
        EXPECT_EQ(choice.texts[11], c.slot12);
    }
}

// Without a code the language part is dropped together with its space, which leaves "DVB " with a
// single space at its end.
TEST_F(StreamChoiceTest, SubtitleWithoutLanguageShowsOnlyDvb) {
    Program({VideoStream(100), SubtitleStream(300, "")});
    const StreamChoice choice = Choose("", "ANY");
    EXPECT_EQ(choice.texts[10], "DVB ");
    EXPECT_EQ(choice.texts[11], "1/1");
}

// The index is 0 here, not the -1 of a setting that matches none of the existing streams, so the
// index alone does not tell whether there is a subtitle stream.
TEST_F(StreamChoiceTest, WithoutSubtitleStreamsNothingIsWanted) {
    Program({VideoStream(100), AudioStream(200, "eng")});
    const StreamChoice choice = Choose("", "ANY");
    EXPECT_FALSE(choice.subtitlesWanted);
    EXPECT_EQ(choice.texts[10], "");
    EXPECT_EQ(choice.texts[11], "");
    EXPECT_EQ(choice.block.subtitleIndex, 0);
}

// The third program wins: the fourth comes later but has no video, and the first has video but
// comes earlier. The audio is then taken from the chosen program, hence 301 and not 401.
TEST_F(StreamChoiceTest, TheLastProgramWithVideoIsChosen) {
    Program({VideoStream(100), AudioStream(101, "eng")});
    Program({AudioStream(201, "eng")});
    Program({VideoStream(300, 0x1B), AudioStream(301, "eng")});
    Program({AudioStream(401, "eng")});
    const StreamChoice choice = Choose();
    EXPECT_EQ(choice.videoPid, 300);
    EXPECT_EQ(choice.audioPid, 301);
    EXPECT_EQ(choice.texts[5], "H.264 ");
}

// The language plays no part in choosing the program. The second one has the wanted "ger", yet the
// first is kept and its only audio stream, 101, is taken by the fallback.
TEST_F(StreamChoiceTest, WithoutVideoTheFirstProgramIsChosen) {
    Program({AudioStream(101, "eng")});
    Program({AudioStream(201, "ger")});
    const StreamChoice choice = Choose("ger");
    EXPECT_EQ(choice.videoPid, 0);
    EXPECT_EQ(choice.audioPid, 101);
    // These are the five video texts. The array counts from 0 and the slot numbers in the messages
    // from 1.
    for (std::size_t slot = 5; slot <= 9; ++slot) {
        EXPECT_EQ(choice.texts[slot], "") << "slot " << slot + 1;
    }
}

// A stream with any teletext entry is not counted as subtitles, even if it carries subtitling as
// well, so 500 and 501 drop out and 300 is the only one left. Stream type 0x0F is not counted as
// audio, which leaves the 0x81 stream. Among programs the last with video wins, but inside a
// program it is the first video stream.
TEST_F(StreamChoiceTest, StreamKinds) {
    FakeStream teletextToo = SubtitleStream(500, "eng");
    teletextToo.summary.teletext_count = 1;
    FakeStream teletextOnly = SubtitleStream(501, "eng");
    teletextOnly.summary.subtitling_count = 0;
    teletextOnly.summary.teletext_count = 2;
    FakeStream unknown = AudioStream(502, "eng", 0x0F);
    Program({VideoStream(100, 0x01), VideoStream(101, 0x02), teletextToo, teletextOnly, unknown,
             AudioStream(200, "eng", 0x81), SubtitleStream(300, "eng")});
    const StreamChoice choice = Choose("", "ANY");
    EXPECT_EQ(choice.videoPid, 100);  // the first video stream only
    EXPECT_EQ(choice.texts[5], "MPEG-1 ");
    EXPECT_EQ(choice.block.audioCount, 1);
    EXPECT_EQ(choice.block.subtitleCount, 1);
    EXPECT_EQ(choice.subtitlePid, 300);
    EXPECT_EQ(choice.audioCodec, "Dolby");
}

// Audio and subtitles are each limited to 20, not 20 together: the two kinds alternate here and
// both reach the full count. The last recorded entry is index 19, with PIDs 200 + 19 and 400 + 19.
// "fin" comes after the limit, so the search does not find it and falls back to the first audio
// stream.
TEST_F(StreamChoiceTest, AtMostTwentyAudioAndSubtitleStreams) {
    std::vector<FakeStream> streams{VideoStream(100)};
    for (int i = 0; i < 25; ++i) {
        streams.push_back(AudioStream(static_cast<std::uint16_t>(200 + i), "eng"));
        streams.push_back(SubtitleStream(static_cast<std::uint16_t>(400 + i), "eng"));
    }
    streams.push_back(AudioStream(250, "fin"));
    Program(streams);
    const StreamChoice choice = Choose("fin", "ANY");
    EXPECT_EQ(choice.block.audioCount, 20);
    EXPECT_EQ(choice.block.subtitleCount, 20);
    EXPECT_EQ(choice.block.audioPids[19], 219);
    EXPECT_EQ(choice.block.subtitlePids[19], 419);
    EXPECT_EQ(choice.audioPid, 200);  // the 26th stream was not recorded
    EXPECT_EQ(choice.texts[4], "1/20");
}

// The block lists all the audio and subtitle streams of the program, not just the chosen ones, and
// the indexes point into those lists. "ger" and "fra" both pick index 1, so an index wrongly left
// at 0 would show.
TEST_F(StreamChoiceTest, BlockRecordsEveryStreamOfTheProgram) {
    FakeStream dolby = AudioStream(201, "ger", 0x81);
    dolby.audio.channels = 6;
    dolby.audio.sample_rate = 44100;
    Program({VideoStream(100), AudioStream(200, "eng", 0x04), dolby, AudioStream(202, "", 0x11),
             SubtitleStream(300, "eng", 0x14), SubtitleStream(301, "fra", 0x22)});
    const StreamChoice choice = Choose("ger", "fra");
    const config::StreamInfoBlock& b = choice.block;
    EXPECT_EQ(b.videoPid, 100);
    EXPECT_STREQ(b.videoCodec.data(), "MPEG-2");
    ASSERT_EQ(b.audioCount, 3);
    EXPECT_EQ(b.audioPids[0], 200);
    EXPECT_EQ(b.audioPids[2], 202);
    EXPECT_STREQ(b.audioCodecs[0].data(), "MPEG-2");
    EXPECT_STREQ(b.audioCodecs[1].data(), "Dolby");
    EXPECT_STREQ(b.audioCodecs[2].data(), "AAC");
    EXPECT_STREQ(b.audioLanguages[1].data(), "ger");
    EXPECT_STREQ(b.audioLanguages[2].data(), "");
    EXPECT_EQ(b.audioChannels[1], 6);
    EXPECT_EQ(b.audioSampleRates[1], 44100);
    EXPECT_EQ(b.audioIndex, 1);
    ASSERT_EQ(b.subtitleCount, 2);
    EXPECT_EQ(b.subtitlePids[1], 301);
    EXPECT_STREQ(b.subtitleLanguages[1].data(), "fra");
    // The aspects follow from the subtitling types: 0x14 gives 1 and 0x22 gives 16:9. The second
    // is also the aspect of the choice, since subtitle index 1 was chosen.
    EXPECT_FLOAT_EQ(b.subtitleAspects[0], 1.0f);
    EXPECT_FLOAT_EQ(b.subtitleAspects[1], 16.0f / 9.0f);
    EXPECT_EQ(b.subtitleIndex, 1);
    EXPECT_FLOAT_EQ(choice.subtitleAspect, 16.0f / 9.0f);

    // Five audio texts come first, then five video texts, then two for subtitles. The trailing
    // spaces are part of the texts, so changing one fails the comparison. The tenth text is empty
    // because this video gives no "AFD".
    const std::array<std::string, kStreamTextCount> expected = {
        "Dolby",    "6Ch ",  "44100Hz ", "ger ", "2/3",      "MPEG-2 ",
        "720x576 ", "16:9 ", "25fps",    "",     "DVB fra ", "2/2"};
    EXPECT_EQ(choice.texts, expected);
}

// A missing language leaves its slot quite empty, without a lone space, and does not disturb the
// channel and sample rate texts beside it.
TEST_F(StreamChoiceTest, AudioWithoutLanguageHasAnEmptyLanguageSlot) {
    Program({VideoStream(100), AudioStream(200, "")});
    const StreamChoice choice = Choose();
    EXPECT_EQ(choice.texts[3], "");
    EXPECT_EQ(choice.texts[1], "2Ch ");
    EXPECT_EQ(choice.texts[2], "48000Hz ");
}

// The channel and sample rate slots keep their space when there is no audio, while the other three
// audio slots are empty. An empty second or third text is therefore no test for missing audio.
TEST_F(StreamChoiceTest, WithoutAudioOnlySpacesAreShown) {
    Program({VideoStream(100)});
    const StreamChoice choice = Choose();
    EXPECT_EQ(choice.audioPid, 0);
    EXPECT_EQ(choice.audioCodec, "");
    const std::array<std::string, 5> expected = {"", " ", " ", "", ""};
    for (std::size_t slot = 0; slot < expected.size(); ++slot) {
        EXPECT_EQ(choice.texts[slot], expected[slot]) << "slot " << slot + 1;
    }
}

TEST_F(StreamChoiceTest, VideoTexts) {
    struct Case {
        std::uint16_t type;
        std::int32_t width, height, aspectX, aspectY;
        std::uint8_t afd;
        std::int64_t num, den;
        std::array<std::string, 5> slots;  // 6 to 10
    };
    // The duration is that of one field in units of 100 ns, and a frame has two: 200000/1 gives
    // 10000000 / 400000 = 25, and 250250/3 gives 59.94, shown as 59.9. A numerator of zero or
    // less, or a zero denominator, leaves the rate empty. An aspect of 1:1 is marked "PAR". "AFD"
    // appears for the values 8 and 2 but not for 0 and 1. Sizes are kept to 16 bits, so 70000
    // becomes 70000 - 65536 = 4464.
    const std::vector<Case> cases = {
        {0x02, 720, 576, 16, 9, 8, 200000, 1, {"MPEG-2 ", "720x576 ", "16:9 ", "25fps", "AFD"}},
        {0x1B, 1920, 1080, 1, 1, 1, 500500, 3, {"H.264 ", "1920x1080 ", "PAR 1:1 ", "30fps", ""}},
        {0x1B, 1280, 720, 1, 1, 0, 250250, 3, {"H.264 ", "1280x720 ", "PAR 1:1 ", "59.9fps", ""}},
        {0x01, 352, 288, 4, 3, 2, 1251250, 6, {"MPEG-1 ", "352x288 ", "4:3 ", "24fps", "AFD"}},
        {0x02, 720, 576, 4, 3, 0, 0, 1, {"MPEG-2 ", "720x576 ", "4:3 ", "", ""}},
        {0x02, 720, 576, 4, 3, 0, -5, 1, {"MPEG-2 ", "720x576 ", "4:3 ", "", ""}},
        {0x02, 720, 576, 4, 3, 0, 200000, 0, {"MPEG-2 ", "720x576 ", "4:3 ", "", ""}},
        {0x02, 70000, 576, 4, 3, 0, 200000, 1, {"MPEG-2 ", "4464x576 ", "4:3 ", "25fps", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots[0] + c.slots[1] + c.slots[2] + c.slots[3]);
        testing::ResetWorld();
        FakeStream video = VideoStream(100, c.type);
        video.video.width = c.width;
        video.video.height = c.height;
        video.video.aspect_x = c.aspectX;
        video.video.aspect_y = c.aspectY;
        video.video.afd = c.afd;
        video.video.field_duration_num = c.num;
        video.video.field_duration_den = c.den;
        Program({video});
        const StreamChoice choice = Choose();
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            EXPECT_EQ(choice.texts[5 + i], c.slots[i]) << "slot " << 6 + i;
        }
    }
}

TEST(FrameRateText, ThreeSignificantDigits) {
    // Rounding to three digits drops trailing zeros: 29.97 becomes 30.0 and then "30". 1000 has
    // more digits before the point than the precision allows, so it turns to exponent form.
    const std::vector<std::pair<float, std::string>> cases = {
        {25.0f, "25"}, {29.97f, "30"},  {59.94f, "59.9"}, {23.976f, "24"},
        {50.0f, "50"}, {12.5f, "12.5"}, {0.5f, "0.5"},    {1000.0f, "1e+03"}};
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(FrameRateText(rate), text) << rate;
    }
}

// A list with n commas gives n + 1 tokens, so even an empty setting yields one, empty, token. The
// audio choice relies on this to match streams without a code.
TEST(SplitLanguageList, EmptyTokensCount) {
    EXPECT_EQ(SplitLanguageList(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitLanguageList("eng"), std::vector<std::string>{"eng"});
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(SplitLanguageList("ger,eng"), (std::vector<std::string>{"ger", "eng"}));
    EXPECT_EQ(SplitLanguageList("ger,"), (std::vector<std::string>{"ger", ""}));
    EXPECT_EQ(SplitLanguageList(",,"), (std::vector<std::string>{"", "", ""}));
}

TEST(SubtitleAspect, FactorBySubtitlingType) {
    // For 0x10 to 0x14 and 0x20 to 0x24 the last hex digit alone sets the factor. A last digit of
    // 0 gives 0, meaning no aspect of its own; types outside the two groups give 1, so 0x00 and
    // 0x10 differ.
    const std::vector<std::pair<std::uint16_t, float>> cases = {
        {0x10, 0.0f},         {0x20, 0.0f},         {0x11, 4.0f / 3.0f}, {0x21, 4.0f / 3.0f},
        {0x12, 16.0f / 9.0f}, {0x22, 16.0f / 9.0f}, {0x13, 2.21f},       {0x23, 2.21f},
        {0x14, 1.0f},         {0x24, 1.0f},         {0x01, 1.0f},        {0x00, 1.0f}};
    for (const auto& [type, factor] : cases) {
        EXPECT_FLOAT_EQ(SubtitleAspectFactor(type), factor) << std::hex << type;
    }
}

TEST(SubtitleAspect, HandlingSetting) {
    struct Case {
        std::uint8_t handling;
        float f;
        float aspect;
        bool stretch;
    };
    // Handling 0 takes the factor as it is, even 0. Handling 1 does too but replaces 0 with 4:3.
    // Handling 2 ignores the factor and stretches with aspect 1, and 3 is 4:3 whatever the factor.
    // The value 4 must leave both fields alone.
    const std::vector<Case> cases = {
        {0, 0.0f, 0.0f, false},        {0, 16.0f / 9.0f, 16.0f / 9.0f, false},
        {1, 0.0f, 4.0f / 3.0f, false}, {1, 2.21f, 2.21f, false},
        {2, 16.0f / 9.0f, 1.0f, true}, {3, 16.0f / 9.0f, 4.0f / 3.0f, false},
        {4, 16.0f / 9.0f, 7.0f, true},  // unchanged
    };
    for (const Case& c : cases) {
        // Without the cast the 8-bit value would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.handling));
        DisplayState d;
        // 7 is no result of any handling, so an aspect left untouched can be told from one that
        // was written. Stretch starts as true so that handlings 0, 1 and 3 have to clear it.
        d.subtitleAspect = 7.0f;
        d.subtitleStretch = true;
        ApplySubtitleAspect(c.handling, c.f, d);
        EXPECT_FLOAT_EQ(d.subtitleAspect, c.aspect);
        EXPECT_EQ(d.subtitleStretch, c.stretch);
    }
}

}  // namespace
}  // namespace velvica::player::graph
