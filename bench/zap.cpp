// zap_bench: how long a channel change takes in the real `velvica`, from the key press to the
// first picture of the new channel, next to the time mpv and ffmpeg take from their start to
// their first picture of the same stream, all in one run.
//
// Inside a private network namespace that it creates (only loopback, multicast through
// 127.0.0.1, TTL 0), for each kind of stream it sends the same file to two multicast groups
// with ffmpeg (looping, at the stream's own rate) and measures:
//
//   velvica  started under its own Xvfb with a two-channel list (both groups) and its debug
//            output on a pipe; Enter on "TV" plays channel 1; then, Z times, after a random
//            1 to 2 s, Down on the television page with the list hidden. The program tunes the
//            next channel 300 ms after the key (its deferral for runs of presses) and, when the
//            new channel's video renderer presents its first picture, the presenter writes
//            "CAllocator::StartPresenting". The zap is the time from the key press to that
//            line's arrival on the pipe; "from the tune" is the same less the 300 ms. It splits
//            at the source filter being pointed at the new group ("Multicast ip address set."):
//            before it the old channel's graph is torn down and the new one begun, after it the
//            stream is received, its tables and stream types found, and the graph built; the
//            source's video pin connects ("Checking Media Type for video: OK"), then the
//            graph runs until the first picture is decoded and presented.
//   mpv      `mpv --no-config --vo=null --ao=null --frames=1 URL`, Z times, each after a random
//            0.3 to 1 s: from the process start to its log line "first video frame after
//            restart shown" (printed once the first frame went to the video output).
//   ffmpeg   `ffmpeg -i URL -frames:v 1 -f null -`, Z times: from the process start to its exit
//            after one decoded frame.
//
// The random pauses spread the key presses and starts over the GOP, so the figures include the
// wait for the next key frame as a viewer meets it.
//
//   zap_bench --program-folder DIR --media DIR [--zaps Z] [--streams sd-0.5,sd-2,hd-0.5,hd-2]
//             [--players velvica,mpv,ffmpeg] [--render-driver software] [--seed N]
//
// DIR of --media holds zap_sd_gop0.5.ts, zap_sd_gop2.ts, zap_hd_gop0.5.ts and zap_hd_gop2.ts
// (bench/zap makes them). Prints one table of medians and 90th percentiles and, per stream,
//   zap: KIND: velvica/mpv median R (from the key), R2 (from the tune); goal at most G

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "tests/player_e2e/child_process.h"
#include "tests/player_e2e/looping_sender.h"
#include "tests/player_e2e/player_launch.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/stamped_output.h"
#include "tests/player_e2e/x_client.h"
#include "tests/support/network_namespace.h"

using velvica::bench::LoadAverage;

namespace velvica::bench {
namespace {

using namespace velvica::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kFirstPicture = "CAllocator::StartPresenting";
constexpr const char* kSourcePointed = "Multicast ip address set.";
constexpr const char* kVideoPinConnected = "Checking Media Type for video: OK";
constexpr const char* kMpvFirstFrame = "first video frame after restart shown";
constexpr double kDeferralMs = 300.0;

struct StreamKind {
    std::string key;
    std::string label;
    std::string file;
    double goal;  // velvica's median at most this share of mpv's
};

const std::vector<StreamKind> kStreamKinds = {
    {"sd-0.5", "SD MPEG-2, GOP 0.5 s", "zap_sd_gop0.5.ts", 0.6},
    {"sd-2", "SD MPEG-2, GOP 2 s", "zap_sd_gop2.ts", 0.6},
    {"hd-0.5", "HD H.264, GOP 0.5 s", "zap_hd_gop0.5.ts", 0.7},
    {"hd-2", "HD H.264, GOP 2 s", "zap_hd_gop2.ts", 0.7},
};

struct Options {
    std::string programFolder;
    std::string media;
    int zaps = 20;
    std::vector<std::string> streams = {"sd-0.5", "sd-2", "hd-0.5", "hd-2"};
    std::vector<std::string> players = {"velvica", "mpv", "ffmpeg"};
    std::string renderDriver = "software";
    unsigned seed = std::random_device{}();
    std::string trace;  // when set, every zap's debug lines with their times go there
};

// Reads the command line into `options`; false (after CLI11's message) when it is not usable.
bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{"zap_bench: channel-change time of velvica next to mpv's and ffmpeg's start"};
    app.add_option("--program-folder", options.programFolder, "the player's program folder")
        ->required();
    app.add_option("--media", options.media, "where the zap streams are")->required();
    app.add_option("--zaps", options.zaps, "channel changes per stream and player")
        ->check(CLI::Range(1, 10000));
    app.add_option("--streams", options.streams, "sd-0.5, sd-2, hd-0.5, hd-2")->delimiter(',');
    app.add_option("--players", options.players, "velvica, mpv, ffmpeg")->delimiter(',');
    app.add_option("--render-driver", options.renderDriver, "SDL_RENDER_DRIVER for velvica");
    app.add_option("--seed", options.seed, "seed of the random pauses");
    app.add_option("--trace", options.trace,
                   "file for the player's debug lines of every zap, in ms from the key press");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : 2;
        return false;
    }
    return true;
}

