// av_sync: plays a transport stream file through the player's graph as the player builds it
// (the source filter reading the file at about its own rate, the decoders, the audio renderer
// as the clock on SDL's audio driver, the video renderer with the player's presenter and an
// offscreen display that composes every presented frame on this thread), then reports how far
// from its start time each picture was presented and how many pictures were dropped.
//
// The offset of a picture is the stream time on the graph clock when the renderer presented
// it minus the picture's start time (the renderer records it). Playback is measured for
// --seconds from the first presented picture, or until the stream ends (nothing presented
// for a while). The last line reads "A/V offset p95 N ms, dropped D of F frames", with N the
// 95th percentile of |offset| and F = presented + dropped.
//
// Usage: av_sync --file STREAM.ts [--seconds S]
// bench/av-sync makes the stream with ffmpeg and runs this program on it.

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/offscreen_playback.h"
#include "platform/com/activation.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"
#include "platform/media/reference_clock.h"
#include "player/graph/playback_graph.h"
#include "player/graph/renderers/deinterlacer.h"
#include "player/graph/renderers/video_renderer_diagnostics.h"

namespace velvica::bench {
namespace {

using player::DisplayState;
using player::graph::IGraphBuilder;
using player::graph::IVideoRendererDiagnostics;
using player::graph::VideoRendererCounts;
using Clock = std::chrono::steady_clock;

// What the command line sets. The file has no default and stays empty until --file is given, which
// ParseOptions refuses; the time has one, so --seconds may be left out.
struct Options {
    std::string file;
    double seconds = 60.0;
};

// Returns false for an unknown argument and also for an option that ends the line without its
// value, since the i + 1 < argc test then sends it to the last branch. A repeated option keeps its
// last value.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (argument == "--file" && i + 1 < argc) {
            options.file = argv[++i];
        } else {
            return false;
        }
    }
    // atof gives 0 for text that is not a number, so "--seconds abc" is refused here together with
    // zero and negative times.
    return !options.file.empty() && options.seconds > 0.0;
}

// REFERENCE_TIME counts units of 100 ns, so an offset of 200000 becomes 20.0 ms. The sign is kept.
double Milliseconds(REFERENCE_TIME units) {
    return static_cast<double>(units) / static_cast<double>(kUnitsPerMillisecond);
}

// The value below which `fraction` of the sorted `values` lie (nearest rank).
double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0.0;
    // With 10 values, 0.5 gives rank 5 and so the fifth smallest, and 0.95 gives 9.5, rounded up
    // to rank 10, the largest. The clamp keeps a fraction of 0 from giving rank 0 and indexing
    // before the first value.
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// CPU seconds (user + system) per thread name of this process, from /proc.
std::map<std::string, double> ThreadCpuSeconds() {
    std::map<std::string, double> seconds;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return seconds;
    // The stat file counts CPU time in clock ticks; at 100 ticks per second, 250 ticks are 2.5 s.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        // A thread may end between the directory read and this open. The line then stays empty, no
        // parentheses are found in it and the thread is skipped.
        std::ifstream statFile(folder + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        // The name is in parentheses and may hold spaces; the fields follow the last ')'.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // The + 2 steps over the ')' and the space after it, so the first field read is number 3,
        // the thread's state.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        // Fields 3 to 13, then utime (14) and stime (15).
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        fields >> utime >> stime;
        // Threads that share a name are added together, so an entry may stand for several threads.
        seconds[stat.substr(open + 1, close - open - 1)] +=
            static_cast<double>(utime + stime) / tick;
    }
    ::closedir(tasks);
    return seconds;
}

// The kernel's total for the process, which includes threads that have already ended.
// ThreadCpuSeconds sees just the threads alive at the call, so its entries may add up to less than
// this.
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// Which filter's clock the renderer runs on.
std::string ClockName(IGraphBuilder* graph, IBaseFilter* renderer) {
    // Finds the owner by identity: the renderer's sync source is compared with the IReferenceClock
    // of each filter in the graph. A clock that no filter owns is put down to the graph.
    ComPtr<IReferenceClock> clock;
    if (renderer == nullptr || FAILED(renderer->GetSyncSource(clock.Put())) || !clock)
        return "none";
    for (int i = 0; graph != nullptr; ++i) {
        ComPtr<IBaseFilter> filter;
        if (graph->EnumFilter(i, filter.Put()) != S_OK || !filter)
            break;
        ComPtr<IReferenceClock> own;
        // A filter that offers no clock fails the query and is passed over like one whose clock is
        // a different object.
        if (FAILED(filter.As(&own)) || own.Get() != clock.Get())
            continue;
        CLSID clsid = GUID_NULL;
        filter->GetClassID(&clsid);
        return clsid == player::graph::CLSID_AudioRenderer ? "the audio renderer"
                                                           : "a filter's own clock";
    }
    return "the graph's system clock";
}

