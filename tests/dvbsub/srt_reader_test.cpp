// Reading SRT files: times, multi-line cues, markup, line ends, and clear errors.
#include <gtest/gtest.h>

#include <string>

#include "tools/dvbsub_encoder/srt_reader.h"

namespace velvica::dvbsub_encoder {
namespace {

// Times are counted in milliseconds: 01:02:03,004 is 3,600,000 + 120,000 + 3,000 + 4 = 3,723,004.
// -1 stands for text that is no time. The rows pin the limits: a dot may replace the comma, outer
// blanks are skipped and hours may have three digits, but 60 minutes or a one-digit fraction is
// refused.
TEST(DvbSubSrtTest, ParsesTimes) {
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    for (const Case c :
         {Case{"00:00:01,500", 1500}, Case{"01:02:03,004", 3723004}, Case{" 00:00:00.250 ", 250},
          Case{"100:00:00,000", 360000000}, Case{"00:60:00,000", -1}, Case{"00:00:01,5", -1},
          Case{"0:0", -1}, Case{"aa:00:00,000", -1}, Case{"", -1}}) {
        EXPECT_EQ(ParseSrtTime(c.text), c.ms) << c.text;
    }
}

TEST(DvbSubSrtTest, ReadsCues) {
    // The one text mixes a byte order mark, CRLF and LF line ends, markup, coordinates after the
    // times, a doubled blank line and a last cue that ends with the file.
    const std::string text =
        "\xEF\xBB\xBF"
        "1\r\n00:00:00,200 --> 00:00:00,800\r\nFirst <i>line</i>\r\n{\\an8}Second\r\n\r\n"
        "2\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nÄrger\n\n\n"
        "3\n00:00:03,000 --> 00:00:04,000\nlast, no newline";
    const SrtResult result = ReadSrt(text);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.cues.size(), 3u);
    EXPECT_EQ(result.cues[0].start_ms, 200);
    EXPECT_EQ(result.cues[0].end_ms, 800);
    EXPECT_EQ(result.cues[0].lines, (std::vector<std::string>{"First line", "Second"}));
    EXPECT_EQ(result.cues[1].lines, std::vector<std::string>{"Ärger"});
    EXPECT_EQ(result.cues[2].lines, std::vector<std::string>{"last, no newline"});
    EXPECT_EQ(result.cues[2].end_ms, 4000);
}

TEST(DvbSubSrtTest, ReportsTheLineOfAnError) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case c :
         {Case{"1\n00:00:01,000 -> 00:00:02,000\nx\n", "line 2: expected"},
          Case{"1\n00:00:02,000 --> 00:00:01,000\nx\n", "line 2: the cue ends"},
          Case{"1\n00:00:0x,000 --> 00:00:01,000\nx\n", "line 2: malformed"},
          Case{"hello\n", "line 1: expected a cue number"}, Case{"1\n", "line 2: the file ends"}}) {
        const SrtResult result = ReadSrt(c.text);
        // rfind with position 0 can match at the start of the message only, so this is a prefix
        // test and the rest of the wording stays free.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.text << " -> " << result.error;
    }
    // An empty file is valid input: no cues, and no error either.
    EXPECT_EQ(ReadSrt("").cues.size(), 0u);
    EXPECT_EQ(ReadSrt("").error, "");
}

TEST(DvbSubSrtTest, InvalidUtf8IsReplaced) {
    // The hex escape stops at the blank, so this is the single byte 0xFF, which UTF-8 does not
    // use. One question mark replaces it and the cue is kept.
    const SrtResult result = ReadSrt("1\n00:00:00,000 --> 00:00:01,000\nbad \xFF byte\n");
    ASSERT_EQ(result.cues.size(), 1u);
    EXPECT_EQ(result.cues[0].lines[0], "bad ? byte");
}

}  // namespace
}  // namespace velvica::dvbsub_encoder
