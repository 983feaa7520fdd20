// soak_pause: a channel of the real `velvica` paused for minutes while its stream keeps
// arriving, watching resident memory, threads and open descriptors. While the graph is paused
// the source filter goes on receiving and demultiplexing and holds the stream in memory (up
// to its bound, 1 GiB), so memory should grow with the stream's rate and nothing else.
//
// Inside a private network namespace that it creates (only loopback, multicast through
// 127.0.0.1, TTL 0), ffmpeg sends the stream file in a loop to two groups, the player's two
// channels; the player runs under an Xvfb of its own (bench/soak_player.h). Two runs:
//
//   1. Channel 1 plays for 20 s (the last sample then is the baseline); Space pauses it for
//      --minutes, sampled every --sample-seconds; the picture must stand still. Space again:
//      the picture must move again (playback goes on from where it stopped), sampled for a
//      minute; then Down changes the channel, and 5 s and 30 s after the new channel's first
//      picture the memory should be back near the baseline.
//   2. A new player: 20 s of playing, paused for --minutes as before, then Down while paused,
//      and the same samples after the new channel's first picture; then the window is closed
//      and the player must end by itself.
//   In both, after the 30 s sample, the player is made to call malloc_trim(0) through gdb
//   (when /usr/bin/gdb is there) and sampled once more.
//
// The growth while paused is the least-squares slope of the samples, in MiB per minute, next
// to the stream's own rate (--stream-mbit, which bench/soak-pause measures). The last line
// reads
//   soak: pause M min at R Mbit/s (S MiB/min): growth G1 / G2 MiB/min; threads ...;
//   descriptors ...; resumed: moving|still; after the change: +X1 / +X2 MiB over the baseline
//   (after malloc_trim +T1 / +T2 MiB)
// The figures after malloc_trim tell memory still in use from free memory the allocator kept.
//
//   soak_pause --program-folder DIR --stream FILE --stream-mbit R [--minutes M]
//              [--sample-seconds S]

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/soak_player.h"
#include "bench/soak_sample.h"
#include "tests/player_e2e/looping_sender.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/screen_checks.h"
#include "tests/player_e2e/x_client.h"
#include "tests/support/network_namespace.h"

using velvica::bench::LoadAverage;

namespace velvica::bench {
namespace {

using namespace velvica::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The share of the window that must change between two shots 1 s apart for a moving picture
// (the end-to-end test's figure); a still one changes by less.
constexpr double kMovingShare = 0.005;
constexpr auto kWarmUp = seconds(20);

struct Options {
    std::string programFolder;
    std::string stream;
    double streamMbit = 0.0;
    double minutes = 10.0;
    double sampleSeconds = 30.0;
};

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{"soak_pause: velvica's memory, threads and descriptors while a channel is paused"};
    app.add_option("--program-folder", options.programFolder, "the player's program folder")
        ->required();
    app.add_option("--stream", options.stream, "the stream file both channels send")->required();
    app.add_option("--stream-mbit", options.streamMbit, "the stream's rate in Mbit/s")
        ->required()
        ->check(CLI::PositiveNumber);
    app.add_option("--minutes", options.minutes, "minutes paused in each run")
        ->check(CLI::PositiveNumber);
    app.add_option("--sample-seconds", options.sampleSeconds, "seconds between samples")
        ->check(CLI::PositiveNumber);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : 2;
        return false;
    }
    return true;
}

double Mib(std::int64_t kb) {
    return static_cast<double>(kb) / 1024.0;
}

void Print(const char* label, const ProcessSample& sample) {
    std::printf("%-34s %7.2f min  RSS %8.1f MiB  threads %3d  descriptors %3d\n", label, sample.at,
                Mib(sample.residentKb), sample.threads, sample.descriptors);
    std::fflush(stdout);
}

// The largest share of the window that changed between two shots 1 s apart, over `pairs`
// pairs; -1 when no shot could be taken.
double LargestChange(SoakPlayer& player, int pairs) {
    double largest = -1.0;
    std::optional<Screenshot> previous = player.Capture();
    for (int i = 0; i < pairs && previous; ++i) {
        std::this_thread::sleep_for(seconds(1));
        std::optional<Screenshot> current = player.Capture();
        if (!current)
            break;
        largest = std::max(largest, ChangedShare(*previous, *current, Area{}));
        previous = std::move(current);
    }
    return largest;
}

struct RunResult {
    bool ok = false;
    std::string problem;
    ProcessSample baseline;
    SampleSeries paused{"min"};
    double stillShare = -1.0;    // while paused
    double resumedShare = -1.0;  // after Space again (run 1 only)
    ProcessSample afterChange5;
    ProcessSample afterChange30;
    // After asking the player's allocator to hand its free memory back (malloc_trim through
    // gdb, when gdb is there): what is still in use, apart from what the allocator keeps.
    ProcessSample afterTrim;
    std::string exit;  // how the player ended
};