// The renderer's deinterlacing mode in use, as text.
std::string DeinterlaceMode(IBaseFilter* renderer) {
    ComPtr<player::graph::IVMRDeinterlaceControl9> control;
    GUID mode = GUID_NULL;
    // The tests run in order, so the control is used only once the query for it has succeeded. A
    // failure at any step reads the same as no deinterlacing.
    if (renderer == nullptr ||
        FAILED(renderer->QueryInterface(player::graph::IVMRDeinterlaceControl9::kIid,
                                        control.PutVoid())) ||
        FAILED(control->GetActualDeinterlaceMode(0, &mode)) || mode == GUID_NULL)
        return "none";
    if (mode == player::graph::kDeinterlaceBwdif)
        return "bwdif, a picture per field";
    if (mode == player::graph::kDeinterlaceYadif)
        return "yadif, a picture per frame";
    return "another mode";
}

// The decoded video the renderer receives, as text.
std::string VideoInput(IBaseFilter* renderer) {
    ComPtr<IPin> pin;
    CMediaType type;
    if (renderer == nullptr ||
        FAILED(renderer->FindPin(player::graph::kRendererVideoPinName, pin.Put())) || !pin ||
        FAILED(pin->ConnectionMediaType(&type)))
        return "not connected";
    // The format block has the VIDEOINFOHEADER2 layout only under this format type; another type
    // leaves info null rather than having its bytes read as the wrong structure.
    const VIDEOINFOHEADER2* info =
        type.formattype == FORMAT_VideoInfo2 ? type.FormatAs<VIDEOINFOHEADER2>() : nullptr;
    if (info == nullptr)
        return "connected, no picture format";
    std::ostringstream text;
    text << info->bmiHeader.biWidth << "x" << info->bmiHeader.biHeight;
    // The frame time is in 100 ns units: 400000 gives 1e7 / 400000 = 25 frames/s. A time of 0
    // states no rate, and the test also keeps it out of the division.
    if (info->AvgTimePerFrame > 0)
        text << ", " << 1e7 / static_cast<double>(info->AvgTimePerFrame) << " frames/s";
    if ((info->dwInterlaceFlags & AMINTERLACE_IsInterlaced) != 0)
        text << ", interlaced "
             << ((info->dwInterlaceFlags & AMINTERLACE_Field1First) != 0 ? "top" : "bottom")
             << " field first";
    else
        text << ", progressive";
    return text.str();
}

