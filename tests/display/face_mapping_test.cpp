// The faces the display asks for map to installed families that look the part.
#include <gtest/gtest.h>

#include <string>

#include "player/display/face_mapping.h"

namespace velvica::player::display {
namespace {

// The lower-case "tahoma" checks that case does not matter, and "Comic Sans MS" that an unlisted
// face falls back to Arial. Impact shares its first family with Tahoma and differs by alwaysBold.
TEST(DisplayFaceMapping, NamesFamiliesForEachFace) {
    EXPECT_EQ(MapFace("Arial").families[0], "Liberation Sans");
    EXPECT_EQ(MapFace("tahoma").families[0], "DejaVu Sans Condensed");
    EXPECT_EQ(MapFace("Verdana").families[0], "DejaVu Sans");
    EXPECT_EQ(MapFace("Impact").families[0], "DejaVu Sans Condensed");
    EXPECT_TRUE(MapFace("Impact").alwaysBold);
    EXPECT_EQ(MapFace("Comic Sans MS").face, "Arial");
    EXPECT_TRUE(IsBoldWeight(700));
    EXPECT_TRUE(IsBoldWeight(900));
    EXPECT_FALSE(IsBoldWeight(500));
}

struct FaceCase {
    const char* face;
    int weight;
    bool italic;
    const char* family;
    // Only the end of the path is compared, because the font folder depends on the system.
    const char* fileEnd;
};

// GoogleTest finds this by argument-dependent lookup and shows the text for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const FaceCase& c, std::ostream* out) {
    *out << c.face << " " << c.weight << (c.italic ? " italic" : "");
}

class InstalledFaces : public ::testing::TestWithParam<FaceCase> {};

bool EndsWith(const std::string& text, const std::string& end) {
    // The size check comes first: without it the unsigned subtraction would wrap and compare would
    // throw std::out_of_range.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_P(InstalledFaces, ResolveToTheMappedFile) {
    const FaceCase& c = GetParam();
    const std::optional<ResolvedFace> face = ResolveFace(c.face, c.weight, c.italic);
    ASSERT_TRUE(face) << "no font at all; scripts/setup installs the font packages";
    EXPECT_EQ(face->family, c.family)
        << c.face << " fell back to " << face->file
        << "; scripts/setup installs fonts-liberation2 and fonts-dejavu-extra";
    EXPECT_TRUE(EndsWith(face->file, c.fileEnd)) << face->file;
    // The mapped files already have the wanted weight and slant, so nothing may be emboldened or
    // slanted on top.
    EXPECT_FALSE(face->synthesizeBold);
    EXPECT_FALSE(face->synthesizeItalic);
}

// Weight 500 is not bold, yet Impact expects the bold file because its face is always bold;
// Verdana at 500 gets the regular one.
INSTANTIATE_TEST_SUITE_P(
    FontTable, InstalledFaces,
    ::testing::Values(
        FaceCase{"Impact", 500, false, "DejaVu Sans Condensed", "DejaVuSansCondensed-Bold.ttf"},
        FaceCase{"Tahoma", 700, false, "DejaVu Sans Condensed", "DejaVuSansCondensed-Bold.ttf"},
        FaceCase{"Arial", 900, false, "Liberation Sans", "LiberationSans-Bold.ttf"},
        FaceCase{"Verdana", 700, false, "DejaVu Sans", "DejaVuSans-Bold.ttf"},
        FaceCase{"Verdana", 500, false, "DejaVu Sans", "DejaVuSans.ttf"},
        FaceCase{"Arial", 700, false, "Liberation Sans", "LiberationSans-Bold.ttf"},
        FaceCase{"Arial", 700, true, "Liberation Sans", "LiberationSans-BoldItalic.ttf"}));

TEST(DisplayFaceMapping, UnknownFamiliesAreNotAccepted) {
    // A named lookup must come back empty rather than offer a substitute; only the search for any
    // sans face may settle for what is installed.
    EXPECT_FALSE(FindFontFace(FontQuery{"No Such Family Anywhere", false, false}));
    EXPECT_TRUE(FindAnySansFace(false, false));
}

}  // namespace
}  // namespace velvica::player::display