// Samples `player` every `interval` for `span`, from `origin`, into `series` (and prints).
void SampleFor(SoakPlayer& player, Clock::time_point origin, Clock::duration span,
               std::chrono::duration<double> interval, const char* label, SampleSeries& series) {
    auto next = origin;
    while (Clock::now() - origin <= span && player.Running()) {
        std::this_thread::sleep_until(next);
        const ProcessSample sample = SampleProcess(
            player.Pid(), std::chrono::duration<double>(Clock::now() - origin).count() / 60.0);
        series.Add(sample);
        Print(label, sample);
        next += std::chrono::duration_cast<Clock::duration>(interval);
    }
}

RunResult RunOnce(const Options& options, const std::string& display, XClient& x,
                  const std::vector<PlayerChannel>& channels, bool resume) {
    RunResult result;
    SoakPlayer player(options.programFolder, display, x, channels);
    if (!player.Start()) {
        result.problem = player.Problem();
        return result;
    }
    std::this_thread::sleep_for(kWarmUp);
    result.baseline = SampleProcess(player.Pid(), 0.0);
    Print("playing, before the pause", result.baseline);

    if (!player.Press("space")) {
        result.problem = "the window went away";
        return result;
    }
    const auto paused = Clock::now();
    std::this_thread::sleep_for(seconds(2));
    result.stillShare = LargestChange(player, 3);
    std::printf("paused: largest change between shots 1 s apart %.4f (%s)\n", result.stillShare,
                result.stillShare >= 0 && result.stillShare < kMovingShare ? "still" : "moving");
    const auto span = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.minutes * 60.0));
    SampleFor(player, paused, span, std::chrono::duration<double>(options.sampleSeconds), "paused",
              result.paused);
    if (!player.Running()) {
        result.problem = "the player ended while paused";
        return result;
    }

    if (resume) {
        if (!player.Press("space")) {
            result.problem = "the window went away";
            return result;
        }
        std::this_thread::sleep_for(seconds(2));
        result.resumedShare = LargestChange(player, 5);
        std::printf("resumed: largest change between shots 1 s apart %.4f (%s)\n",
                    result.resumedShare, result.resumedShare >= kMovingShare ? "moving" : "still");
        SampleSeries resumed("min");
        SampleFor(player, Clock::now(), seconds(60), seconds(30), "resumed", resumed);
    }

    const std::size_t mark = player.Mark();
    if (!player.Press("Down") || !player.WaitFor(kFirstPictureLine, mark, seconds(15))) {
        result.problem = "no picture after the channel change";
        return result;
    }
    const auto changed = Clock::now();
    std::this_thread::sleep_until(changed + seconds(5));
    result.afterChange5 = SampleProcess(player.Pid(), 5.0 / 60.0);
    Print("5 s after the channel change", result.afterChange5);
    std::this_thread::sleep_until(changed + seconds(30));
    result.afterChange30 = SampleProcess(player.Pid(), 0.5);
    Print("30 s after the channel change", result.afterChange30);
    if (TrimHeap(player.Pid())) {
        result.afterTrim = SampleProcess(player.Pid(), 0.5);
        Print("after malloc_trim(0) through gdb", result.afterTrim);
    }

    const auto closing = Clock::now();
    const std::optional<int> status = player.Close(seconds(30));
    const double closeSeconds = std::chrono::duration<double>(Clock::now() - closing).count();
    char text[96];
    std::snprintf(text, sizeof text, "%s after %.1f s",
                  status ? DescribeWaitStatus(*status).c_str() : "killed", closeSeconds);
    result.exit = text;
    std::printf("closed: %s\n", result.exit.c_str());
    result.ok = status && *status == 0;
    if (!result.ok)
        result.problem = "the player did not end cleanly: " + result.exit;
    return result;
}