// Opens the playback, polls it until the time is up, the pictures stop or none ever comes, then
// prints the report while the playback still exists. Returns 0 after a report and 1 when the
// stream did not open or showed no picture.
int Run(const Options& options) {
    int status = 0;
    {
        // Playback ends with this block.
        OffscreenPlayback playback(options.file, 1920, 1080);
        if (const std::string failed = playback.Open(); !failed.empty()) {
            std::fprintf(stderr, "av_sync: %s\n", failed.c_str());
            return 1;
        }
        player::graph::CPlaybackGraph& graph = playback.Graph();
        IVideoRendererDiagnostics& diagnostics = playback.Diagnostics();

        // The main loop: graph events, composing each presented frame, and the counts.
        const auto opening = Clock::now();
        const auto measured = std::chrono::duration<double>(options.seconds);
        constexpr auto kNoPictureLimit = std::chrono::seconds(15);
        constexpr auto kStalledLimit = std::chrono::seconds(3);
        // A default time_point means that no picture has been presented yet; the tests against
        // Clock::time_point{} below rely on it.
        Clock::time_point first{};
        Clock::time_point lastGrowth{};
        Clock::time_point nextCount = opening;
        std::uint64_t lastTotal = 0;
        std::uint64_t composed = 0;
        double composeSeconds = 0.0;
        double cpuAtFirst = 0.0;
        std::map<std::string, double> threadsAtFirst;
        REFERENCE_TIME clockAtFirst = 0;
        ComPtr<IReferenceClock> graphClock;
        std::string ending = "the time was up";
        // When pictures were dropped: seconds from the first picture, and how many.
        std::vector<std::pair<double, std::uint64_t>> drops;
        std::uint64_t lastDropped = 0;
        for (;;) {
            // One time for the whole pass, taken before the events and the composing, so all the
            // decisions below compare against the same moment.
            const auto now = Clock::now();
            playback.HandleGraphEvents();
            // Read again after the graph events, so that the time spent handling them is not
            // charged to composing.
            const auto before = Clock::now();
            // Only passes that composed a frame are timed and counted; idle polls would otherwise
            // pull the average down.
            if (playback.ComposeIfReady()) {
                composeSeconds += std::chrono::duration<double>(Clock::now() - before).count();
                ++composed;
            }
            // The counts are read about ten times a second, not on each pass, so the first picture
            // and the drops are dated to roughly 100 ms. The next reading is set from now, so a
            // slow pass is not followed by a burst of readings to catch up.
            if (now >= nextCount) {
                nextCount = now + std::chrono::milliseconds(100);
                VideoRendererCounts counts;
                diagnostics.GetCounts(&counts);
                // Dropped pictures count as progress too: a stream whose pictures are all being
                // dropped has not ended.
                const std::uint64_t total = counts.presented + counts.dropped;
                // Runs once, at the first reading that shows a presented picture. The CPU, thread
                // and clock baselines are taken together here, so the cost of opening the stream
                // and filling the graph stays out of the figures.
                if (counts.presented > 0 && first == Clock::time_point{}) {
                    first = now;
                    lastGrowth = now;
                    cpuAtFirst = ProcessCpuSeconds();
                    threadsAtFirst = ThreadCpuSeconds();
                    // When the renderer has no clock, graphClock stays empty, both clock readings
                    // stay 0 and the report shows an advance of 0.
                    if (SUCCEEDED(graph.Renderer()->GetSyncSource(graphClock.Put())) && graphClock)
                        graphClock->GetTime(&clockAtFirst);
                }
                // Records the increase since the last reading: a count going from 3 to 5 at 2.4 s
                // adds the pair (2.4, 2). Drops seen before the first presented picture are
                // entered at 0.
                if (counts.dropped != lastDropped) {
                    const double at = first == Clock::time_point{}
                                          ? 0.0
                                          : std::chrono::duration<double>(now - first).count();
                    drops.emplace_back(at, counts.dropped - lastDropped);
                    lastDropped = counts.dropped;
                }
                // Must come before the stall test below, which measures from lastGrowth.
                if (total != lastTotal) {
                    lastTotal = total;
                    lastGrowth = now;
                }
                // Leaves with status 1, which skips the report: without a first picture there is
                // no baseline to measure from.
                if (first == Clock::time_point{} && now - opening > kNoPictureLimit) {
                    std::fprintf(stderr, "av_sync: no picture was presented within %lld s\n",
                                 static_cast<long long>(kNoPictureLimit.count()));
                    status = 1;
                    break;
                }
                if (first != Clock::time_point{}) {
                    // Tested before the stall, so a run that meets both conditions in one pass is
                    // reported as having used up its time.
                    if (now - first >= measured)
                        break;
                    if (now - lastGrowth > kStalledLimit) {
                        ending = "the stream ended";
                        break;
                    }
                }
            }
            // Keeps the loop from spinning; a busy loop would show up in the CPU figures this
            // program reports.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        if (status == 0) {
            // The end readings are taken in one go, before any of the report's own work, so the
            // wall, CPU and clock figures cover nearly the same span.
            const auto end = Clock::now();
            const double wall = std::chrono::duration<double>(end - first).count();
            const double cpu = ProcessCpuSeconds() - cpuAtFirst;
            std::map<std::string, double> threads = ThreadCpuSeconds();
            REFERENCE_TIME clockAtEnd = 0;
            if (graphClock)
                graphClock->GetTime(&clockAtEnd);
            VideoRendererCounts counts;
            diagnostics.GetCounts(&counts);
            std::vector<REFERENCE_TIME> offsets;
            // Fetched apart from the counts, so the number of offsets need not equal the presented
            // count; the report gives it separately as timed pictures.
            diagnostics.GetPresentationOffsets(&offsets);

            std::vector<double> magnitudes;
            // The signed mean shows a constant lead or lag that magnitudes hide: offsets of +10
            // and -10 ms have a mean of 0 but a median magnitude of 10.
            double signedSum = 0.0;
            std::size_t late = 0;
            for (const REFERENCE_TIME offset : offsets) {
                magnitudes.push_back(std::fabs(Milliseconds(offset)));
                signedSum += Milliseconds(offset);
                // Tests the magnitude, so a picture shown 25 ms early counts here as well as one
                // shown 25 ms late.
                if (std::fabs(Milliseconds(offset)) > 20.0)
                    ++late;
            }
            // Percentile needs ascending order, and the maximum is read from the back. The offsets
            // themselves stay in the order received, for the indexed list below.
            std::sort(magnitudes.begin(), magnitudes.end());
            const double p95 = Percentile(magnitudes, 0.95);
            // Uses the renderer's totals with no baseline subtracted, so drops counted before the
            // first presented picture are included.
            const std::uint64_t frames = counts.presented + counts.dropped;

            const DisplayState shown =
                playback.State().WithDisplay([](DisplayState& d) { return d; });
            std::string texts;
            for (const std::string& text : shown.streamTexts)
                texts += text;
            std::printf("stream: %s (%s)\n", options.file.c_str(), texts.c_str());
            std::printf(
                "played %.1f s from the first picture (%s); decoded video: %s; "
                "deinterlacing: %s\n",
                wall, ending.c_str(), VideoInput(graph.Renderer()).c_str(),
                DeinterlaceMode(graph.Renderer()).c_str());
            // Sets the graph clock against the system's steady clock over the same span: 59.940 s
            // in 60.000 s means that it runs 0.1 % slow.
            std::printf("clock: %s; it advanced %.3f s in %.3f s of the system's time\n",
                        ClockName(graph.Graph(), graph.Renderer()).c_str(),
                        static_cast<double>(clockAtEnd - clockAtFirst) / 1e7, wall);
            std::printf(
                "offsets of %zu timed pictures: median %.1f ms, p95 %.1f ms, p99 %.1f ms, "
                "max %.1f ms, mean (signed) %.1f ms, beyond 20 ms: %zu\n",
                magnitudes.size(), Percentile(magnitudes, 0.5), p95, Percentile(magnitudes, 0.99),
                magnitudes.empty() ? 0.0 : magnitudes.back(),
                magnitudes.empty() ? 0.0 : signedSum / static_cast<double>(magnitudes.size()),
                late);
            std::printf("pictures beyond 20 ms (index: ms):");
            std::size_t listed = 0;
            // Lists the first 12 at most, to keep the line short; the count printed above covers
            // them all. The index is the picture's place in the offsets.
            for (std::size_t i = 0; i < offsets.size() && listed < 12; ++i) {
                if (std::fabs(Milliseconds(offsets[i])) > 20.0) {
                    std::printf(" %zu: %.0f;", i, Milliseconds(offsets[i]));
                    ++listed;
                }
            }
            std::printf(listed == 0 ? " none\n" : "\n");
            std::printf("drops (s from the first picture: count):");
            for (const auto& [at, count] : drops)
                std::printf(" %.1f: %llu;", at, static_cast<unsigned long long>(count));
            std::printf(drops.empty() ? " none\n" : "\n");
            std::printf("composed %llu frames on this thread, %.2f ms each on average\n",
                        static_cast<unsigned long long>(composed),
                        composed == 0 ? 0.0 : composeSeconds * 1e3 / static_cast<double>(composed));
            // Relative to one core, so several busy threads can pass 100 %: 90 s of CPU in 60 s
            // prints as 150 %.
            std::printf("CPU: %.1f s in %.1f s (%.0f %% of one core); load average %s\n", cpu, wall,
                        wall > 0.0 ? cpu * 100.0 / wall : 0.0, LoadAverage().c_str());
            std::printf("CPU by thread (s):");
            for (const auto& [name, seconds] : threads) {
                // A name missing from the first snapshot is inserted as 0, so a thread started
                // later is charged with its full time.
                const double spent = seconds - threadsAtFirst[name];
                // Smaller amounts would print as 0.0.
                if (spent >= 0.05)
                    std::printf(" %s %.1f;", name.c_str(), spent);
            }
            std::printf("\n");
            std::printf("A/V offset p95 %.0f ms, dropped %llu of %llu frames\n", p95,
                        static_cast<unsigned long long>(counts.dropped),
                        static_cast<unsigned long long>(frames));
            // Puts the report out before the end of the block tears the playback down.
            std::fflush(stdout);
        }
    }
    return status;
}

}  // namespace
}  // namespace velvica::bench

// The exit status is 2 for a bad command line; otherwise it is what Run returns.
int main(int argc, char** argv) {
    velvica::bench::Options options;
    if (!velvica::bench::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: av_sync --file STREAM.ts [--seconds S]\n");
        return 2;
    }
    return velvica::bench::Run(options);
}
