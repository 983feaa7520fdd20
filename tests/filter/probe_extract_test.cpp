// kestrane-probe --extract on the file source: the elementary stream it writes decodes with
// ffmpeg, without an error, to every picture of the source from its first key picture on,
// except the last, whose PES packet the file does not end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/filter/filter_harness.h"
#include "tests/filter/reference_pes.h"
#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"

namespace velvica::testing {
namespace {

constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

// Pictures ffprobe decodes from the first video stream of `path` (read as `format` when
// given).
long CountPictures(const std::string& path, const std::string& format = "") {
    // With -v error the tools print only errors, so warnings and banners stay out of the captured
    // output.
    std::vector<std::string> args = {"-v", "error"};
    if (!format.empty())
        args.insert(args.end(), {"-f", format});
    // -count_frames makes ffprobe decode the stream and fill nb_read_frames; csv=p=0 leaves out
    // the section name, so the line holds little more than the number.
    args.insert(args.end(), {"-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", path});
    const test::ProgramResult run = test::RunProgram(kFfprobe, args);
    // The first line (the stream may also be listed under its program).
    std::string digits = run.out.substr(0, run.out.find('\n'));
    // Drops whatever is not a digit, such as a trailing separator, so that std::stol gets a plain
    // number. An answer like "N/A" becomes empty and takes the -1 path below.
    std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
    // -1 means the count failed. It cannot pass for a result, since the tests compare this value
    // with an expected count of zero or more.
    return run.exit_code == 0 && !digits.empty() ? std::stol(digits) : -1;
}

struct ExtractCase {
    const char* name;
    const char* fixture;
    // Passed to --extract as text, so a case may write it in hexadecimal or decimal: "256" names
    // the same PID as "0x100".
    const char* pid;
    const char* format;  // ffmpeg's name of the elementary-stream format
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ExtractCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeExtractTest : public ::testing::TestWithParam<ExtractCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without the tools
    // reports the cases as skipped, not failed.
    void SetUp() override {
        if (!std::filesystem::exists(kFfprobe) || !std::filesystem::exists(kFfmpeg))
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
    }
};

TEST_P(ProbeExtractTest, VideoDecodesToEveryPictureButTheLast) {
    const ExtractCase& c = GetParam();
    const std::string source = test::FixturePath(c.fixture);
    ScratchFolder folder;
    const std::string out = folder / "stream.es";
    const test::ProgramResult extract =
        test::RunProgram(test::ProgramPath("kestrane-probe"), {"--extract", c.pid, out, source});
    // Fatal, because the checks below read the file that this run writes; the program's error
    // output goes into the failure message.
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_NE(extract.out.find("frames"), std::string::npos);

    const long sourcePictures = CountPictures(source);
    // Rules out a failed count (-1) and a source of a single picture, for which the expected count
    // below would be zero and show nothing.
    ASSERT_GT(sourcePictures, 1);
    // A bare elementary stream has no container to identify it, so the format is named instead of
    // being left to detection. A source of 50 pictures must give 49 here.
    EXPECT_EQ(CountPictures(out, c.format), sourcePictures - 1);
    // Decodes to the null output, which discards the pictures. ffmpeg can report damaged data and
    // still exit with 0, so the empty error output is checked as well as the exit code.
    const test::ProgramResult decode =
        test::RunProgram(kFfmpeg, {"-v", "error", "-f", c.format, "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProbeExtractTest,
    ::testing::Values(ExtractCase{"H264Small", "h264_small.ts", "0x100", "h264"},
                      ExtractCase{"H264Interlaced", "h264_sd_interlaced_ac3.ts", "256", "h264"},
                      ExtractCase{"H264Cropped", "h264_cropped.ts", "0x100", "h264"},
                      ExtractCase{"Mpeg2", "mpeg2_sd_4x3.ts", "0x100", "mpegvideo"},
                      ExtractCase{"Mpeg2Wide", "mpeg2_sd_16x9_ac3.ts", "0x100", "mpegvideo"},
                      ExtractCase{"Mpeg1", "mpeg1_sif.ts", "0x100", "mpegvideo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeExtractFromCutStreamTest, StartsAtTheFirstKeyPicture) {
    if (!std::filesystem::exists(kFfprobe))
        GTEST_SKIP() << "needs ffprobe";
    const std::vector<std::uint8_t> original = ReadBytes(test::FixturePath("h264_small.ts"));
    const std::vector<ReferencePes> video = ReassemblePes(original, 0x100);
    // Keeps index 5 below in range and leaves pictures to extract after the cut.
    ASSERT_GT(video.size(), 30u);
    // Cuts just behind the transport packet that starts the sixth PES packet, so the file opens
    // without that packet's header. With first_packet 40 the cut is at 41 * 188 = 7708, still on a
    // packet boundary.
    const std::size_t cut = (video[5].first_packet + 1) * 188u;
    ScratchFolder folder;
    WriteBytes(folder / "cut.ts",
               std::vector<std::uint8_t>(original.begin() + static_cast<std::ptrdiff_t>(cut),
                                         original.end()));
    const auto key = std::find_if(video.begin() + 1, video.end(),
                                  [](const ReferencePes& pes) { return HasIdrSlice(pes.payload); });
    ASSERT_NE(key, video.end());
    // Takes one PES packet as one picture. With 50 PES packets and the key picture at index 20
    // this is 30, and the check at the end expects 29, as the last packet stays open.
    const long fromKey = static_cast<long>(video.end() - key);

    const std::string out = folder / "video.h264";
    const test::ProgramResult extract = test::RunProgram(
        test::ProgramPath("kestrane-probe"), {"--extract", "0x100", out, folder / "cut.ts"});
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_EQ(CountPictures(out, "h264"), fromKey - 1);
}

TEST(ProbeExtractAudioTest, AudioDecodes) {
    if (!std::filesystem::exists(kFfmpeg))
        GTEST_SKIP() << "needs ffmpeg";
    ScratchFolder folder;
    const std::string out = folder / "audio.mp2";
    const test::ProgramResult extract =
        test::RunProgram(test::ProgramPath("kestrane-probe"),
                         {"--extract", "0x101", out, test::FixturePath("mpeg2_sd_4x3.ts")});
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    // A lower bound on the size, so that a nearly empty file cannot pass merely because decoding
    // it raises no error.
    EXPECT_GT(std::filesystem::file_size(out), 10000u);
    // ffmpeg's mp3 demuxer reads the other MPEG audio layers too, so it also takes this Layer II
    // stream.
    const test::ProgramResult decode =
        test::RunProgram(kFfmpeg, {"-v", "error", "-f", "mp3", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");
}

struct ProbeErrorCase {
    const char* name;
    // An argument starting with "@FIX/" names a fixture; the test body turns it into a full path.
    std::vector<std::string> args;
    int exit_code;
    // Needs to be only a part of the error output, so the wording around it may change.
    const char* message;
};

void PrintTo(const ProbeErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeFilterErrorsTest : public ::testing::TestWithParam<ProbeErrorCase> {};

TEST_P(ProbeFilterErrorsTest, FailsClearly) {
    const ProbeErrorCase& c = GetParam();
    std::vector<std::string> args;
    // substr(5) removes the five characters of "@FIX/", so "@FIX/h264_small.ts" becomes the
    // fixture path of h264_small.ts. Other arguments pass unchanged, including paths that must not
    // exist.
    for (const std::string& arg : c.args)
        args.push_back(arg.starts_with("@FIX/") ? test::FixturePath(arg.substr(5)) : arg);
    const test::ProgramResult run = test::RunProgram(test::ProgramPath("kestrane-probe"), args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A failing run must keep its standard output empty; the message belongs on the error output.
    EXPECT_EQ(run.out, "");
}

// The exit code tells the kinds of failure apart: 2 for a malformed argument, 1 for an output that
// cannot be written, 3 for a missing input and 8 for an absent stream. 0x1234 is a valid PID, 4660
// in decimal, while 0x2000 is one above the largest 13-bit PID, 0x1FFF. Port 70000 exceeds 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeFilterErrorsTest,
    ::testing::Values(
        ProbeErrorCase{"NoSuchPid",
                       {"--extract", "0x1234", "/dev/null", "@FIX/h264_small.ts"},
                       8,
                       "no video, audio or DVB subtitle stream with PID 4660"},
        ProbeErrorCase{
            "NotAPid", {"--extract", "0x2000", "/dev/null", "@FIX/h264_small.ts"}, 2, "not a PID"},
        ProbeErrorCase{"OutputNotWritable",
                       {"--extract", "0x100", "/nonexistent/dir/x", "@FIX/h264_small.ts"},
                       1,
                       "cannot write"},
        ProbeErrorCase{"BadAddress", {"udp://@239.1.2:1234"}, 2, "not an IPv4 address"},
        ProbeErrorCase{"BadPort", {"udp://@239.1.2.3:70000"}, 2, "not a port"},
        ProbeErrorCase{
            "BadNic", {"--nic", "eth0", "udp://@239.1.2.3:1234"}, 2, "--nic: not an IPv4 address"},
        ProbeErrorCase{"MissingFileToExtract",
                       {"--extract", "256", "/dev/null", "/no/such.ts"},
                       3,
                       "no such file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica::testing
