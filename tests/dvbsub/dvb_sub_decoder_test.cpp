// The segment decoder: return values, the page walk, page and region compositions with their
// clearing rules, region fills, CLUT definitions and their size rules, slot replacement,
// object placement with field handling and default CLUTs, and ClearBitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filter/dvbsub/dvb_sub_decoder.h"
#include "tests/demux/allocation_counter.h"
#include "tests/dvbsub/segment_builder.h"

namespace velvica::dvbsub {
namespace {

using namespace testing;
namespace enc = dvbsub_encoder;

// The grey level (CLUT entry of GreyClut) at display (x, y); -1 when transparent.
int Grey(const CDvbSubDecoder& decoder, int x, int y) {
    // Pixel takes picture coordinates, so the left margin is added here. The grey CLUTs give entry
    // i the level i, which lets red stand for the entry number. Entry 0 has Y 0 and is therefore
    // transparent, so it reads as -1 and not 0.
    const Colour colour = decoder.Pixel(kDisplayLeft + x, y);
    return Alpha(colour) == 0 ? -1 : Red(colour);
}

bool PictureIsTransparent(const CDvbSubDecoder& decoder) {
    const std::uint8_t* bytes = decoder.Picture();
    // This asks for zero in each byte, colour as well as alpha, so a pixel with alpha 0 and some
    // colour left would fail.
    return std::all_of(bytes, bytes + kPictureBytes, [](std::uint8_t b) { return b == 0; });
}

struct Decoded {
    int result;
    std::uint8_t time_out;
};

// Runs one payload through the decoder with the tests' page ids unless others are given, and
// checks the picture pointer on the way. That check holds for each result code, so the decoder
// must set the pointer even when it refuses the payload.
Decoded Decode(CDvbSubDecoder& decoder, const Bytes& payload, std::uint16_t page = kPage,
               std::uint16_t ancillary = kAncillary) {
    const std::uint8_t* picture = nullptr;
    // A value that no test expects, so a time-out the decoder left unset shows up.
    std::uint8_t time_out = 0xEE;
    const int result =
        decoder.DecodeSegments(payload.data(), payload.size(), page, ancillary, picture, time_out);
    EXPECT_EQ(picture, decoder.Picture());
    return {result, time_out};
}

// A 4-bit region 1 of 8 x 4 at display (10, 20) with object 5 drawn in grey entries 1..4 on
// its four lines, through CLUT 3.
Bytes DrawnSet() {
    return Payload({Page(4, {{1, 10, 20}}), Region(RegionWithObject(1, 8, 4, 2, 3, 5)),
                    Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                    Object(PixelObject(5, Lines(4, {{1, 1}, {3, 3}}), Lines(4, {{2, 2}, {4, 4}}))),
                    End()});
}

// The expected result is 0 when an end of display set segment on the page or the ancillary page is
// reached, 1 when the walk stops before one, and 2 when the payload does not begin with 0x20 0x00.
struct ResultCase {
    const char* name;
    Bytes payload;
    int expected;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubDecodeResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DvbSubDecodeResultTest, Returns) {
    CDvbSubDecoder decoder;
    EXPECT_EQ(Decode(decoder, GetParam().payload).result, GetParam().expected);
}

// A segment header takes six bytes: sync byte, type, two for the page id and two for the length.
// HeaderCutOff has three of them, and SegmentReachingPastTheEnd gives a length of 2 with one byte
// left; both end the walk with 1. Segments of other pages or unhandled types are stepped over by
// their length, so the end segment behind them is still found.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubDecodeResultTest,
    ::testing::Values(
        ResultCase{"Empty", {}, 2}, ResultCase{"OneByte", {0x20}, 2},
        ResultCase{"WrongDataIdentifier", {0x21, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00}, 2},
        ResultCase{"WrongStreamId", {0x20, 0x01, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00}, 2},
        ResultCase{"NoSegment", {0x20, 0x00}, 1}, ResultCase{"NoSyncByte", {0x20, 0x00, 0xFF}, 1},
        ResultCase{"EndOfDisplaySet", Payload({End()}), 0},
        ResultCase{"EndOnTheAncillaryPage", Payload({End(kAncillary)}), 0},
        ResultCase{"EndOnAnotherPageIsSkipped", Payload({End(7)}), 1},
        ResultCase{"OtherPagesAreWalkedOver", Payload({Page(3, {{1, 0, 0}}), End(9), End()}), 0},
        ResultCase{"TwoDisplaySetsWithoutEnd",
                   Payload({Page(3, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 4, 2, 1, 1)),
                            Page(3, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 4, 2, 1, 1))}),
                   1},
        ResultCase{"StuffingAndDisplayDefinitionSkipped",
                   Payload({{0x14, {0x00, 0x02, 0xCF, 0x02, 0x3F}}, {0xFF, {1, 2, 3}}, End()}), 0},
        ResultCase{"HeaderCutOff", {0x20, 0x00, 0x0F, 0x80, 0x00}, 1},
        ResultCase{"SegmentReachingPastTheEnd",
                   {0x20, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvbSubDecoderTest, StartsTransparentAndClear) {
    CDvbSubDecoder decoder;
    EXPECT_TRUE(decoder.IsBitmapClear());
    EXPECT_TRUE(PictureIsTransparent(decoder));
}

TEST(DvbSubDecoderTest, GivesTheLastPageTimeOut) {
    CDvbSubDecoder decoder;
    EXPECT_EQ(Decode(decoder, Payload({Page(7, {}), End()})).time_out, 7);
    // A payload without a page composition reports the last one decoded.
    EXPECT_EQ(Decode(decoder, Payload({End()})).time_out, 7);
    // The walk stops at the end segment, so the page composition behind it is not read and 3 is
    // reported, not 9.
    EXPECT_EQ(Decode(decoder, Payload({Page(3, {}), End(), Page(9, {})})).time_out, 3);
}

TEST(DvbSubDecoderTest, DrawsObjectsWithTheirFieldsAtTheDisplayOffset) {
    CDvbSubDecoder decoder;
    EXPECT_EQ(Decode(decoder, DrawnSet()).result, 0);
    EXPECT_FALSE(decoder.IsBitmapClear());
    EXPECT_EQ(Grey(decoder, 10, 20), 1);
    EXPECT_EQ(Grey(decoder, 11, 21), 2);
    EXPECT_EQ(Grey(decoder, 10, 22), 3);
    EXPECT_EQ(Grey(decoder, 11, 23), 4);
    EXPECT_EQ(Grey(decoder, 12, 20), -1);
    EXPECT_EQ(Grey(decoder, 10, 24), -1);
    // Display column 10 is picture column 34.
    EXPECT_EQ(Red(decoder.Pixel(34, 20)), 1);
    EXPECT_EQ(Alpha(decoder.Pixel(33, 20)), 0);
}

// The columns are literal numbers here. Grey adds kDisplayLeft itself, so a test through it would
// still pass if that constant changed.
TEST(DvbSubDecoderTest, AnObjectAtDisplayColumnZeroLandsAtPictureColumn24) {
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                             Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                             Object(PixelObject(5, Lines(4, {{9}}))), End()}));
    EXPECT_EQ(Red(decoder.Pixel(24, 0)), 9);
    EXPECT_EQ(Alpha(decoder.Pixel(23, 0)), 0);
}

