// soak_changes: 1000 channel changes in the real `velvica`, watching its resident memory,
// threads and open descriptors.
//
// Inside a private network namespace that it creates (only loopback, multicast through
// 127.0.0.1, TTL 0), ffmpeg sends the same stream file in a loop to two groups, the player's
// two channels. The player runs under an Xvfb of its own (bench/soak_player.h); Enter on "TV"
// plays channel 1, then, N times, Down on the television page tunes the other channel (after
// the 300 ms deferral of the navigation rules) and the program waits for the new channel's
// first picture ("CAllocator::StartPresenting"), then a random 0.3 to 0.8 s more. One second
// after the first picture of change 10 and of every 100th change, it reads VmRSS and Threads
// from /proc/PID/status and counts /proc/PID/fd.
//
// It prints the series and the difference from change 10 to the last; the last line reads
//   soak: channel changes N (F without a picture): RSS at change 10 A MiB, at change N B MiB
//   (+D MiB, slope S MiB per 100 changes); threads T1 -> T2; descriptors D1 -> D2; ...
// After the last change the player is made to call malloc_trim(0) through gdb (when
// /usr/bin/gdb is there) and sampled once more: what remains is memory still in use rather
// than free memory that the allocator keeps.
//
//   soak_changes --program-folder DIR --stream FILE [--changes N] [--seed S]

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/soak_player.h"
#include "bench/soak_sample.h"
#include "tests/player_e2e/looping_sender.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/x_client.h"
#include "tests/support/network_namespace.h"

using velvica::bench::LoadAverage;

