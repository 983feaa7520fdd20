// kestrane-probe --subtitles and velvica-dvbsub-encode run as programs: the checked-in
// subtitle streams, made by the encoder, decode to the pictures the encoder drew, and bad
// command lines or inputs fail clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"
#include "tools/dvbsub_encoder/rgba_png.h"

namespace velvica::test {
namespace {

namespace fs = std::filesystem;

// The folder is wiped before use, so that pictures of an earlier run cannot be counted as output
// of this one. Names must differ between cases, since a case that reuses a name deletes the
// other's files.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / "dvbsub_programs" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Directory iteration has no defined order; collecting into a sorted set lets two folders be
// compared directly.
std::set<std::string> PngNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".png")
            names.insert(entry.path().filename().string());
    }
    return names;
}

// Counts newline characters, so a last line without one is not counted. The caller's exact total
// therefore also demands that the output ends in a newline.
std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// pid_args go between the output folder and the input file. Left empty, they leave the choice of
// stream to the program, and the header text shows which one it took.
struct StreamCase {
    const char* name;
    const char* fixture;
    std::vector<std::string> pid_args;
    const char* expected;  // folder in tests/fixtures/expected/dvbsub
    const char* header;    // part of the first output line
};

// Parameterised tests are listed by the case's name.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubProbeStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Runs the probe on one stream, then compares in three steps: the set of file names, the pixels of
// each picture, and the text printed about them.
TEST_P(DvbSubProbeStreamTest, DecodesToTheEncodersPictures) {
    const StreamCase& c = GetParam();
    const fs::path out = Scratch(c.name);
    std::vector<std::string> args = {"--subtitles", out.string()};
    args.insert(args.end(), c.pid_args.begin(), c.pid_args.end());
    args.push_back(FixturePath(c.fixture));
    const ProgramResult run = RunProgram(ProgramPath("kestrane-probe"), args);
    // Without a successful run there is nothing to compare, so the test stops here and shows what
    // the program wrote to its error output.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const fs::path expected = FixturePath(std::string("expected/dvbsub/") + c.expected);
    const std::set<std::string> names = PngNames(expected);
    ASSERT_EQ(names.size(), 6u);  // three cues, each shown and removed
    // Comparing whole sets finds surplus pictures as well as absent ones; the loop below walks the
    // expected names and would not notice a surplus one.
    EXPECT_EQ(PngNames(out), names);
    EXPECT_NE(run.out.find(c.header), std::string::npos) << run.out;
    // One header line and one line for each picture: 1 + 6 = 7.
    EXPECT_EQ(CountLines(run.out), 1 + names.size()) << run.out;

    int with_text = 0;
    for (const std::string& name : names) {
        png::RgbaPicture want, got;
        std::string error;
        // A picture that cannot be read ends the test, since comparing its pixels would only add a
        // misleading second failure.
        ASSERT_TRUE(png::ReadRgbaPng(expected / name, want, error)) << error;
        ASSERT_TRUE(png::ReadRgbaPng(out / name, got, error)) << error;
        // The size is checked apart from the pixels, because the byte comparison below cannot tell
        // two shapes with the same number of pixels apart.
        EXPECT_EQ(got.width, 768);
        EXPECT_EQ(got.height, 576);
        // The comparison sits inside EXPECT_TRUE so that a mismatch reports the picture's name
        // instead of listing pixel bytes.
        EXPECT_TRUE(got.rgba == want.rgba) << name;
        // any_of gives a bool that adds 0 or 1, so this counts the pictures with at least one byte
        // that is not zero. The picture of a removed cue is zero throughout.
        with_text += std::any_of(got.rgba.begin(), got.rgba.end(), [](auto b) { return b != 0; });
        // The output line names the picture; a shown page lists its region.
        EXPECT_NE(run.out.find("-> " + name), std::string::npos) << name;
    }
    // Three of the six pictures show text and the other three are blank. A decoder that never
    // cleared the page would reach a higher count.
    EXPECT_EQ(with_text, 3);
    // These two look for one occurrence anywhere in the output: a shown page has a region and a
    // removed page has none.
    EXPECT_NE(run.out.find("1 region: region 1 at"), std::string::npos);
    EXPECT_NE(run.out.find("no regions"), std::string::npos);
}