TEST(DvbSubDecoderTest, AnEmptyBottomFieldRepeatsTheTopField) {
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 4, 2, 3, 5)),
                             Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                             Object(PixelObject(5, Lines(4, {{6, 6}, {7, 7}}))), End()}));
    EXPECT_EQ(Grey(decoder, 0, 0), 6);
    EXPECT_EQ(Grey(decoder, 0, 1), 6);
    EXPECT_EQ(Grey(decoder, 1, 2), 7);
    EXPECT_EQ(Grey(decoder, 1, 3), 7);
}

TEST(DvbSubDecoderTest, TwoBitCodesThroughA256EntryClutUseTheMapTable) {
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, 3, 3, 5)),
                             Clut(GreyClut(3, 0, 255, enc::kClutFlag8Bit)),
                             Object(PixelObject(5, Lines(2, {{0, 1, 2, 3}}))), End()}));
    EXPECT_EQ(Grey(decoder, 0, 0), -1);  // entry 0x00 is transparent (Y 0)
    // Codes 1, 2 and 3 are widened to entries 0x77, 0x88 and 0xFF, and the grey level equals the
    // entry number, so the expected values are the widened codes themselves.
    EXPECT_EQ(Grey(decoder, 1, 0), 0x77);
    EXPECT_EQ(Grey(decoder, 2, 0), 0x88);
    EXPECT_EQ(Grey(decoder, 3, 0), 0xFF);
}

