// kestrane-probe on bad command lines and on files it cannot scan: a clear message on
// standard error, nothing on standard output, and a distinct exit status for each case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"

namespace velvica::test {
namespace {

struct ErrorCase {
    const char* name;
    // "@TMP" stands for the test's scratch folder, "@FIX" for tests/fixtures.
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // part of what standard error says
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Scratch files: an empty file, a text file, a transport stream cut mid-packet. Each case
// gets a folder of its own: ctest runs the cases as parallel processes, and one case
// rewriting a file another is probing would change what the probe reads.
std::string MakeScratch(const std::string& case_name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "kestrane_probe_errors" / case_name;
    fs::create_directories(dir);
    std::ofstream(dir / "empty.ts", std::ios::binary | std::ios::trunc);
    std::ofstream(dir / "text.ts", std::ios::binary | std::ios::trunc)
        << "#EXTM3U\n#EXTINF:-1,Channel\nudp://@239.0.0.1:1234\n";
    // Shorter than one chunk and not a whole number of packets: the first-chunk test fails.
    std::ifstream ts(FixturePath("h264_small.ts"), std::ios::binary);
    std::string head(1000, '\0');
    ts.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir / "cut.ts", std::ios::binary | std::ios::trunc) << head;
    return dir.string();
}

class ProbeErrorsTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProbeErrorsTest, FailsClearly) {
    const ErrorCase& c = GetParam();
    std::string scratch = MakeScratch(c.name);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        if (arg.starts_with("@TMP")) {
            args.push_back(scratch + arg.substr(4));
        } else if (arg.starts_with("@FIX/")) {
            args.push_back(FixturePath(arg.substr(5)));
        } else {
            args.push_back(arg);
        }
    }
    ProgramResult run = RunProgram(ProgramPath("kestrane-probe"), args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeErrorsTest,
    ::testing::Values(ErrorCase{"NoFile", {"--json"}, 2, "SOURCE is required"},
                      ErrorCase{
                          "UnknownOption", {"--frobnicate", "@TMP/empty.ts"}, 2, "--frobnicate"},
                      ErrorCase{"Missing", {"--json", "@TMP/no_such.ts"}, 3, "no such file"},
                      ErrorCase{"Directory", {"@TMP"}, 4, "is a directory"},
                      ErrorCase{"Empty", {"--json", "@TMP/empty.ts"}, 5, "not a transport stream"},
                      ErrorCase{"Text", {"--json", "@TMP/text.ts"}, 5, "not a transport stream"},
                      ErrorCase{"CutShortOfAPacket", {"@TMP/cut.ts"}, 5, "not a transport stream"},
                      ErrorCase{"Picture",
                                {"--json", "@FIX/png_swatch_16x16.png"},
                                5,
                                "png_swatch_16x16.png: not a transport stream"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica::test