// The --pid values are decimal while the folders are named in hexadecimal: 257 is 0x101 and 258 is
// 0x102. FirstStream passes no PID and must get 256. The lambda at the end makes the case's name
// part of the test's name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DvbSubProbeStreamTest,
                         ::testing::Values(StreamCase{"FirstStream",
                                                      "dvbsub_depths.ts",
                                                      {},
                                                      "dvbsub_depths_0x100",
                                                      "PID 256 (0x100), language \"eng\""},
                                           StreamCase{"FourBit",
                                                      "dvbsub_depths.ts",
                                                      {"--pid", "257"},
                                                      "dvbsub_depths_0x101",
                                                      "composition page 2"},
                                           StreamCase{"EightBit",
                                                      "dvbsub_depths.ts",
                                                      {"--pid", "258"},
                                                      "dvbsub_depths_0x102",
                                                      "language \"fra\""},
                                           StreamCase{"AddedToAChannel",
                                                      "h264_small_dvbsub.ts",
                                                      {},
                                                      "h264_small_dvbsub_0x102",
                                                      "PID 258 (0x102), language \"deu\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A case passes when the exit code is equal and message occurs somewhere in the error output, so
// message need only hold the telling part.
struct ErrorCase {
    const char* name;
    const char* program;
    // "@OUT" stands for a scratch folder, "@FIX/" for tests/fixtures/.
    std::vector<std::string> args;
    int exit_code;
    const char* message;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubProgramErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Prepares the same two bad files for each case, whether it uses them or not, then replaces the
// placeholders in the arguments and runs the program.
TEST_P(DvbSubProgramErrorTest, FailsClearly) {
    const ErrorCase& c = GetParam();
    const fs::path out = Scratch(c.name);
    std::ofstream(out / "bad.srt") << "1\n00:00:02,000 --> 00:00:01,000\nbackwards\n";
    // A plain file where a folder is needed: one case names it as the picture folder, another as
    // the parent of the output file. Both must fail to write.
    std::ofstream(out / "file") << "not a folder";
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        // The two prefixes are cut differently. "@OUT" loses four characters and keeps its slash,
        // so "@OUT/out.ts" becomes the scratch folder plus "/out.ts". "@FIX/" loses five, because
        // FixturePath is given a name without a leading slash.
        if (arg.starts_with("@OUT"))
            args.push_back(out.string() + arg.substr(4));
        else if (arg.starts_with("@FIX/"))
            args.push_back(FixturePath(arg.substr(5)));
        else
            args.push_back(arg);
    }
    const ProgramResult run = RunProgram(ProgramPath(c.program), args);
    // The error output is attached to the code check, as a wrong code mostly means that the
    // program failed for another reason.
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// The exit codes group the failures: 1 for output that cannot be written, 2 for a bad command
// line, 3 for an absent input file, 4 for input that is refused, 5 for more colours than the depth
// holds and 6 for no fitting subtitle stream. In EncodeTooManyColours two bits tell 2 x 2 = 4
// colours apart, fewer than the 16 asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubProgramErrorTest,
    ::testing::Values(
        ErrorCase{"ProbeNoSubtitleStream",
                  "kestrane-probe",
                  {"--subtitles", "@OUT/pictures", "@FIX/h264_small.ts"},
                  6,
                  "no DVB subtitle stream"},
        ErrorCase{"ProbePidNotSubtitles",
                  "kestrane-probe",
                  {"--subtitles", "@OUT/pictures", "--pid", "256", "@FIX/h264_small_dvbsub.ts"},
                  6,
                  "PID 256 is not a DVB subtitle stream"},
        ErrorCase{"ProbePidWithoutSubtitles",
                  "kestrane-probe",
                  {"--pid", "256", "@FIX/dvbsub_depths.ts"},
                  2,
                  "--pid"},
        ErrorCase{"ProbeSubtitlesWithJson",
                  "kestrane-probe",
                  {"--json", "--subtitles", "@OUT/pictures", "@FIX/dvbsub_depths.ts"},
                  2,
                  "--json"},
        ErrorCase{"ProbeCannotWritePictures",
                  "kestrane-probe",
                  {"--subtitles", "@OUT/file", "@FIX/dvbsub_depths.ts"},
                  1,
                  "file"},
        ErrorCase{"EncodeNoSrt",
                  "velvica-dvbsub-encode",
                  {"@OUT/none.srt", "@OUT/out.ts"},
                  3,
                  "no such file"},
        ErrorCase{"EncodeBadSrt",
                  "velvica-dvbsub-encode",
                  {"@OUT/bad.srt", "@OUT/out.ts"},
                  4,
                  "line 2: the cue ends before it starts"},
        ErrorCase{"EncodeIntoNotTs",
                  "velvica-dvbsub-encode",
                  {"--into", "@FIX/subtitles.srt", "@FIX/subtitles.srt", "@OUT/out.ts"},
                  4,
                  "not a transport stream"},
        ErrorCase{
            "EncodePidInUse",
            "velvica-dvbsub-encode",
            {"--into", "@FIX/h264_small.ts", "--pid", "256", "@FIX/subtitles.srt", "@OUT/out.ts"},
            4,
            "PID 256 is already in use"},
        ErrorCase{"EncodeBadDepth",
                  "velvica-dvbsub-encode",
                  {"--depth", "3", "@FIX/subtitles.srt", "@OUT/out.ts"},
                  2,
                  "--depth"},
        ErrorCase{"EncodeTooManyColours",
                  "velvica-dvbsub-encode",
                  {"--depth", "2", "--colours", "16", "@FIX/subtitles.srt", "@OUT/out.ts"},
                  5,
                  "16 colours need"},
        ErrorCase{"EncodeBadColour",
                  "velvica-dvbsub-encode",
                  {"--text-colour", "yellow", "@FIX/subtitles.srt", "@OUT/out.ts"},
                  2,
                  "RRGGBB"},
        ErrorCase{"EncodeCannotWrite",
                  "velvica-dvbsub-encode",
                  {"@FIX/subtitles.srt", "@OUT/file/out.ts"},
                  1,
                  "cannot be written"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica::test