struct DefaultClutCase {
    const char* name;
    std::uint8_t depth;
    int code_bits;
    std::uint8_t code;
    Colour expected;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const DefaultClutCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubDefaultClutUseTest : public ::testing::TestWithParam<DefaultClutCase> {};

// CLUT 9 is not defined in the payload, so the region's depth picks the default table. The last
// case shows that it is the depth and not the width of the codes: its codes are 8-bit, but depth 5
// has no default CLUT and the pixel stays transparent.
TEST_P(DvbSubDefaultClutUseTest, AnUndefinedClutFallsBackByDepth) {
    const DefaultClutCase& c = GetParam();
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, c.depth, 9, 5)),
                             Object(PixelObject(5, Lines(c.code_bits, {{c.code}}))), End()}));
    EXPECT_EQ(decoder.Pixel(kDisplayLeft, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubDefaultClutUseTest,
    ::testing::Values(
        DefaultClutCase{"TwoBit", enc::kRegionDepth2Bit, 2, 3, MakeColour(128, 128, 128, 255)},
        DefaultClutCase{"FourBit", enc::kRegionDepth4Bit, 4, 4, MakeColour(0, 0, 255, 255)},
        DefaultClutCase{"EightBit", enc::kRegionDepth8Bit, 8, 0x88, MakeColour(0, 0, 0, 255)},
        DefaultClutCase{"OtherDepthDrawsNothing", 5, 8, 0x88, kTransparent}),
    [](const auto& info) { return std::string(info.param.name); });

// No CLUT is defined in these payloads. An object drawn by mistake would go through the default
// 4-bit CLUT, whose entry 5 is opaque, and so would be seen. IsBitmapClear must stay true as well,
// since an ignored object does not count as drawing.
TEST(DvbSubDecoderTest, ObjectsAreIgnoredWithoutRegionPagePlacementOrPixelCoding) {
    const Bytes object = Lines(4, {{5, 5}});
    enc::ObjectData string_coded = PixelObject(5, object);
    string_coded.coding_method = 1;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"object in no region",
         Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, 2, 3, 6)),
                  Object(PixelObject(5, object)), End()})},
        {"region not on the page",
         Payload({Page(1, {{2, 0, 0}}), Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                  Object(PixelObject(5, object)), End()})},
        {"not pixel-coded",
         Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                  Object(string_coded), End()})},
    };
    for (const auto& [name, payload] : cases) {
        CDvbSubDecoder decoder;
        EXPECT_EQ(Decode(decoder, payload).result, 0) << name;
        EXPECT_TRUE(PictureIsTransparent(decoder)) << name;
        EXPECT_TRUE(decoder.IsBitmapClear()) << name;
    }
}

TEST(DvbSubDecoderTest, AnObjectIsDrawnAtEachOfItsPlacements) {
    enc::RegionComposition region = RegionWithObject(1, 40, 4, 2, 3, 5);
    region.objects.push_back({5, 0, 20, 2, 0, 0});
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 100, 50}}), Region(region),
                             Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                             Object(PixelObject(5, Lines(4, {{8}}))), End()}));
    EXPECT_EQ(Grey(decoder, 100, 50), 8);
    EXPECT_EQ(Grey(decoder, 120, 52), 8);
    EXPECT_EQ(Grey(decoder, 120, 50), -1);
}