int Run(const Options& options) {
    if (!EnterPrivateNetwork()) {
        std::fprintf(stderr, "soak_pause: no private network namespace: %s\n",
                     PrivateNetworkProblem().c_str());
        return 1;
    }
    if (const std::string problem = ProgramFolderProblem(options.programFolder); !problem.empty()) {
        std::fprintf(stderr, "soak_pause: %s\n", problem.c_str());
        return 1;
    }
    if (!std::filesystem::exists(options.stream)) {
        std::fprintf(stderr, "soak_pause: %s is missing\n", options.stream.c_str());
        return 1;
    }
    // 8 Mbit/s is 1 MB/s: the rate in MiB per minute.
    const double streamMibPerMinute = options.streamMbit * 1e6 / 8.0 * 60.0 / (1024.0 * 1024.0);
    std::printf(
        "soak_pause: %.1f min paused per run, stream %.2f Mbit/s (%.1f MiB/min); load "
        "average before: %s\n",
        options.minutes, options.streamMbit, streamMibPerMinute, LoadAverage().c_str());
    std::fflush(stdout);

    const std::vector<PlayerChannel> channels = {{"1", "Pause A", "Soak", "239.255.62.1", 6200},
                                                 {"2", "Pause B", "Soak", "239.255.62.2", 6202}};
    LoopingSender first(options.stream, channels[0].address, channels[0].port);
    LoopingSender second(options.stream, channels[1].address, channels[1].port);
    std::this_thread::sleep_for(seconds(1));
    PrivateXServer xServer(1024, 768);
    XClient x(xServer.Display());
    x.MovePointer(1020, 760);

    std::printf("\nrun 1: pause, resume, change channel, close\n");
    const RunResult one = RunOnce(options, xServer.Display(), x, channels, true);
    if (!one.problem.empty())
        std::printf("run 1: %s\n", one.problem.c_str());
    std::printf("\nrun 2: pause, change channel while paused, close\n");
    const RunResult two = RunOnce(options, xServer.Display(), x, channels, false);
    if (!two.problem.empty())
        std::printf("run 2: %s\n", two.problem.c_str());
    std::printf("load average after: %s\n\n", LoadAverage().c_str());

    const RunResult* runs[] = {&one, &two};
    for (int i = 0; i < 2; ++i) {
        const RunResult& run = *runs[i];
        if (run.paused.Empty())
            continue;
        const ProcessSample& last = run.paused.Samples().back();
        std::printf("run %d paused: %s\n", i + 1, run.paused.Summary().c_str());
        std::printf(
            "run %d: baseline %.1f MiB, end of pause %.1f MiB (+%.1f MiB in %.1f min, "
            "%.1f MiB/min = %.0f %% of the stream); after the change %.1f MiB (5 s), "
            "%.1f MiB (30 s), %.1f MiB after malloc_trim; player: %s\n",
            i + 1, Mib(run.baseline.residentKb), Mib(last.residentKb),
            Mib(last.residentKb - run.baseline.residentKb), last.at, run.paused.ResidentSlopeMib(),
            100.0 * run.paused.ResidentSlopeMib() / streamMibPerMinute,
            Mib(run.afterChange5.residentKb), Mib(run.afterChange30.residentKb),
            run.afterTrim.Valid() ? Mib(run.afterTrim.residentKb) : -1.0, run.exit.c_str());
    }
    const auto flat = [](const RunResult& run) {
        return run.paused.ThreadSpread() == 0 && run.paused.DescriptorSpread() == 0;
    };
    const auto over = [](const RunResult& run, const ProcessSample& sample) {
        return sample.Valid() && run.baseline.Valid()
                   ? Mib(sample.residentKb - run.baseline.residentKb)
                   : std::numeric_limits<double>::quiet_NaN();
    };
    std::printf(
        "soak: pause %.1f min at %.2f Mbit/s (%.1f MiB/min): growth %.1f / %.1f MiB/min; threads "
        "and descriptors while paused %s / %s; paused picture %s; resumed: %s; after the change "
        "%+.1f / %+.1f MiB over the baseline (after malloc_trim %+.1f / %+.1f MiB); players: %s / "
        "%s\n",
        options.minutes, options.streamMbit, streamMibPerMinute, one.paused.ResidentSlopeMib(),
        two.paused.ResidentSlopeMib(), flat(one) ? "flat" : "not flat",
        flat(two) ? "flat" : "not flat",
        one.stillShare >= 0 && one.stillShare < kMovingShare ? "still" : "not still",
        one.resumedShare >= kMovingShare ? "moving" : "not moving", over(one, one.afterChange30),
        over(two, two.afterChange30), over(one, one.afterTrim), over(two, two.afterTrim),
        one.exit.empty() ? "none" : one.exit.c_str(), two.exit.empty() ? "none" : two.exit.c_str());
    return one.ok && two.ok && one.resumedShare >= kMovingShare ? 0 : 1;
}

}  // namespace
}  // namespace velvica::bench

int main(int argc, char** argv) {
    velvica::bench::Options options;
    int exitCode = 0;
    if (!velvica::bench::ParseOptions(argc, argv, options, exitCode))
        return exitCode;
    try {
        return velvica::bench::Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak_pause: %s\n", error.what());
        return 1;
    }
}