bool Wants(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A set of timings in milliseconds, with the attempts that gave none.
struct Series {
    std::string name;
    std::vector<double> ms;
    int failed = 0;
};

// One stream's series: velvica's six, mpv's two, ffmpeg's one (those measured).
struct Results {
    std::vector<Series> velvica;
    std::vector<Series> mpv;
    std::vector<Series> ffmpeg;

    std::vector<Series> All() const {
        std::vector<Series> all = velvica;
        all.insert(all.end(), mpv.begin(), mpv.end());
        all.insert(all.end(), ffmpeg.begin(), ffmpeg.end());
        return all;
    }
};

double Median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest rank.
double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void SleepRandom(std::mt19937& random, int lowMs, int highMs) {
    std::uniform_int_distribution<int> pause(lowMs, highMs);
    std::this_thread::sleep_for(milliseconds(pause(random)));
}

// Z channel changes in velvica between the two groups.
std::vector<Series> MeasureVelvica(const Options& options, const std::string& display, XClient& x,
                                   const std::vector<PlayerChannel>& channels,
                                   std::mt19937& random) {
    Series fromKey{"velvica, key press to first picture", {}, 0};
    Series fromTune{"velvica, tune (key + 300 ms) to first picture", {}, 0};
    Series tuneToSource{"velvica, tune to source on the new group", {}, 0};
    Series sourceToPicture{"velvica, source on the new group to first picture", {}, 0};
    Series sourceToPin{"velvica, source on the new group to video pin", {}, 0};
    Series pinToPicture{"velvica, video pin to first picture", {}, 0};
    const std::vector<Series*> all = {&fromKey,         &fromTune,    &tuneToSource,
                                      &sourceToPicture, &sourceToPin, &pinToPicture};
    auto result = [&] {
        std::vector<Series> series;
        for (const Series* one : all)
            series.push_back(*one);
        return series;
    };

    char folderTemplate[] = "/tmp/velvica-zap-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::fprintf(stderr, "zap: cannot create a temporary folder\n");
        for (Series* series : all)
            series->failed = options.zaps;
        return result();
    }
    const std::filesystem::path folder = folderTemplate;
    WritePlayerConfig((folder / "config").string(),
                      {"mip=127.0.0.1", "recfolder=" + folder.string() + "/"}, channels);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(
        options.trace.empty() ? nullptr : std::fopen(options.trace.c_str(), "a"), &std::fclose);
    PlayerStart start;
    start.programFolder = options.programFolder;
    start.display = display;
    start.configHome = (folder / "config").string();
    start.environment = {"SDL_RENDER_DRIVER=" + options.renderDriver};
    // The software renderer presents straight to the window (no OpenGL texture behind it).
    if (options.renderDriver == "software")
        start.environment.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    std::unique_ptr<ChildProcess> player = StartPlayer(start);
    {
        StampedOutput output(player->StderrFd());
        std::optional<XWindowId> window = x.WaitForWindow("Velvica", seconds(30));
        std::optional<StampedOutput::Match> playing;
        // Enter on "TV" (again when a replaced window swallowed it; on the television page
        // with the list hidden it does nothing more).
        for (int attempt = 0; window && !playing && attempt < 3; ++attempt) {
            window = x.Refresh(*window, "Velvica", seconds(10));
            if (!window)
                break;
            x.Focus(*window);
            const std::size_t mark = output.Size();
            x.PressKey("Return");
            playing = output.WaitFor(kFirstPicture, mark, seconds(15));
        }
        if (!playing) {
            std::fprintf(stderr, "zap: velvica did not %s\n",
                         window ? "play channel 1 after Enter" : "open its window");
            for (Series* series : all)
                series->failed = options.zaps;
        } else {
            for (int zap = 0; zap < options.zaps; ++zap) {
                SleepRandom(random, 1000, 2000);
                // SDL may have replaced the first window while setting up its renderer.
                window = x.Refresh(*window, "Velvica", seconds(10));
                if (!window)
                    break;
                x.Focus(*window);
                const std::size_t mark = output.Size();
                const Clock::time_point pressed = Clock::now();
                x.PressKey("Down");
                const std::optional<StampedOutput::Match> picture =
                    output.WaitFor(kFirstPicture, mark, seconds(15));
                if (!picture) {
                    for (Series* series : all)
                        ++series->failed;
                    continue;
                }
                if (trace) {
                    std::fprintf(trace.get(), "zap %d\n", zap + 1);
                    for (const StampedOutput::Line& line : output.Lines(mark)) {
                        if (line.arrived > picture->arrived)
                            break;
                        std::fprintf(trace.get(), "%8.1f %s\n", Ms(line.arrived - pressed),
                                     line.text.c_str());
                    }
                }
                const double ms = Ms(picture->arrived - pressed);
                fromKey.ms.push_back(ms);
                fromTune.ms.push_back(ms - kDeferralMs);
                const std::optional<StampedOutput::Match> pointed =
                    output.Find(kSourcePointed, mark);
                const std::optional<StampedOutput::Match> pin =
                    output.Find(kVideoPinConnected, mark);
                if (pointed && pointed->end < picture->end) {
                    tuneToSource.ms.push_back(Ms(pointed->arrived - pressed) - kDeferralMs);
                    sourceToPicture.ms.push_back(Ms(picture->arrived - pointed->arrived));
                } else {
                    ++tuneToSource.failed;
                    ++sourceToPicture.failed;
                }
                if (pointed && pin && pointed->end < pin->end && pin->end < picture->end) {
                    sourceToPin.ms.push_back(Ms(pin->arrived - pointed->arrived));
                    pinToPicture.ms.push_back(Ms(picture->arrived - pin->arrived));
                } else {
                    ++sourceToPin.failed;
                    ++pinToPicture.failed;
                }
            }
            if (window)
                window = x.Refresh(*window, "Velvica", seconds(10));
            if (window)
                x.RequestClose(*window);
        }
        if (!player->WaitExit(seconds(10))) {
            std::fprintf(stderr, "zap: velvica did not end after its window was closed\n");
            player->Stop(seconds(3));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result();
}

// Z starts of mpv on the first group.
std::vector<Series> MeasureMpv(const Options& options, const LoopingSender& sender,
                               std::mt19937& random) {
    Series firstFrame{"mpv, start to first frame shown (vo=null)", {}, 0};
    Series exited{"mpv, start to exit after one frame", {}, 0};
    for (int run = 0; run < options.zaps; ++run) {
        SleepRandom(random, 300, 1000);
        ChildOptions child;
        child.argv = {"mpv",
                      "--no-config",
                      "--vo=null",
                      "--ao=null",
                      "--frames=1",
                      "--msg-level=all=error,cplayer=v",
                      sender.ReceiverUrl()};
        child.pipeStderr = true;
        child.stdoutToPipe = true;
        const Clock::time_point started = Clock::now();
        ChildProcess mpv(child);
        {
            StampedOutput output(mpv.StderrFd());
            const std::optional<StampedOutput::Match> frame =
                output.WaitFor(kMpvFirstFrame, 0, seconds(20));
            if (frame)
                firstFrame.ms.push_back(Ms(frame->arrived - started));
            else
                ++firstFrame.failed;
            while (mpv.Running() && Clock::now() - started < seconds(20))
                std::this_thread::sleep_for(milliseconds(1));
            if (!mpv.Running() && mpv.Status() && *mpv.Status() == 0)
                exited.ms.push_back(Ms(Clock::now() - started));
            else
                ++exited.failed;
            mpv.Stop(seconds(2));
        }
    }
    return {firstFrame, exited};
}

// Z starts of ffmpeg on the first group.
Series MeasureFfmpeg(const Options& options, const LoopingSender& sender, std::mt19937& random) {
    Series exited{"ffmpeg, start to exit after one decoded frame", {}, 0};
    for (int run = 0; run < options.zaps; ++run) {
        SleepRandom(random, 300, 1000);
        ChildOptions child;
        child.argv = {"ffmpeg",    "-nostdin", "-loglevel", "error", "-i", sender.ReceiverUrl(),
                      "-frames:v", "1",        "-f",        "null",  "-"};
        const Clock::time_point started = Clock::now();
        ChildProcess ffmpeg(child);
        while (ffmpeg.Running() && Clock::now() - started < seconds(20))
            std::this_thread::sleep_for(milliseconds(1));
        if (!ffmpeg.Running() && ffmpeg.Status() && *ffmpeg.Status() == 0)
            exited.ms.push_back(Ms(Clock::now() - started));
        else
            ++exited.failed;
        ffmpeg.Stop(seconds(2));
    }
    return exited;
}

void PrintRow(const std::string& stream, const Series& series) {
    std::printf("%-22s %-52s %3zu %8.0f %8.0f", stream.c_str(), series.name.c_str(),
                series.ms.size(), Median(series.ms), Percentile(series.ms, 0.9));
    if (series.failed > 0)
        std::printf("   (%d without a picture)", series.failed);
    std::printf("\n");
}

int Run(const Options& options) {
    if (!EnterPrivateNetwork()) {
        std::fprintf(stderr, "zap: no private network namespace: %s\n",
                     PrivateNetworkProblem().c_str());
        return 1;
    }
    if (Wants(options.players, "velvica")) {
        if (const std::string problem = ProgramFolderProblem(options.programFolder);
            !problem.empty()) {
            std::fprintf(stderr, "zap: %s\n", problem.c_str());
            return 1;
        }
    }
    std::mt19937 random(options.seed);
    std::printf(
        "zap: %d changes per stream and player, seed %u, velvica with SDL_RENDER_DRIVER=%s;"
        " load average before: %s\n",
        options.zaps, options.seed, options.renderDriver.c_str(), LoadAverage().c_str());
    std::fflush(stdout);

    PrivateXServer xServer(1024, 768);
    XClient x(xServer.Display());
    x.MovePointer(1020, 760);

    std::map<std::string, Results> results;
    for (const StreamKind& kind : kStreamKinds) {
        if (!Wants(options.streams, kind.key))
            continue;
        const std::string file = (std::filesystem::path(options.media) / kind.file).string();
        if (!std::filesystem::exists(file)) {
            std::fprintf(stderr, "zap: %s is missing\n", file.c_str());
            return 1;
        }
        const std::vector<PlayerChannel> channels = {{"1", "Zap A", "Zap", "239.255.60.1", 6000},
                                                     {"2", "Zap B", "Zap", "239.255.60.2", 6002}};
        LoopingSender first(file, channels[0].address, channels[0].port);
        // The second channel starts elsewhere in its GOP.
        std::this_thread::sleep_for(milliseconds(700));
        LoopingSender second(file, channels[1].address, channels[1].port);
        std::this_thread::sleep_for(seconds(1));
        Results& rows = results[kind.key];
        if (Wants(options.players, "velvica"))
            rows.velvica = MeasureVelvica(options, xServer.Display(), x, channels, random);
        if (Wants(options.players, "mpv"))
            rows.mpv = MeasureMpv(options, first, random);
        if (Wants(options.players, "ffmpeg"))
            rows.ffmpeg = {MeasureFfmpeg(options, first, random)};
        for (const Series& series : rows.All())
            PrintRow(kind.label, series);
        std::fflush(stdout);
    }

    std::printf("\n%-22s %-52s %3s %8s %8s\n", "stream", "measured", "n", "median", "p90");
    std::printf("%-22s %-52s %3s %8s %8s\n", "", "", "", "(ms)", "(ms)");
    for (const StreamKind& kind : kStreamKinds) {
        for (const Series& series : results[kind.key].All())
            PrintRow(kind.label, series);
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
    for (const StreamKind& kind : kStreamKinds) {
        const Results& rows = results[kind.key];
        if (rows.velvica.empty() || rows.mpv.empty())
            continue;
        const double mpv = Median(rows.mpv[0].ms);
        const double fromKey = Median(rows.velvica[0].ms) / mpv;
        const double fromTune = Median(rows.velvica[1].ms) / mpv;
        std::printf(
            "zap: %s: velvica/mpv median %.2f from the key, %.2f from the tune; goal at "
            "most %.1f: %s\n",
            kind.label.c_str(), fromKey, fromTune, kind.goal,
            fromKey <= kind.goal ? "met" : "not met");
    }
    return 0;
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
        std::fprintf(stderr, "zap: %s\n", error.what());
        return 1;
    }
}