// Both regions are on the page and both list object 5. The object is drawn in region 2 at (300,
// 100) and not in region 1, so one object is not spread over several regions.
TEST(DvbSubDecoderTest, TheLastRegionSlotListingTheObjectIsUsed) {
    CDvbSubDecoder decoder;
    Decode(decoder,
           Payload({Page(1, {{1, 0, 0}, {2, 300, 100}}), Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                    Region(RegionWithObject(2, 4, 2, 2, 3, 5)),
                    Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                    Object(PixelObject(5, Lines(4, {{11}}))), End()}));
    EXPECT_EQ(Grey(decoder, 0, 0), -1);
    EXPECT_EQ(Grey(decoder, 300, 100), 11);
}

TEST(DvbSubDecoderTest, FieldBlocksAreReadOnlyInsideTheirSegment) {
    // top_field_data_block_length claims 4000 bytes; the segment holds one line.
    Bytes data = enc::ObjectDataData(PixelObject(5, Lines(4, {{12, 12}})));
    // The object id takes bytes 0 and 1 and the flags byte 2, so the top field's length is in
    // bytes 3 and 4, high byte first: 0x0FA0 is 4000.
    data[3] = 0x0F;
    data[4] = 0xA0;
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}),
                             Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                             Clut(GreyClut(3, 0, 15, enc::kClutFlag4Bit)),
                             {enc::kObjectDataSegment, data},
                             End()}));
    // A length that is too large is cut at the end of the segment and does not make the object
    // invalid, so the one line that is there is still drawn.
    EXPECT_EQ(Grey(decoder, 1, 0), 12);
}

TEST(DvbSubDecoderTest, APageCompositionWithoutRegionsClearsADrawnPicture) {
    CDvbSubDecoder decoder;
    Decode(decoder, DrawnSet());
    // With regions, a page composition leaves what was drawn.
    Decode(decoder, Payload({Page(2, {{1, 10, 20}}), End()}));
    EXPECT_EQ(Grey(decoder, 10, 20), 1);
    // An empty region list makes the difference: the payload before it had the same time-out of 2
    // but listed region 1, and the drawing stayed.
    Decode(decoder, Payload({Page(2, {}), End()}));
    EXPECT_TRUE(PictureIsTransparent(decoder));
    EXPECT_TRUE(decoder.IsBitmapClear());
}

TEST(DvbSubDecoderTest, ARegionCompositionWithoutObjectsClearsADrawnPicture) {
    CDvbSubDecoder decoder;
    Decode(decoder, DrawnSet());
    // The tests pass 0xFFFF as the object id to ask for a region without objects. Region 4 is not
    // on the page and is not the region that was drawn, so the clearing does not depend on which
    // region the composition defines.
    Decode(decoder, Payload({Region(RegionWithObject(4, 8, 4, 2, 3, 0xFFFF)), End()}));
    EXPECT_TRUE(PictureIsTransparent(decoder));
    EXPECT_TRUE(decoder.IsBitmapClear());
}

TEST(DvbSubDecoderTest, APayloadThatIsNotSubtitleDataChangesNothing) {
    CDvbSubDecoder decoder;
    Decode(decoder, DrawnSet());
    std::vector<std::uint8_t> before(decoder.Picture(), decoder.Picture() + kPictureBytes);
    Bytes clear = Payload({Page(2, {}), End()});
    // With its first byte intact this payload would clear the picture and set the time-out to 2.
    // The unchanged bytes and the time-out of 4 show that it was refused before a segment was
    // read.
    clear[0] = 0x21;
    EXPECT_EQ(Decode(decoder, clear).result, 2);
    EXPECT_EQ(std::memcmp(before.data(), decoder.Picture(), kPictureBytes), 0);
    EXPECT_EQ(decoder.Page().page_time_out, 4);
}

// The depth picks which of the region's three fill codes is used, and for the narrower depths the
// level of compatibility decides whether there is a fill at all.
struct FillCase {
    const char* name;
    std::uint8_t depth;
    std::uint8_t compatibility;
    int expected;  // grey entry, -1 nothing filled
};

