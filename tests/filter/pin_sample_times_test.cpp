// The samples the output pins deliver from real streams, as kestrane-probe --extract
// --samples lists them: time stamps that keep increasing across a 33-bit PTS wrap, the first
// sample marked as a discontinuity, audio stop times equal to start times.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/filter/filter_harness.h"
#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"

namespace velvica::testing {
namespace {

struct Sample {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    bool sync = false;
    bool discontinuity = false;
    std::int64_t size = 0;
};

// The sample lines of one extraction of `pid` from the fixture `name`.
std::vector<Sample> ExtractSamples(const std::string& name, const std::string& pid) {
    ScratchFolder folder;
    const test::ProgramResult run = test::RunProgram(
        test::ProgramPath("kestrane-probe"),
        {"--extract", pid, folder / "stream.es", "--samples", test::FixturePath(name)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("frames"), std::string::npos) << "the summary goes to stderr";
    std::vector<Sample> samples;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        samples.push_back(
            {j.at("start"), j.at("stop"), j.at("sync"), j.at("discontinuity"), j.at("size")});
    }
    return samples;
}

TEST(PinSampleTimesTest, VideoTimesStepOneFrameAcrossThePtsWrap) {
    // 25 frames/s: 400000 units per frame. Pictures arrive in decode order (B-pictures after
    // the picture they refer to), so the times are checked in presentation order.
    const std::vector<Sample> samples = ExtractSamples("h264_pts_wrap.ts", "256");
    ASSERT_GE(samples.size(), 70u);
    EXPECT_TRUE(samples.front().discontinuity);
    EXPECT_EQ(samples.front().start, 0);
    EXPECT_TRUE(std::none_of(samples.begin() + 1, samples.end(),
                             [](const Sample& s) { return s.discontinuity; }));
    std::vector<std::int64_t> starts;
    for (const Sample& s : samples)
        starts.push_back(s.start);
    std::sort(starts.begin(), starts.end());
    // The last picture in presentation order is a B-picture of the final PES packet, which
    // the file does not end: every step but the last is one frame.
    for (std::size_t i = 1; i + 1 < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 400000)
            << "between sorted samples " << i - 1 << " and " << i;
    // The wrap is 1.32 s in: the times run on well past it.
    EXPECT_GT(starts.back(), 28000000);
}

TEST(PinSampleTimesTest, AudioTimesIncreaseAcrossThePtsWrapWithStopEqualToStart) {
    const std::vector<Sample> samples = ExtractSamples("h264_pts_wrap.ts", "257");
    ASSERT_GE(samples.size(), 5u);
    EXPECT_TRUE(samples.front().discontinuity);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].stop, samples[i].start);
        EXPECT_FALSE(samples[i].sync);
        EXPECT_GT(samples[i].size, 0);
        if (i > 0) {
            EXPECT_GT(samples[i].start, samples[i - 1].start) << "sample " << i;
            EXPECT_LT(samples[i].start - samples[i - 1].start, 10000000) << "sample " << i;
        }
    }
}

TEST(PinSampleTimesTest, KeyPicturesAreSyncPoints) {
    // h264_small.ts has IDR pictures at 0 and 25; the first sample is marked as a break
    // rather than a sync point, the second IDR as a sync point.
    const std::vector<Sample> samples = ExtractSamples("h264_small.ts", "0x100");
    ASSERT_GT(samples.size(), 26u);
    const auto syncs =
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.sync; });
    EXPECT_EQ(syncs, 1);
}

}  // namespace
}  // namespace velvica::testing
