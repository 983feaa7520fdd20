// soak_playback: plays one channel from a transport stream file for a long time through the
// player's graph as the player builds it (the source filter reading the file at about the
// stream's own rate, the decoders, the audio renderer on SDL's audio driver as the clock, the
// video renderer with the player's presenter, and an offscreen display that composes every
// presented frame on this thread, as the player's main loop does) and samples this process's
// resident memory, thread count and open descriptors every minute.
//
// It prints the series, then the first, last and largest resident memory and the slope of a
// least-squares line through the samples from the second minute on (the first minute holds
// the start: queues, decoders and the display filling up). The last line reads
//   soak: playback M min: RSS first F MiB, last L MiB, max X MiB, slope S MiB/min; threads
//   ...; descriptors ...; presented P, dropped D; flat|not flat
//
// Usage: soak_playback --file STREAM.ts [--minutes M] [--interval-seconds S]
// bench/soak-playback makes a long stream with ffmpeg and runs this program on it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/offscreen_playback.h"
#include "bench/soak_sample.h"
#include "player/graph/renderers/video_renderer_diagnostics.h"

namespace velvica::bench {
namespace {

using player::graph::IVideoRendererDiagnostics;
using player::graph::VideoRendererCounts;
using Clock = std::chrono::steady_clock;

// Resident memory may rise by less than this per minute over the run and still count as flat
// (allocator noise); threads and descriptors must not change at all after the first minute.
constexpr double kFlatSlopeMibPerMinute = 0.05;
constexpr double kSettledMinute = 1.0;

struct Options {
    std::string file;
    double minutes = 120.0;
    double intervalSeconds = 60.0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--minutes" && i + 1 < argc) {
            options.minutes = std::atof(argv[++i]);
        } else if (argument == "--interval-seconds" && i + 1 < argc) {
            options.intervalSeconds = std::atof(argv[++i]);
        } else if (argument == "--file" && i + 1 < argc) {
            options.file = argv[++i];
        } else {
            return false;
        }
    }
    return !options.file.empty() && options.minutes > 0.0 && options.intervalSeconds > 0.0;
}

double Minutes(Clock::duration span) {
    return std::chrono::duration<double>(span).count() / 60.0;
}

int Run(const Options& options) {
    SampleSeries series("min");
    int status = 0;
    std::string ending = "the time was up";
    // The renderer's counts since its diagnostics were last reset, and those before.
    VideoRendererCounts counts;
    VideoRendererCounts earlier;
    double played = 0.0;
    {
        // Playback ends with this block, before the summary.
        OffscreenPlayback playback(options.file, 1280, 720);
        if (const std::string failed = playback.Open(); !failed.empty()) {
            std::fprintf(stderr, "soak_playback: %s\n", failed.c_str());
            return 1;
        }
        IVideoRendererDiagnostics& diagnostics = playback.Diagnostics();
        const auto opening = Clock::now();
        const auto measured = std::chrono::duration<double>(options.minutes * 60.0);
        const auto interval = std::chrono::duration<double>(options.intervalSeconds);
        constexpr auto kNoPictureLimit = std::chrono::seconds(15);
        constexpr auto kStalledLimit = std::chrono::seconds(10);
        Clock::time_point first{};
        Clock::time_point lastGrowth{};
        Clock::time_point nextCount = opening;
        Clock::time_point nextSample{};
        std::uint64_t lastTotal = 0;
        for (;;) {
            const auto now = Clock::now();
            playback.HandleGraphEvents();
            playback.ComposeIfReady();
            if (now >= nextCount) {
                nextCount = now + std::chrono::milliseconds(100);
                diagnostics.GetCounts(&counts);
                const std::uint64_t total = counts.presented + counts.dropped;
                if (counts.presented > 0 && first == Clock::time_point{}) {
                    first = now;
                    lastGrowth = now;
                    nextSample = now;
                }
                if (total != lastTotal) {
                    lastTotal = total;
                    lastGrowth = now;
                }
                if (first == Clock::time_point{} && now - opening > kNoPictureLimit) {
                    std::fprintf(stderr, "soak_playback: no picture was presented within %lld s\n",
                                 static_cast<long long>(kNoPictureLimit.count()));
                    status = 1;
                    break;
                }
                if (first != Clock::time_point{}) {
                    if (now >= nextSample) {
                        // The renderer records the offset of every presented picture for
                        // bench/av-sync, up to 2 MiB of them; reset at each sample, the record
                        // stays at a minute's worth and does not show up as growth.
                        earlier.presented += counts.presented;
                        earlier.dropped += counts.dropped;
                        diagnostics.ResetDiagnostics();
                        counts = {};
                        lastTotal = 0;
                        const ProcessSample sample = SampleProcess(0, Minutes(now - first));
                        series.Add(sample);
                        std::printf(
                            "%7.2f min  RSS %8.1f MiB  threads %3d  descriptors %3d  "
                            "presented %llu  dropped %llu\n",
                            sample.at, static_cast<double>(sample.residentKb) / 1024.0,
                            sample.threads, sample.descriptors,
                            static_cast<unsigned long long>(earlier.presented),
                            static_cast<unsigned long long>(earlier.dropped));
                        std::fflush(stdout);
                        nextSample += std::chrono::duration_cast<Clock::duration>(interval);
                    }
                    if (now - first >= measured)
                        break;
                    if (now - lastGrowth > kStalledLimit) {
                        ending = "the pictures stopped (the stream ended or playback stalled)";
                        status = 1;
                        break;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (first != Clock::time_point{}) {
            played = Minutes(Clock::now() - first);
            diagnostics.GetCounts(&counts);
            // The last sample, at the end, unless one was just taken.
            if (series.Empty() || played - series.Samples().back().at > 0.05)
                series.Add(SampleProcess(0, played));
        }
    }
    if (series.Empty())
        return status == 0 ? 1 : status;

    std::printf("\nsamples (minutes from the first picture):\n");
    series.PrintTable(stdout);
    const double from = played > 2.0 * kSettledMinute ? kSettledMinute : 0.0;
    const bool flat = series.ThreadSpread(from) == 0 && series.DescriptorSpread(from) == 0 &&
                      series.ResidentSlopeMib(from) <= kFlatSlopeMibPerMinute;
    std::printf(
        "played %.1f min (%s); summary over the samples from minute %.0f on; RSS slope "
        "over the second half %.3f MiB/min\n",
        played, ending.c_str(), from, series.ResidentSlopeMib(played / 2.0));
    std::printf(
        "soak: playback %.1f min: %s; presented %llu, dropped %llu (about: pictures "
        "presented while the counts are reset go uncounted); %s\n",
        played, series.Summary(from).c_str(),
        static_cast<unsigned long long>(earlier.presented + counts.presented),
        static_cast<unsigned long long>(earlier.dropped + counts.dropped),
        flat ? "flat" : "not flat");
    return status;
}

}  // namespace
}  // namespace velvica::bench

int main(int argc, char** argv) {
    velvica::bench::Options options;
    if (!velvica::bench::ParseOptions(argc, argv, options)) {
        std::fprintf(
            stderr, "usage: soak_playback --file STREAM.ts [--minutes M] [--interval-seconds S]\n");
        return 2;
    }
    return velvica::bench::Run(options);
}