// Parameterised tests are listed by the case's name.
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubRegionFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(DvbSubRegionFillTest, FillsByDepth) {
    const FillCase& c = GetParam();
    enc::RegionComposition region = RegionWithObject(1, 6, 3, c.depth, 3, 0xFFFF);
    region.level_of_compatibility = c.compatibility;
    region.fill = true;
    region.pixel_code_8bit = 0x90;
    region.pixel_code_4bit = 0x9;
    region.pixel_code_2bit = 0x2;
    CDvbSubDecoder decoder;
    // The CLUT must exist when the region composition comes.
    Decode(decoder, Payload({Clut(GreyClut(3, 0, 255, enc::kClutFlag8Bit)), Page(1, {{1, 30, 40}}),
                             Region(region), End()}));
    EXPECT_EQ(Grey(decoder, 30, 40), c.expected);
    EXPECT_EQ(Grey(decoder, 35, 42), c.expected);
    EXPECT_EQ(Grey(decoder, 36, 42), -1);
    EXPECT_EQ(Grey(decoder, 35, 43), -1);
}

// Depth 3 fills at both levels tried, depth 2 at levels 1 and 2 but not 3, and depth 1 at level 1
// but not 2. The fill code is widened like a pixel code for the 256-entry CLUT: 4-bit 0x9 reads
// entry 0x99 and 2-bit 0x2 reads entry 0x88.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubRegionFillTest,
    ::testing::Values(FillCase{"EightBit", 3, 3, 0x90}, FillCase{"EightBitAnyLevel", 3, 1, 0x90},
                      FillCase{"FourBitLevel2", 2, 2, 0x99}, FillCase{"FourBitLevel1", 2, 1, 0x99},
                      FillCase{"FourBitLevel3", 2, 3, -1}, FillCase{"TwoBitLevel1", 1, 1, 0x88},
                      FillCase{"TwoBitLevel2", 1, 2, -1}, FillCase{"OtherDepth", 4, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvbSubDecoderTest, RegionFillsNeedTheClutAndAreCutAtTheEdges) {
    enc::RegionComposition region = RegionWithObject(1, 100, 30, 3, 3, 0xFFFF);
    region.fill = true;
    region.pixel_code_8bit = 0x40;
    CDvbSubDecoder decoder;
    // Unlike an object, a fill does not fall back to a default CLUT: while CLUT 3 is undefined the
    // region stays empty.
    Decode(decoder, Payload({Page(1, {{1, 700, 560}}), Region(region), End()}));
    EXPECT_TRUE(PictureIsTransparent(decoder));  // no CLUT 3 yet

    Decode(decoder,
           Payload({Clut(GreyClut(3, 0, 255, enc::kClutFlag8Bit)), Region(region), End()}));
    EXPECT_EQ(Red(decoder.Pixel(kPictureWidth - 1, kPictureHeight - 1)), 0x40);
    EXPECT_EQ(Red(decoder.Pixel(kDisplayLeft + 700, 560)), 0x40);
    EXPECT_EQ(Alpha(decoder.Pixel(kDisplayLeft + 699, 560)), 0);
}

TEST(DvbSubDecoderTest, ClearBitmapClearsOnlyWhatWasDrawnSinceTheLastClear) {
    CDvbSubDecoder decoder;
    Decode(decoder, DrawnSet());
    decoder.ClearBitmap();
    EXPECT_TRUE(PictureIsTransparent(decoder));
    EXPECT_TRUE(decoder.IsBitmapClear());

    // A region fill does not count as drawing, so a second ClearBitmap leaves the picture
    // alone: it is touched only once.
    enc::RegionComposition region = RegionWithObject(1, 8, 4, 2, 3, 0xFFFF);
    region.fill = true;
    region.pixel_code_4bit = 5;
    // Neither a page nor a CLUT comes with this payload. The placement at (10, 20) and CLUT 3 are
    // still held from DrawnSet, so ClearBitmap empties the picture but keeps the decoder's
    // definitions.
    Decode(decoder, Payload({Region(region), End()}));
    EXPECT_EQ(Grey(decoder, 10, 20), 5);
    decoder.ClearBitmap();
    EXPECT_EQ(Grey(decoder, 10, 20), 5);
}

TEST(DvbSubDecoderTest, TheSeventeenthRegionReplacesTheFirstSlot) {
    CDvbSubDecoder decoder;
    // New ids take the 16 slots in order, so id 1 is in slot 0 and id 7 in slot 6. Each payload is
    // decoded by itself, so the slots also have to last from one call to the next.
    for (int id = 1; id <= 16; ++id)
        Decode(decoder,
               Payload({Region(RegionWithObject(static_cast<std::uint8_t>(id), 4, 4, 2, 3, 1)),
                        End()}));
    // An id already held is redefined in place.
    Decode(decoder, Payload({Region(RegionWithObject(7, 9, 9, 2, 3, 1)), End()}));
    EXPECT_EQ(decoder.FindRegion(7), &decoder.Regions()[6]);
    EXPECT_EQ(decoder.FindRegion(7)->region_width, 9);

    Decode(decoder, Payload({Region(RegionWithObject(17, 4, 4, 2, 3, 1)), End()}));
    EXPECT_EQ(decoder.FindRegion(1), nullptr);
    EXPECT_EQ(decoder.FindRegion(17), &decoder.Regions()[0]);
    // Replacement moves on by one slot each time: 17 took slot 0 from region 1, and 18 takes slot
    // 1. Redefining region 7 in between did not use up a turn.
    Decode(decoder, Payload({Region(RegionWithObject(18, 4, 4, 2, 3, 1)), End()}));
    EXPECT_EQ(decoder.FindRegion(18), &decoder.Regions()[1]);
}

TEST(DvbSubDecoderTest, TheSeventeenthClutReplacesTheFirstSlotKeepingItsEntries) {
    CDvbSubDecoder decoder;
    for (int id = 0; id < 16; ++id)
        Decode(decoder,
               Payload({Clut(GreyClut(static_cast<std::uint8_t>(id), 0, 15, enc::kClutFlag4Bit)),
                        End()}));
    // Ids 0 to 15 have filled the slots, so 40 takes slot 0 from CLUT 0. It defines entry 2 alone,
    // and the entries it does not mention keep the old CLUT's colours.
    Decode(decoder, Payload({Clut(GreyClut(40, 2, 2, enc::kClutFlag4Bit)), End()}));
    const SubClut& slot = decoder.Cluts()[0];
    EXPECT_EQ(slot.clut_id, 40);
    EXPECT_EQ(slot.size, 16);
    EXPECT_EQ(slot.entries[9], MakeColour(9, 9, 9, 255));  // left from CLUT 0
}

TEST(DvbSubDecoderTest, ClutEntriesInFullAndReducedRange) {
    enc::ClutDefinition clut;
    clut.clut_id = 1;
    // The third field selects full range. In reduced range Y keeps its top 6 bits, Cr and Cb their
    // top 4 and T its top 2, with zeros below. So Y 0xEB, which is 235, becomes 0xE8 or 232, and T
    // 0xC0 stays 192 and gives alpha 255 - 192 = 63.
    clut.entries = {
        {1, enc::kClutFlag4Bit, true, 235, 128, 128, 0},
        {2, enc::kClutFlag4Bit, false, 0xEB, 0x80, 0x80, 0x00},  // Y 232 after widening
        {3, enc::kClutFlag4Bit, false, 0x00, 0x80, 0x80, 0x00},  // Y 0: transparent
        {4, enc::kClutFlag4Bit, false, 0x80, 0xF0, 0x50, 0xC0},  // T 192
        {5, enc::kClutFlag4Bit, true, 82, 240, 90, 0},
    };
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Clut(clut), End()}));
    const SubClut& slot = decoder.Cluts()[0];
    EXPECT_EQ(slot.entries[1], MakeColour(235, 235, 235, 255));
    EXPECT_EQ(slot.entries[2], MakeColour(232, 232, 232, 255));
    EXPECT_EQ(slot.entries[3], kTransparent);
    EXPECT_EQ(slot.entries[4], ColourFromYCrCbT(128, 0xF0, 0x50, 0xC0));
    EXPECT_EQ(Alpha(slot.entries[4]), 63);
    EXPECT_EQ(slot.entries[5], MakeColour(239, 15, 14, 255));
}