namespace velvica::bench {
namespace {

using namespace velvica::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kFirstSampledChange = 10;
constexpr int kSampleEvery = 100;

struct Options {
    std::string programFolder;
    std::string stream;
    int changes = 1000;
    unsigned seed = std::random_device{}();
};

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{
        "soak_changes: resident memory, threads and descriptors of velvica over "
        "many channel changes"};
    app.add_option("--program-folder", options.programFolder, "the player's program folder")
        ->required();
    app.add_option("--stream", options.stream, "the stream file both channels send")->required();
    app.add_option("--changes", options.changes, "channel changes")->check(CLI::Range(1, 100000));
    app.add_option("--seed", options.seed, "seed of the random pauses");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : 2;
        return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

bool Sampled(int change, int last) {
    return change == kFirstSampledChange || change % kSampleEvery == 0 || change == last;
}

int Run(const Options& options) {
    if (!EnterPrivateNetwork()) {
        std::fprintf(stderr, "soak_changes: no private network namespace: %s\n",
                     PrivateNetworkProblem().c_str());
        return 1;
    }
    if (const std::string problem = ProgramFolderProblem(options.programFolder); !problem.empty()) {
        std::fprintf(stderr, "soak_changes: %s\n", problem.c_str());
        return 1;
    }
    if (!std::filesystem::exists(options.stream)) {
        std::fprintf(stderr, "soak_changes: %s is missing\n", options.stream.c_str());
        return 1;
    }
    std::mt19937 random(options.seed);
    std::printf("soak_changes: %d changes, seed %u; load average before: %s\n", options.changes,
                options.seed, LoadAverage().c_str());
    std::fflush(stdout);

    const std::vector<PlayerChannel> channels = {{"1", "Soak A", "Soak", "239.255.61.1", 6100},
                                                 {"2", "Soak B", "Soak", "239.255.61.2", 6102}};
    LoopingSender first(options.stream, channels[0].address, channels[0].port);
    // The second channel starts elsewhere in its GOP.
    std::this_thread::sleep_for(milliseconds(700));
    LoopingSender second(options.stream, channels[1].address, channels[1].port);
    std::this_thread::sleep_for(seconds(1));

    PrivateXServer xServer(1024, 768);
    XClient x(xServer.Display());
    x.MovePointer(1020, 760);
    SoakPlayer player(options.programFolder, xServer.Display(), x, channels);
    if (!player.Start()) {
        std::fprintf(stderr, "soak_changes: %s\n", player.Problem().c_str());
        return 1;
    }
    std::this_thread::sleep_for(seconds(1));
    SampleSeries series("change");
    series.Add(SampleProcess(player.Pid(), 0));

    std::vector<double> zapMs;
    int withoutPicture = 0;
    int done = 0;
    std::string ending = "all changes made";
    const auto started = Clock::now();
    std::uniform_int_distribution<int> pause(300, 800);
    for (int change = 1; change <= options.changes; ++change) {
        if (!player.Running()) {
            ending = "the player ended by itself";
            break;
        }
        const std::size_t mark = player.Mark();
        const auto pressed = Clock::now();
        if (!player.Press("Down")) {
            ending = "the player's window went away";
            break;
        }
        const auto picture = player.WaitFor(kFirstPictureLine, mark, seconds(15));
        done = change;
        if (picture) {
            zapMs.push_back(
                std::chrono::duration<double, std::milli>(picture->arrived - pressed).count());
        } else {
            ++withoutPicture;
            std::fprintf(stderr, "soak_changes: change %d: no picture within 15 s\n", change);
        }
        if (Sampled(change, options.changes)) {
            std::this_thread::sleep_for(seconds(1));
            const ProcessSample sample = SampleProcess(player.Pid(), change);
            series.Add(sample);
            std::printf(
                "change %5d  RSS %8.1f MiB  threads %3d  descriptors %3d  "
                "(%.1f min, median change %.0f ms, %d without a picture)\n",
                change, static_cast<double>(sample.residentKb) / 1024.0, sample.threads,
                sample.descriptors,
                std::chrono::duration<double>(Clock::now() - started).count() / 60.0, Median(zapMs),
                withoutPicture);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(milliseconds(pause(random)));
    }
    bool running = player.Running();
    ProcessSample trimmed;
    if (running && TrimHeap(player.Pid())) {
        trimmed = SampleProcess(player.Pid(), done);
        std::printf("after malloc_trim(0) through gdb: RSS %.1f MiB  threads %d  descriptors %d\n",
                    static_cast<double>(trimmed.residentKb) / 1024.0, trimmed.threads,
                    trimmed.descriptors);
    }
    running = player.Running();
    const std::optional<int> exitStatus = running ? player.Close(seconds(15)) : std::nullopt;

    std::printf("\nsamples (change 0: channel 1 playing before the first change):\n");
    series.PrintTable(stdout);
    std::printf(
        "changes made: %d of %d (%s) in %.1f min; player exit: %s; load average after: "
        "%s\n",
        done, options.changes, ending.c_str(),
        std::chrono::duration<double>(Clock::now() - started).count() / 60.0,
        !running     ? "ended before"
        : exitStatus ? DescribeWaitStatus(*exitStatus).c_str()
                     : "killed after 15 s",
        LoadAverage().c_str());

    ProcessSample at10;
    ProcessSample last;
    for (const ProcessSample& sample : series.Samples()) {
        if (sample.at == kFirstSampledChange)
            at10 = sample;
        if (sample.Valid())
            last = sample;
    }
    if (!at10.Valid() || last.at <= at10.at) {
        std::printf(
            "soak: channel changes %d (%d without a picture): too few changes to compare "
            "(need more than %d)\n",
            done, withoutPicture, kFirstSampledChange);
        return 1;
    }
    std::printf("summary from change %d on: %s\n", kFirstSampledChange,
                series.Summary(kFirstSampledChange).c_str());
    std::printf(
        "soak: channel changes %d (%d without a picture): RSS at change %d %.1f MiB, at change "
        "%.0f %.1f MiB (%+.1f MiB, slope %.3f MiB per 100 changes); threads %d -> %d; "
        "descriptors %d -> %d; after malloc_trim %.1f MiB; median change %.0f ms\n",
        done, withoutPicture, kFirstSampledChange, static_cast<double>(at10.residentKb) / 1024.0,
        last.at, static_cast<double>(last.residentKb) / 1024.0,
        static_cast<double>(last.residentKb - at10.residentKb) / 1024.0,
        series.ResidentSlopeMib(kFirstSampledChange) * 100.0, at10.threads, last.threads,
        at10.descriptors, last.descriptors,
        trimmed.Valid() ? static_cast<double>(trimmed.residentKb) / 1024.0 : -1.0, Median(zapMs));
    return ending == "all changes made" && withoutPicture == 0 ? 0 : 1;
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
        std::fprintf(stderr, "soak_changes: %s\n", error.what());
        return 1;
    }
}
