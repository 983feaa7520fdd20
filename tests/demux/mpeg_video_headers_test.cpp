/*
 * Builds small MPEG-1 and MPEG-2 video streams and checks what SearchMpegVideo and
 * AnalyzeMpegVideo read from them. The builders return byte-aligned sections that tests join with
 * Append, so a case is a list of headers in stream order. Search probes a stream: it fills a
 * StreamInfo and keeps what it needs between calls in a VideoProbeSlot, such as a picture met
 * before the sequence header. Analyze reports on one PES payload at a time, with VideoPlayState
 * carried from call to call and the slot, if given, supplying starting values. The last test runs
 * both over a fixture file.
 */
#include "filter/demux/mpeg_video_headers.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/demux/bit_writer.h"
#include "tests/demux/es_fixture.h"

namespace velvica::demux {
namespace {

using testing::Append;
using testing::BitWriter;
using Bytes = std::vector<std::uint8_t>;

// The result is 12 bytes long and ends with both matrix flags clear, so an extension appended to
// it starts at offset 12. The default bit_rate_value counts units of 400 bit/s: 15000 is 6000
// kbit/s.
Bytes SequenceHeader(unsigned width, unsigned height, unsigned aspect, unsigned frame_rate_code,
                     unsigned bit_rate_value = 15000) {
    BitWriter w;
    w.U(32, 0x000001B3).U(12, width).U(12, height).U(4, aspect).U(4, frame_rate_code);
    w.U(18, bit_rate_value).U(1, 1).U(10, 112).U(1, 0).U(1, 0).U(1, 0);
    return w.Take();
}

// Values for Extension(); the defaults add nothing to the header's size, bit rate or frame rate.
// Cases override them with designated initialisers, which must follow the declaration order, so
// reordering the members breaks those cases.
struct SequenceExtension {
    unsigned profile = 4;  // Main
    unsigned level = 8;    // Main
    bool progressive = false;
    unsigned horizontal_ext = 0;
    unsigned vertical_ext = 0;
    unsigned bit_rate_ext = 0;
    bool marker = true;
    unsigned rate_n = 0;
    unsigned rate_d = 0;
    // 1 identifies a sequence extension; another value gives a section with the same start code
    // that must not be read as one.
    unsigned id = 1;
};

// Gives ten bytes, with the marker as the last bit of the eighth, and rate_n and rate_d in the low
// seven bits of the tenth. Cutting off the last byte therefore loses the frame rate fields.
Bytes Extension(const SequenceExtension& e) {
    BitWriter w;
    w.U(32, 0x000001B5).U(4, e.id).U(1, 0).U(3, e.profile).U(4, e.level).Flag(e.progressive);
    w.U(2, 1).U(2, e.horizontal_ext).U(2, e.vertical_ext).U(12, e.bit_rate_ext).Flag(e.marker);
    w.U(8, 0).U(1, 0).U(2, e.rate_n).U(5, e.rate_d);
    return w.Take();
}

// The values are the picture type codes that PictureHeader() writes in three bits.
enum PictureType : unsigned { kI = 1, kP = 2, kB = 3 };

Bytes PictureHeader(PictureType type) {
    BitWriter w;
    w.U(32, 0x00000100).U(10, 5).U(3, type).U(16, 0xFFFF);
    if (type != kI)
        w.U(4, 0x3);
    if (type == kB)
        w.U(4, 0x3);
    w.U(1, 0);
    return w.Take();
}

// The defaults describe an interlaced frame picture, top field first, lasting two fields. A
// structure of 1 or 2 is a single top or bottom field.
struct CodingExtension {
    unsigned structure = 3;  // frame picture
    bool top_field_first = true;
    bool repeat_first_field = false;
    bool progressive_frame = false;
};

// The sequence extension shares the start code 0x000001B5, so only the ID of 8 in the next four
// bits tells the two apart.
Bytes PictureCodingExtension(const CodingExtension& c) {
    BitWriter w;
    w.U(32, 0x000001B5).U(4, 8).U(16, 0xFFFF).U(2, 0).U(2, c.structure);
    w.Flag(c.top_field_first).U(5, 0).Flag(c.repeat_first_field).U(1, 1);
    w.Flag(c.progressive_frame).U(1, 0);
    return w.Take();
}

// A picture header followed directly by its coding extension, then some slice data.
Bytes Picture(PictureType type, const CodingExtension& c = {}) {
    Bytes out = PictureHeader(type);
    Append(out, PictureCodingExtension(c));
    // After the slice start code the payload has no zero byte, so it can't form a start code that
    // the parsers would stop at.
    Append(out, {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A});
    return out;
}

// An MPEG-1 picture: no coding extension.
Bytes Mpeg1Picture(PictureType type) {
    Bytes out = PictureHeader(type);
    Append(out, {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22,
                 0x33, 0x44, 0x55});
    return out;
}

Bytes Gop() {
    return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
}

// Bit 0x40 of the ninth byte says whether an active format is present, and the low four bits of
// the tenth hold it. The two bytes come last so that a test can cut them off one by one.
Bytes AfdUserData(bool flag, unsigned afd) {
    Bytes out{0x00, 0x00, 0x01, 0xB2, 'D', 'T', 'G', '1'};
    out.push_back(static_cast<std::uint8_t>((flag ? 0x40 : 0x00) | 0x01));
    out.push_back(static_cast<std::uint8_t>(0xF0 | afd));
    return out;
}

// Frame rate code 3 is 25 frames/s and the default aspect code 3 is 16:9. Header and extension
// together take 22 bytes.
Bytes Sd(const SequenceExtension& e = {}, unsigned aspect = 3) {
    Bytes out = SequenceHeader(720, 576, aspect, 3);
    Append(out, Extension(e));
    return out;
}

// The end pointer is one past the last byte. The caller owns stream and slot, so repeated calls
// with the same pair act as successive payloads of one stream.
HRESULT Search(const Bytes& data, StreamInfo& stream, VideoProbeSlot& slot) {
    return SearchMpegVideo(data.data(), data.data() + data.size(), stream, slot);
}

// Each call starts from a new info, so only play and slot link one call to the next.
MpegVideoPesInfo Analyze(VideoPlayState& play, const VideoProbeSlot* slot, const Bytes& data) {
    MpegVideoPesInfo info;
    AnalyzeMpegVideo(play, slot, data.data(), data.size(), info);
    return info;
}

TEST(SearchMpegVideo, AspectAndFrameRateTables) {
    struct Case {
        unsigned aspect_code, frame_rate_code;
        std::int32_t aspect_x, aspect_y;
        std::int64_t num, den;
    };
    // Durations are per field, in 100 ns units, as a fraction: code 3 is 25 frames/s, hence 50
    // fields/s and 200000/1, and code 4 is 30000/1001 frames/s, hence 500500/3. Frame rate code 0
    // gives the same result as 3, while 9 and 15 give 0/1. Aspect codes 0, 5 and 15 fall back to
    // 1:1.
    const Case cases[] = {
        {0, 0, 1, 1, 200000, 1},  {1, 1, 1, 1, 625625, 3},     {2, 2, 4, 3, 625000, 3},
        {3, 3, 16, 9, 200000, 1}, {4, 4, 221, 100, 500500, 3}, {5, 5, 1, 1, 500000, 3},
        {15, 6, 1, 1, 100000, 1}, {2, 7, 4, 3, 250250, 3},     {2, 8, 4, 3, 250000, 3},
        {2, 9, 4, 3, 0, 1},       {2, 15, 4, 3, 0, 1},
    };
    for (const Case& c : cases) {
        // The leading :: is needed because plain testing would name velvica::demux::testing here,
        // not the GoogleTest namespace.
        SCOPED_TRACE(::testing::Message() << c.aspect_code << "/" << c.frame_rate_code);
        StreamInfo stream;
        VideoProbeSlot slot;
        Bytes data = SequenceHeader(720, 576, c.aspect_code, c.frame_rate_code);
        Append(data, Extension({}));
        EXPECT_EQ(Search(data, stream, slot), E_FAIL);  // no picture yet
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.aspect_x, c.aspect_x);
        EXPECT_EQ(stream.aspect_y, c.aspect_y);
        EXPECT_EQ(stream.field_duration_num, c.num);
        EXPECT_EQ(stream.field_duration_den, c.den);
    }
}

TEST(SearchMpegVideo, SequenceExtensionTable) {
    struct Case {
        const char* name;
        unsigned frame_rate_code;
        SequenceExtension ext;
        std::int32_t width, height, bit_rate, profile, level;
        std::int64_t num, den;
    };
    // Size extensions sit above the 12-bit header values, so 1 adds 4096 to the width and 2 adds
    // 8192 to the height. The field duration is multiplied by (rate_d + 1) / (rate_n + 1) and not
    // reduced: 200000 with n = 3 and d = 4 becomes 1000000/4. With n = 0, d is ignored. Without
    // the marker, size and bit rate stay as the header gave them, yet profile and level are still
    // taken.
    const Case cases[] = {
        {"sd_main", 3, {}, 720, 576, 6000, 4, 8, 200000, 1},
        {"high_profile_level", 3, {.profile = 1, .level = 4}, 720, 576, 6000, 1, 4, 200000, 1},
        {"size_extension",
         3,
         {.horizontal_ext = 1, .vertical_ext = 2},
         720 + 4096,
         576 + 8192,
         6000,
         4,
         8,
         200000,
         1},
        {"bit_rate_extension",
         3,
         {.bit_rate_ext = 1},
         720,
         576,
         ((1 << 18) + 15000) * 4 / 10,
         4,
         8,
         200000,
         1},
        {"largest_bit_rate",
         3,
         {.bit_rate_ext = 4095},
         720,
         576,
         static_cast<std::int32_t>(((4095LL << 18) + 15000) * 4 / 10),
         4,
         8,
         200000,
         1},
        {"no_marker",
         3,
         {.horizontal_ext = 1, .bit_rate_ext = 1, .marker = false},
         720,
         576,
         15000,
         4,
         8,
         200000,
         1},
        {"frame_rate_extension", 4, {.rate_n = 1, .rate_d = 0}, 720, 576, 6000, 4, 8, 500500, 6},
        {"frame_rate_extension_d", 3, {.rate_n = 3, .rate_d = 4}, 720, 576, 6000, 4, 8, 1000000, 4},
        {"d_without_n", 3, {.rate_n = 0, .rate_d = 4}, 720, 576, 6000, 4, 8, 200000, 1},
        {"other_extension_first", 3, {.id = 2}, 720, 576, 15000, 0, 0, 200000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = SequenceHeader(720, 576, 2, c.frame_rate_code);
        Append(data, Extension(c.ext));
        StreamInfo stream;
        VideoProbeSlot slot;
        Search(data, stream, slot);
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.width, c.width);
        EXPECT_EQ(stream.height, c.height);
        // A usable extension makes this ((ext << 18) + value) * 4 / 10, in kbit/s. With ext = 4095
        // the product is 4293978720, too large for std::int32_t, although the result 429397872
        // fits, so the multiplication needs a wider type.
        EXPECT_EQ(stream.bit_rate, c.bit_rate);
        EXPECT_EQ(stream.profile, c.profile);
        EXPECT_EQ(stream.level, c.level);
        EXPECT_EQ(stream.field_duration_num, c.num);
        EXPECT_EQ(stream.field_duration_den, c.den);
        // These streams hold no picture, and the scan type comes from a picture coding extension.
        EXPECT_EQ(stream.scan_type, 0u);
    }
}

TEST(SearchMpegVideo, Mpeg1SequenceKeepsProfileLevelZeroAndRawBitRate) {
    Bytes data = SequenceHeader(352, 288, 1, 3, 2875);
    Append(data, Gop());
    Append(data, Mpeg1Picture(kI));
    StreamInfo stream;
    VideoProbeSlot slot;
    EXPECT_EQ(Search(data, stream, slot), E_FAIL);  // no picture coding extension
    ASSERT_TRUE(stream.probed);
    EXPECT_EQ(stream.width, 352);
    EXPECT_EQ(stream.height, 288);
    EXPECT_EQ(stream.profile, 0);
    EXPECT_EQ(stream.level, 0);
    // Without a sequence extension the header value is kept unscaled, so 2875 does not become
    // 1150.
    EXPECT_EQ(stream.bit_rate, 2875);
}

TEST(SearchMpegVideo, ExtensionIsFoundAcrossQuantiserMatricesWithin140Bytes) {
    // These put the extension at offsets 76, 140 and 141, the last being one byte beyond the
    // search limit.
    for (std::size_t matrix : {64u, 128u, 129u}) {
        SCOPED_TRACE(matrix);
        Bytes data = SequenceHeader(720, 576, 2, 3);
        // The filler has no zero byte, so the extension's start code is the next one after the
        // header. The header's matrix flags stay clear, so finding the extension can't depend on
        // them.
        data.insert(data.end(), matrix, 0x10);  // stands in for the matrices
        Append(data, Extension({.progressive = true}));
        StreamInfo stream;
        VideoProbeSlot slot;
        Search(data, stream, slot);
        ASSERT_TRUE(stream.probed);
        // The extension starts at 12 + matrix; beyond offset 140 it is not looked for.
        EXPECT_EQ(stream.profile, 12 + matrix <= 140 ? 4 : 0);
        EXPECT_EQ(slot.progressive_sequence, 12 + matrix <= 140);
    }
}

TEST(SearchMpegVideo, CutOffHeadersAreNotTaken) {
    const Bytes data = Sd();
    // The sizes end inside the start code's header, one byte short of the full header, right after
    // the extension's start code, and one byte short of the full extension. In the last two the
    // sequence header is complete, but it must not be taken without the rest of its extension.
    for (std::size_t size : {4u, 11u, 12u + 4u, 12u + 9u}) {
        StreamInfo stream;
        VideoProbeSlot slot;
        SearchMpegVideo(data.data(), data.data() + size, stream, slot);
        EXPECT_FALSE(stream.probed) << size;
    }
}

TEST(SearchMpegVideo, SucceedsOnlyOnAPictureExtensionOfAKnownSequence) {
    StreamInfo stream;
    VideoProbeSlot slot;
    // This picture can't be interpreted without a sequence, so the call fails, but the slot keeps
    // it: top field first and not progressive, which becomes scan type 2 once the header arrives.
    EXPECT_EQ(Search(Picture(kP), stream, slot), E_FAIL);
    EXPECT_EQ(Search(Sd(), stream, slot), E_FAIL);
    EXPECT_TRUE(stream.probed);
    EXPECT_EQ(Search(Picture(kB, {.top_field_first = false}), stream, slot), S_OK);
    // The first picture is the one that was saved: its field order is the stream's.
    EXPECT_EQ(stream.scan_type, 2u);
}

TEST(SearchMpegVideo, ScanTypeTable) {
    struct Case {
        CodingExtension ext;
        std::uint16_t scan_type;
        std::uint8_t fields;
    };
    // Scan type 1 is progressive, 2 interlaced with the top field first, 3 interlaced with the
    // bottom field first. It follows progressive_frame and the field order, while the field count
    // also depends on structure and repeat_first_field: the last row is progressive and lasts 3
    // fields.
    const Case cases[] = {
        {{.top_field_first = true, .progressive_frame = true}, 1, 2},
        {{.top_field_first = true, .progressive_frame = false}, 2, 2},
        {{.top_field_first = false, .progressive_frame = false}, 3, 2},
        {{.structure = 1, .top_field_first = false}, 3, 1},
        {{.top_field_first = false, .repeat_first_field = true, .progressive_frame = true}, 1, 3},
    };
    for (const Case& c : cases) {
        StreamInfo stream;
        VideoProbeSlot slot;
        Bytes data = Sd();
        Append(data, Gop());
        Append(data, Picture(kI, c.ext));
        EXPECT_EQ(Search(data, stream, slot), S_OK);
        EXPECT_EQ(stream.scan_type, c.scan_type);
        EXPECT_TRUE(slot.picture_fields_recorded);
        EXPECT_EQ(slot.picture_fields, c.fields);
    }
}

TEST(SearchMpegVideo, PictureBeforeSequenceHeaderIsSavedAndReadLater) {
    StreamInfo stream;
    VideoProbeSlot slot;
    // First PES: a picture of a progressive sequence (repeat_first_field, top first), and a
    // second picture that must not replace it.
    Bytes first = Picture(
        kB, {.top_field_first = true, .repeat_first_field = true, .progressive_frame = true});
    Append(first, Picture(kB, {.top_field_first = false}));
    EXPECT_EQ(Search(first, stream, slot), E_FAIL);
    EXPECT_TRUE(slot.picture_saved);
    // The two pictures make 54 bytes, enough to fill the saved copy completely.
    EXPECT_EQ(slot.saved_picture_length, VideoProbeSlot::kSavedPictureSize);
    EXPECT_FALSE(stream.probed);

    // The header makes the saved picture readable, and its six fields show that the new
    // progressive_sequence flag is recorded before the picture is evaluated; otherwise
    // repeat_first_field would give 3. The result is still E_FAIL because this payload has no
    // picture of its own.
    EXPECT_EQ(Search(Sd({.progressive = true}), stream, slot), E_FAIL);
    ASSERT_TRUE(stream.probed);
    EXPECT_TRUE(slot.progressive_sequence_recorded);
    EXPECT_TRUE(slot.progressive_sequence);
    EXPECT_EQ(stream.scan_type, 1u);
    EXPECT_EQ(slot.picture_fields, 6);
}

TEST(SearchMpegVideo, SavedPictureRules) {
    {  // The extension lies more than 20 bytes after the picture start code: nothing saved.
        Bytes data = PictureHeader(kI);
        data.insert(data.end(), 16, 0xAA);
        Append(data, PictureCodingExtension({}));
        StreamInfo stream;
        VideoProbeSlot slot;
        Search(data, stream, slot);
        EXPECT_FALSE(slot.picture_saved);
    }
    {  // A picture at the very end of the range: fewer than 45 bytes are saved.
        // Two leading bytes move the picture to offset 2, which shows that the saved length of 17
        // is counted from the start code and not from the start of the data.
        Bytes data{0x47, 0x11};
        Append(data, PictureHeader(kI));
        Append(data, PictureCodingExtension({.top_field_first = false}));
        StreamInfo stream;
        VideoProbeSlot slot;
        Search(data, stream, slot);
        ASSERT_TRUE(slot.picture_saved);
        EXPECT_EQ(slot.saved_picture_length, data.size() - 2);
        Search(Sd(), stream, slot);
        EXPECT_EQ(stream.scan_type, 3u);
    }
    {  // A saved picture is not read again once the stream is probed.
        StreamInfo stream;
        VideoProbeSlot slot;
        Search(Picture(kI, {.top_field_first = false}), stream, slot);
        Search(Sd(), stream, slot);
        Search(Sd(), stream, slot);
        EXPECT_EQ(stream.scan_type, 3u);
    }
}

TEST(SearchMpegVideo, ReadsAfdUserData) {
    struct Case {
        bool flag;
        unsigned afd;
        std::size_t cut;  // bytes removed from the end
        std::uint8_t want;
    };
    const Case cases[] = {{true, 9, 0, 9}, {true, 15, 0, 15}, {false, 9, 0, 0},
                          {true, 9, 1, 7}, {false, 9, 1, 0},  {true, 9, 2, 7}};
    for (const Case& c : cases) {
        Bytes data = AfdUserData(c.flag, c.afd);
        data.resize(data.size() - c.cut);
        StreamInfo stream;
        // A preset of 7 tells an untouched value from one that was written. A clear flag writes 0
        // even when the format byte is cut off, but a set flag without that byte, or a missing
        // flag byte, leaves the 7 in place.
        stream.afd = 7;
        VideoProbeSlot slot;
        Search(data, stream, slot);
        EXPECT_EQ(stream.afd, c.want) << c.flag << " " << c.cut;
    }
}

TEST(AnalyzeMpegVideo, FieldCountTable) {
    struct Case {
        const char* name;
        bool progressive_sequence;
        CodingExtension ext;
        std::int32_t fields;
    };
    // The structure decides first: a field picture counts 1 even when repeat_first_field is set.
    // In a progressive sequence a repeat gives 4 fields, or 6 with top_field_first. Otherwise a
    // repeat gives 3, and only together with progressive_frame; what remains is 2.
    const Case cases[] = {
        {"field_picture", false, {.structure = 1}, 1},
        {"bottom_field", true, {.structure = 2, .repeat_first_field = true}, 1},
        {"frame", false, {}, 2},
        {"progressive_frame_repeat",
         false,
         {.repeat_first_field = true, .progressive_frame = true},
         3},
        {"progressive_frame_no_repeat", false, {.progressive_frame = true}, 2},
        {"repeat_without_progressive_frame", false, {.repeat_first_field = true}, 2},
        {"progressive_sequence", true, {.progressive_frame = true}, 2},
        {"progressive_sequence_repeat_bottom",
         true,
         {.top_field_first = false, .repeat_first_field = true, .progressive_frame = true},
         4},
        {"progressive_sequence_repeat_top",
         true,
         {.top_field_first = true, .repeat_first_field = true, .progressive_frame = true},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlayState play;
        Bytes data = Sd({.progressive = c.progressive_sequence});
        Append(data, Picture(kP, c.ext));
        // With no slot, progressive_sequence can come only from the sequence extension in the same
        // data, which precedes the picture.
        const MpegVideoPesInfo info = Analyze(play, nullptr, data);
        EXPECT_EQ(info.fields, c.fields);
        EXPECT_FALSE(info.key);
        EXPECT_EQ(info.width, 720);
        EXPECT_EQ(info.height, 576);
        EXPECT_EQ(info.aspect_x, 16);
        EXPECT_EQ(info.aspect_y, 9);
        EXPECT_TRUE(play.progressive_sequence_known);
    }
}

TEST(AnalyzeMpegVideo, KeyPictureAndFieldsBeforeIt) {
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        std::int32_t fields;
        bool key;
        std::int32_t fields_before_key;
    };
    const CodingExtension field{.structure = 1};
    const Case cases[] = {
        {"i_first", {Picture(kI), Picture(kB)}, 4, true, 0},
        {"b_then_i", {Picture(kB), Picture(kI)}, 4, true, 2},
        {"b_b_then_i", {Picture(kB), Picture(kB), Picture(kI), Picture(kI)}, 8, true, 4},
        {"field_pictures",
         {Picture(kP, field), Picture(kI, field), Picture(kP, field)},
         3,
         true,
         1},
        {"no_key", {Picture(kP), Picture(kB)}, 4, false, 0},
        {"gop_after_sequence", {Sd(), Gop(), Picture(kB)}, 2, true, 0},
        {"gop_after_pictures", {Picture(kB), Sd(), Gop(), Picture(kI)}, 4, true, 2},
        {"sequence_without_gop", {Sd(), Picture(kP), Gop(), Picture(kB)}, 4, false, 0},
        {"mpeg1", {Mpeg1Picture(kB), Mpeg1Picture(kI), Mpeg1Picture(kP)}, 6, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        for (const Bytes& part : c.parts)
            Append(data, part);
        VideoPlayState play;
        const MpegVideoPesInfo info = Analyze(play, nullptr, data);
        EXPECT_EQ(info.fields, c.fields);
        EXPECT_EQ(info.key, c.key);
        EXPECT_EQ(info.fields_before_key, c.fields_before_key);
    }
}

TEST(AnalyzeMpegVideo, TakesPictureFieldsAndProgressiveSequenceFromTheSlotOnce) {
    // The slot claims three fields and a progressive sequence, both different from the defaults,
    // so each result below shows which source was used.
    VideoProbeSlot slot;
    slot.picture_fields = 3;
    slot.picture_fields_recorded = true;
    slot.progressive_sequence = true;
    slot.progressive_sequence_recorded = true;
    VideoPlayState play;
    // An MPEG-1 style picture keeps the current count, which starts as the slot's.
    EXPECT_EQ(Analyze(play, &slot, Mpeg1Picture(kB)).fields, 3);
    // A picture coding extension reads progressive_sequence from the slot.
    const Bytes repeat = Picture(
        kB, {.top_field_first = true, .repeat_first_field = true, .progressive_frame = true});
    // Top field first with a repeat gives 6 only in a progressive sequence, and here just the slot
    // says it is one.
    EXPECT_EQ(Analyze(play, &slot, repeat).fields, 6);
    // A sequence header replaces it.
    Bytes interlaced = Sd({.progressive = false});
    Append(interlaced, repeat);
    // The second result stays 3 although the slot still says progressive: what the sequence header
    // set in play outlasts the call and is not overwritten from the slot.
    EXPECT_EQ(Analyze(play, &slot, interlaced).fields, 3);
    EXPECT_EQ(Analyze(play, &slot, repeat).fields, 3);

    VideoPlayState fresh;
    // With neither slot nor header the count starts at 2 and the sequence is taken as not
    // progressive, so the same repeat picture gives 3 instead of 6.
    EXPECT_EQ(Analyze(fresh, nullptr, Mpeg1Picture(kB)).fields, 2);
    EXPECT_EQ(Analyze(fresh, nullptr, repeat).fields, 3);
}

TEST(AnalyzeMpegVideo, LeavesRecordFieldsWithoutHeadersAndReadsAfd) {
    VideoPlayState play;
    MpegVideoPesInfo info;
    // These presets must survive a payload without sequence header or user data. The test calls
    // AnalyzeMpegVideo directly because the Analyze helper would start each call with a new info.
    info.width = 123;
    info.aspect_x = 5;
    info.afd = 4;
    const Bytes picture = Picture(kP);
    AnalyzeMpegVideo(play, nullptr, picture.data(), picture.size(), info);
    EXPECT_EQ(info.width, 123);
    EXPECT_EQ(info.aspect_x, 5);
    EXPECT_EQ(info.afd, 4);

    Bytes data = AfdUserData(true, 10);
    Append(data, picture);
    AnalyzeMpegVideo(play, nullptr, data.data(), data.size(), info);
    EXPECT_EQ(info.afd, 10);
    EXPECT_EQ(info.fields, 2);

    // An empty payload still resets the field count, here from 2 to 0, so a reused record does not
    // carry over the previous count.
    AnalyzeMpegVideo(play, nullptr, nullptr, 0, info);
    EXPECT_EQ(info.fields, 0);
}

// Cuts an MPEG video elementary stream into one piece per picture, headers before a picture
// going with it, as the multiplexer packs PES packets.
std::vector<Bytes> PesPerPicture(const Bytes& es) {
    std::vector<std::size_t> cuts;
    // Holds the offset of the first sequence header since the last picture; the largest size_t
    // value means there is none.
    std::size_t pending = Bytes::size_type(-1);
    for (std::size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        // Keeping the first offset matters if the header is repeated before the picture: both
        // copies then go with that picture.
        if (es[i + 3] == 0xB3 && pending == Bytes::size_type(-1))
            pending = i;
        if (es[i + 3] == 0x00) {
            // A picture with no sequence header before it is cut at its own start code, so a GOP
            // header standing alone ahead of it stays in the previous piece.
            cuts.push_back(pending != Bytes::size_type(-1) ? pending : i);
            pending = Bytes::size_type(-1);
        }
    }
    return testing::CutAt(es, cuts);
}

TEST(MpegVideoFixture, ProbesAndAnalysesTheSdStream) {
    const Bytes es = testing::ReadFixture("mpeg2_sd_4x3_video.m2v");
    // ReadFixture returns an empty vector when the file can't be opened, so this stops the test
    // before the checks below fail for that reason.
    ASSERT_GT(es.size(), 10000u);

    StreamInfo stream;
    VideoProbeSlot slot;
    EXPECT_EQ(Search(es, stream, slot), S_OK);
    EXPECT_TRUE(stream.probed);
    EXPECT_EQ(stream.width, 720);
    EXPECT_EQ(stream.height, 576);
    EXPECT_EQ(stream.aspect_x, 4);
    EXPECT_EQ(stream.aspect_y, 3);
    EXPECT_EQ(stream.field_duration_num, 200000);
    EXPECT_EQ(stream.field_duration_den, 1);
    EXPECT_EQ(stream.profile, 4);     // Main
    EXPECT_EQ(stream.level, 8);       // Main
    EXPECT_EQ(stream.scan_type, 2u);  // interlaced, top field first
    EXPECT_FALSE(slot.progressive_sequence);
    EXPECT_EQ(slot.picture_fields, 2);

    const std::vector<Bytes> pes = PesPerPicture(es);
    // One piece per picture; the assertion also protects the later use of pes[0].
    ASSERT_EQ(pes.size(), 14u);
    VideoPlayState play;
    int keys = 0;
    std::int32_t fields = 0;
    for (std::size_t i = 0; i < pes.size(); ++i) {
        const MpegVideoPesInfo info = Analyze(play, &slot, pes[i]);
        fields += info.fields;
        EXPECT_EQ(info.fields, 2) << i;
        if (info.key) {
            ++keys;
            EXPECT_EQ(info.fields_before_key, 0);
            // Analyze starts with a new info, so a width here means that each key piece carries
            // its own sequence header.
            EXPECT_EQ(info.width, 720);
            EXPECT_EQ(info.aspect_x, 4);
        }
    }
    // Repeating the first piece after the whole stream shows that being key depends on the piece,
    // not on the state in play. This call is left out of the sums checked next.
    EXPECT_TRUE(Analyze(play, &slot, pes[0]).key);
    EXPECT_EQ(keys, 2);  // one I picture per GOP of 12
    // 14 pictures of two fields each.
    EXPECT_EQ(fields, 28);
}

}  // namespace
}  // namespace velvica::demux
