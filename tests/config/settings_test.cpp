// The rules of "settings.txt": prefix keys, comments, trimming, flags, numbers, last value wins.
#include <gtest/gtest.h>

#include <sstream>

#include "player/config/player_settings.h"

namespace velvica::config {
namespace {

// Checks ParseSettings on short texts held in memory. Parse starts each time from a fresh
// PlayerSettings with the recording folder filled in, so a field the text does not set shows its
// default. Most tests run a table of single lines through it; the flag, repetition and line-end
// tests combine several lines in one text, because there the lines or their endings matter
// together.
PlayerSettings Parse(const std::string& text) {
    PlayerSettings settings;
    // A known folder, so that "recfolder=APP" can be seen to keep what the caller had set.
    settings.recfolder = "/prog/";
    std::istringstream in(text);
    ParseSettings(in, settings);
    return settings;
}

TEST(Settings, EmptyOrCommentOnlyFileKeepsDefaults) {
    for (const char* text : {"", "; just a comment\n# another\n\n", "\n\n\n"}) {
        const PlayerSettings s = Parse(text);
        EXPECT_EQ(s.mip, "ANY");
        EXPECT_EQ(s.xmltvfile, "xmltv.xml");
        EXPECT_EQ(s.audlang, "");
        EXPECT_EQ(s.sublang, "");
        EXPECT_EQ(s.recfolder, "/prog/");
        EXPECT_EQ(s.osdfactor, 100);
        EXPECT_EQ(s.view, 0);
        // The flags do not share one default: two are off and two are on, so leaving a line out is
        // not the same as writing "0".
        EXPECT_FALSE(s.topmost);
        EXPECT_FALSE(s.hwdeint);
        EXPECT_TRUE(s.dvbcustommixer);
        EXPECT_EQ(s.dvbsubhandling, 1);
        EXPECT_TRUE(s.overscansd);
    }
}

// One line of input and the text field it should change. The pointer to member lets a single table
// cover different fields, as long as they are strings.
struct TextCase {
    const char* line;
    std::string PlayerSettings::*field;
    const char* expected;
};

TEST(Settings, TextValues) {
    const TextCase cases[] = {
        {"mip = 10.1.2.3 ; office card", &PlayerSettings::mip, "10.1.2.3"},
        {"mip", &PlayerSettings::mip, "mip"},  // no "=", no ";": the whole line
        {"mipaddress=192.168.0.2", &PlayerSettings::mip, "192.168.0.2"},  // prefix match
        {"  mip=10.0.0.1", &PlayerSettings::mip, "ANY"},  // key not in the first column
        {"MIP=10.0.0.1", &PlayerSettings::mip, "ANY"},    // case-sensitive
        {"mip;x=10.0.0.1", &PlayerSettings::mip, "10.0.0.1"},  // ";" before the start
        {"mip=\t10.0.0.1\t", &PlayerSettings::mip, "\t10.0.0.1\t"},  // only spaces trimmed
        {"audlang=deu", &PlayerSettings::audlang, "deu"},
        {"sublang=fin;x;y", &PlayerSettings::sublang, "fin"},
        {"xmltvfile=DEFAULT", &PlayerSettings::xmltvfile, "xmltv.xml"},
        {"xmltvfile=guide.xml", &PlayerSettings::xmltvfile, "guide.xml"},
        {"xmltvfile=default", &PlayerSettings::xmltvfile, "default"},
        {"xmltvfile=g\xFF.xml", &PlayerSettings::xmltvfile, "g?.xml"},  // invalid UTF-8
        {"xmltvfile=f\xC3\xBCr.xml", &PlayerSettings::xmltvfile, "f\xC3\xBCr.xml"},
        {"recfolder=APP", &PlayerSettings::recfolder, "/prog/"},
        {"recfolder=app", &PlayerSettings::recfolder, "app"},
        {"recfolder = /srv/rec/ ", &PlayerSettings::recfolder, "/srv/rec/"},
        {"mip=", &PlayerSettings::mip, "ANY"},       // empty value: line skipped
        {"mip=   ;x", &PlayerSettings::mip, "ANY"},  // all spaces: skipped
    };
    for (const auto& c : cases) {
        const PlayerSettings s = Parse(std::string(c.line) + "\n");
        // The "." binds tighter than ".*", so this reads the field of s that c.field points to.
        EXPECT_EQ(s.*c.field, c.expected) << c.line;
    }
}

TEST(Settings, NumbersReadLikeStreamExtraction) {
    struct Case {
        const char* line;
        std::int32_t osdfactor;
        std::uint16_t view;
        std::uint8_t dvbsubhandling;
    };
    // Each row gives all three numbers, so a line must also leave the other two at their defaults
    // of 100, 0 and 1. Reading stops at the first character that does not belong to the number:
    // "120%" gives 120. 257 is 256 + 1, so 8 bits keep 1, while 70000 is above 65535 and never
    // reaches the field.
    const Case cases[] = {
        {"osdfactor=150", 150, 0, 1},
        {"osdfactor=120%", 120, 0, 1},
        {"osdfactor=80 ; smaller", 80, 0, 1},
        {"osdfactor=abc", 100, 0, 1},          // not a number: default stays
        {"osdfactor=99999999999", 100, 0, 1},  // does not fit: default stays
        {"osdfactor=-50", -50, 0, 1},
        {"view=2 ; fullscreen", 100, 2, 1},
        {"view=3x", 100, 3, 1},
        {"view=fullscreen", 100, 0, 1},
        {"dvbsubhandling=3", 100, 0, 3},
        {"dvbsubhandling=257", 100, 0, 1},  // 16-bit read, kept in 8 bits
        {"dvbsubhandling=70000", 100, 0, 1},  // does not fit 16 bits: default stays
        {"dvbsubhandling=none", 100, 0, 1},
    };
    for (const auto& c : cases) {
        const PlayerSettings s = Parse(std::string(c.line) + "\n");
        // A failed stream extraction writes 0 or the nearest limit into its target, so a default
        // can stay only if the field is assigned after a successful read.
        EXPECT_EQ(s.osdfactor, c.osdfactor) << c.line;
        EXPECT_EQ(s.view, c.view) << c.line;
        EXPECT_EQ(s.dvbsubhandling, c.dvbsubhandling) << c.line;
    }
}

TEST(Settings, TwoFlagStyles) {
    // "topmost", "hwdeint" and "dvbcustommixer" are on unless exactly "0";
    // "overscansd" is on only when exactly "1".
    struct Case {
        const char* value;
        bool onUnlessZero;
        bool onlyIfOne;
    };
    // Spaces are trimmed before the comparison, so "1 " counts as "1". "00" is not exactly "0",
    // which turns the first style on, and not "1", which turns the second off.
    const Case cases[] = {
        {"0", false, false}, {"1", true, true},  {"yes", true, false},
        {"no", true, false}, {"00", true, false}, {"1 ", true, true},
    };
    for (const auto& c : cases) {
        const std::string v = c.value;
        // All four flags get the same value in one text, so the two styles are compared on equal
        // input.
        const PlayerSettings s = Parse("topmost=" + v + "\nhwdeint=" + v + "\ndvbcustommixer=" + v +
                                       "\noverscansd=" + v + "\n");
        EXPECT_EQ(s.topmost, c.onUnlessZero) << v;
        EXPECT_EQ(s.hwdeint, c.onUnlessZero) << v;
        EXPECT_EQ(s.dvbcustommixer, c.onUnlessZero) << v;
        EXPECT_EQ(s.overscansd, c.onlyIfOne) << v;
    }
}

TEST(Settings, LastOccurrenceWins) {
    // Each later line overwrites the field, for texts and numbers alike.
    const PlayerSettings s = Parse("sublang=eng\nsublang=deu\nview=1\nview=3\n");
    EXPECT_EQ(s.sublang, "deu");
    EXPECT_EQ(s.view, 3);
}

TEST(Settings, CarriageReturnBeforeLineFeedIsDropped) {
    // The flag shows why the carriage return must go: "1" with one attached would not be exactly
    // "1", and overscansd would be off.
    const PlayerSettings s = Parse("audlang=eng\r\noverscansd=1\r\nsublang=fin\r");
    EXPECT_EQ(s.audlang, "eng");
    EXPECT_TRUE(s.overscansd);
    // A carriage return that ends the file without a line feed stays part of the value.
    EXPECT_EQ(s.sublang, "fin\r");
}

}  // namespace
}  // namespace velvica::config