struct SizeCase {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> entries;  // entry id, flags
    std::uint16_t size;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubClutSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Each entry here has the same colour in full range, so the ids and flags are what can change the
// size.
TEST_P(DvbSubClutSizeTest, FollowsTheEntriesAndFlags) {
    enc::ClutDefinition clut;
    clut.clut_id = 1;
    for (const auto& [id, flags] : GetParam().entries)
        clut.entries.push_back({static_cast<std::uint8_t>(id), flags, true, 100, 128, 128, 0});
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Clut(clut), End()}));
    EXPECT_EQ(decoder.Cluts()[0].size, GetParam().size);
}

// The size grows to the highest entry id plus one. If that is not 4, 16 or 256, the flag of the
// largest depth sets it. Id 200 with the 8-bit flag makes 201 and then 256, while id 9 with the
// 2-bit flag makes 10 and then falls to 4. Id 15 makes exactly 16, so its 2-bit flag changes
// nothing, and id 5 without a flag stays at 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubClutSizeTest,
    ::testing::Values(SizeCase{"TwoBitEntries", {{0, 0x80}, {1, 0x80}, {3, 0x80}}, 4},
                      SizeCase{"FourBitEntries", {{0, 0x40}, {15, 0x40}}, 16},
                      SizeCase{"EightBitEntries", {{0, 0x20}, {200, 0x20}}, 256},
                      SizeCase{"ExactSizeKept", {{15, 0x80}}, 16},
                      SizeCase{"HighestFlagWins", {{5, 0xE0}}, 256},
                      SizeCase{"PastFourWithTwoBitFlag", {{3, 0x80}, {9, 0x80}}, 4},
                      SizeCase{"NoFlagLeavesOddSize", {{5, 0x00}}, 6},
                      SizeCase{"GrowsButNeverShrinks", {{200, 0x20}, {1, 0x80}}, 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvbSubDecoderTest, AnOddSizedClutDrawsTransparentBlack) {
    enc::ClutDefinition clut = GreyClut(3, 1, 5, 0x00);  // no flags: size 6
    CDvbSubDecoder decoder;
    Decode(decoder, Payload({Page(1, {{1, 0, 0}}), Region(RegionWithObject(1, 4, 2, 2, 3, 5)),
                             Clut(clut), Object(PixelObject(5, Lines(4, {{3}}))), End()}));
    EXPECT_EQ(decoder.Pixel(kDisplayLeft, 0), kTransparent);
    // The object was drawn even though its colour came out transparent, so the bitmap no longer
    // counts as clear. The flag follows the drawing and not the pixel values.
    EXPECT_FALSE(decoder.IsBitmapClear());
}

TEST(DvbSubDecoderTest, ShortSegmentsAreIgnored) {
    CDvbSubDecoder decoder;
    Decode(decoder, DrawnSet());
    // Each too short for its fixed fields; none may clear or redefine anything.
    Decode(decoder, Payload({{enc::kPageCompositionSegment, {1}},
                             {enc::kRegionCompositionSegment, {1, 0, 0, 4, 0, 4, 0x48, 3, 0}},
                             {enc::kClutDefinitionSegment, {3}},
                             {enc::kObjectDataSegment, {0, 5, 0, 0, 9, 0}},
                             End()}));
    // If the short segments were read, the page would have time-out 1 and no regions, which would
    // clear the picture, and region 1 would be 4 wide. The values from DrawnSet must all still be
    // there.
    EXPECT_EQ(Grey(decoder, 10, 20), 1);
    EXPECT_EQ(decoder.FindRegion(1)->region_width, 8);
    EXPECT_EQ(decoder.Page().page_time_out, 4);
}

TEST(DvbSubDecoderTest, DecodingAllocatesNothing) {
    // The payloads are built before the counter starts, because building them allocates.
    const Bytes set = DrawnSet();
    const Bytes clear = Payload({Page(2, {}), End()});
    CDvbSubDecoder decoder;
    demux::testing::ScopedAllocationCounter counter;
    // Several rounds cover both the first use of the slots and their redefinition, with a clear by
    // page composition and a call of ClearBitmap in each. The Decode helper runs inside the
    // counted scope, so its own check must not allocate when it passes.
    for (int i = 0; i < 3; ++i) {
        Decode(decoder, set);
        Decode(decoder, clear);
        decoder.ClearBitmap();
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace velvica::dvbsub
