// kestrane-probe --json on every fixture stream agrees with what ffprobe reports for it, as
// recorded in tests/fixtures/expected/ by scripts/make-probe-expectations: PIDs, stream types,
// languages, picture sizes, aspect ratios, MPEG field durations and scan types, audio channels
// and sample rates, and service names. The recorded values are already in the demultiplexer's terms
// (LATM sample rates doubled, AC-3 channels without LFE, H.264 sample aspect); the script
// documents each translation.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"

namespace velvica::test {
namespace {

using nlohmann::json;

// Every transport stream in tests/fixtures/, by name without ".ts".
const std::vector<std::string> kFixtures = {
    "mpeg2_sd_4x3",           "mpeg2_sd_16x9_ac3", "mpeg1_sif",    "h264_small",
    "h264_sd_interlaced_ac3", "h264_cropped",      "two_programs", "dvbsub_depths",
    "h264_small_dvbsub",      "h264_pts_wrap",
};

// Parsing runs with exceptions switched off, so malformed text or a file that did not open comes
// back as a discarded value. The EXPECT records a missing file but lets the function go on, so the
// caller must check is_discarded() before using the result.
json LoadJson(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot open " << path;
    return json::parse(file, nullptr, false);
}

// The checks here are EXPECT because gtest's ASSERT macros need a function returning void. A
// failed run therefore still returns a value, possibly a discarded one. Callers assert is_object()
// on it, which stops the test before at() could throw on something that is not an object.
json RunProbeJson(const std::string& fixture) {
    ProgramResult run =
        RunProgram(ProgramPath("kestrane-probe"), {"--json", FixturePath(fixture + ".ts")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON:\n" << run.out;
    return parsed;
}

// The element of `array` whose `key` equals `value`, or null.
const json* FindBy(const json& array, const char* key, const json& value) {
    // The result points into `array`, so the array has to outlive it; the tests keep the parsed
    // document in a local variable for that reason. The first match wins, and an element without
    // `key` makes at() throw.
    for (const json& element : array) {
        if (element.at(key) == value) {
            return &element;
        }
    }
    return nullptr;
}

// Brings a ratio to lowest terms so that equal shapes written differently compare equal: 720:540
// has the divisor 180 and becomes 4:3. For 0:0 the divisor is 0, and the pair is returned as it is
// instead of dividing by zero.
std::pair<long long, long long> Reduced(long long x, long long y) {
    long long g = std::gcd(x, y);
    return g == 0 ? std::pair{x, y} : std::pair{x / g, y / g};
}

// Compares one stream with its recorded counterpart. The expectation decides what is checked: a
// key it leaves out is skipped, whatever the probe printed for it.
void ExpectStream(const json& got, const json& want) {
    for (const char* key : {"stream_type", "declared_type", "selectable", "probed", "language",
                            "width", "height", "scan_type", "channels", "sample_rate"}) {
        if (want.contains(key)) {
            // at() throws when the probe's output lacks a key the expectation has, so a missing
            // key fails the test as surely as a wrong value.
            EXPECT_EQ(got.at(key), want.at(key)) << key;
        }
    }
    // The two aspect numbers belong together: once aspect_x is recorded, aspect_y must be too, or
    // at() throws.
    if (want.contains("aspect_x")) {
        EXPECT_EQ(Reduced(got.at("aspect_x"), got.at("aspect_y")),
                  Reduced(want.at("aspect_x"), want.at("aspect_y")))
            << "aspect " << got.at("aspect_x") << ":" << got.at("aspect_y");
    }
    if (want.contains("field_duration_num")) {
        long long num = got.at("field_duration_num");
        long long den = got.at("field_duration_den");
        long long want_num = want.at("field_duration_num");
        long long want_den = want.at("field_duration_den");
        // A zero denominator has to be ruled out first: with 0/0 both products below would be 0
        // and any wanted duration would seem to match. The ASSERT leaves just this function, so
        // the test goes on with the next stream.
        ASSERT_NE(den, 0);
        // Cross-multiplying compares the fractions exactly, without rounding or reducing. For
        // example 1/50 equals 1800/90000 because 1 * 90000 and 1800 * 50 are both 90000.
        EXPECT_EQ(num * want_den, want_num * den)
            << "field duration " << num << "/" << den << ", want " << want_num << "/" << want_den;
    }
}

class ProbeExpectationsTest : public ::testing::TestWithParam<std::string> {};

// Walks the recorded programs, their streams and then the services, looking each up in the probe's
// output by number, PID or service id. The order in which the probe lists them therefore does not
// matter.
TEST_P(ProbeExpectationsTest, AgreesWithFfprobe) {
    const std::string& fixture = GetParam();
    json want = LoadJson(FixturePath("expected/" + fixture + ".json"));
    ASSERT_FALSE(want.is_discarded());
    json got = RunProbeJson(fixture);
    ASSERT_TRUE(got.is_object());

    // The loop visits the wanted programs, so an extra one in the output would go unnoticed
    // without this size check. The streams and services below are guarded in the same way.
    ASSERT_EQ(got.at("programs").size(), want.at("programs").size());
    for (const json& want_program : want.at("programs")) {
        const json& number = want_program.at("program_number");
        // The trace adds the program number to each failure reported inside this iteration,
        // including those from ExpectStream, whose own messages do not say which stream they
        // concern.
        SCOPED_TRACE("program " + number.dump());
        const json* program = FindBy(got.at("programs"), "program_number", number);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->at("pmt_pid"), want_program.at("pmt_pid"));
        ASSERT_EQ(program->at("streams").size(), want_program.at("streams").size());
        for (const json& want_stream : want_program.at("streams")) {
            SCOPED_TRACE("PID " + want_stream.at("pid").dump() + " " +
                         want_stream.at("codec").get<std::string>());
            const json* stream = FindBy(program->at("streams"), "pid", want_stream.at("pid"));
            // FindBy returns null for a PID the probe did not list; stopping here keeps the
            // dereference below valid.
            ASSERT_NE(stream, nullptr);
            ExpectStream(*stream, want_stream);
        }
    }

    ASSERT_EQ(got.at("services").size(), want.at("services").size());
    for (const json& want_service : want.at("services")) {
        const json* service =
            FindBy(got.at("services"), "service_id", want_service.at("service_id"));
        // No trace is set in this loop, so the wanted service is printed with the failure.
        ASSERT_NE(service, nullptr) << want_service.dump();
        EXPECT_EQ(service->at("service_name"), want_service.at("service_name"));
        EXPECT_EQ(service->at("provider_name"), want_service.at("provider_name"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeExpectationsTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // The fixture name becomes the test name, which gtest limits to
                             // letters, digits and underscores. A stream file with a hyphen in its
                             // name would need a translation here.
                             return info.param;
                         });

// A fixture added without an expectation (or the other way round) must not go unchecked.
TEST(ProbeExpectationsCoverage, EveryFixtureStreamHasAnExpectation) {
    namespace fs = std::filesystem;
    std::set<std::string> streams;
    std::set<std::string> expectations;
    // directory_iterator does not descend into subfolders, so the expected/ folder inside this one
    // is skipped as an entry without the .ts extension.
    for (const fs::directory_entry& entry : fs::directory_iterator(FixturePath(""))) {
        if (entry.path().extension() == ".ts") {
            streams.insert(entry.path().stem().string());
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(FixturePath("expected"))) {
        if (entry.path().extension() == ".json") {
            expectations.insert(entry.path().stem().string());
        }
    }
    // Both folders are compared with kFixtures, the list that drives the parameterized test. A
    // stream with its expectation in place but missing from the list would otherwise never be run.
    std::set<std::string> listed(kFixtures.begin(), kFixtures.end());
    EXPECT_EQ(streams, listed);
    EXPECT_EQ(expectations, listed);
}

// The JSON carries exactly the documented keys, so that scripts reading it can rely on them.
TEST(ProbeJsonFormat, HasTheDocumentedKeys) {
    // Collects the key names into a sorted set, so the comparisons below ignore the order in which
    // the keys were printed.
    auto keys = [](const json& object) {
        std::set<std::string> names;
        for (const auto& item : object.items()) {
            names.insert(item.key());
        }
        return names;
    };
    json got = RunProbeJson("mpeg2_sd_4x3");
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(keys(got), (std::set<std::string>{"programs", "services"}));
    // Indexing a const json array past its end is undefined, so each list is asserted to be
    // non-empty before its element 0 is taken.
    ASSERT_FALSE(got.at("programs").empty());
    const json& program = got.at("programs")[0];
    EXPECT_EQ(keys(program), (std::set<std::string>{"program_number", "pmt_pid", "streams"}));
    ASSERT_FALSE(program.at("streams").empty());
    // Set equality fails for an added key as well as for a missing one, so a change to the output
    // format has to be made here too. The one stream examined is expected to carry picture, audio
    // and subtitle keys together, whatever its own type.
    EXPECT_EQ(keys(program.at("streams")[0]), (std::set<std::string>{"pid",
                                                                     "stream_type",
                                                                     "declared_type",
                                                                     "selectable",
                                                                     "probed",
                                                                     "language",
                                                                     "width",
                                                                     "height",
                                                                     "aspect_x",
                                                                     "aspect_y",
                                                                     "afd",
                                                                     "field_duration_num",
                                                                     "field_duration_den",
                                                                     "profile",
                                                                     "level",
                                                                     "bit_rate",
                                                                     "scan_type",
                                                                     "channels",
                                                                     "layer",
                                                                     "version",
                                                                     "sample_rate",
                                                                     "audio_bit_rate",
                                                                     "subtitling",
                                                                     "teletext"}));
    ASSERT_FALSE(got.at("services").empty());
    EXPECT_EQ(keys(got.at("services")[0]),
              (std::set<std::string>{"service_id", "provider_name", "service_name"}));
}

}  // namespace
}  // namespace velvica::test
