// idle_cpu: the CPU time the source filter takes while its stream is silent, next to ffmpeg
// waiting on the same kind of stream, both measured over the same seconds.
//
// Inside a private network namespace that it creates, the program starts ffmpeg on one
// multicast group and the filter (created directly, joined to a small event sink) on
// another, and sends both the same transport stream through loopback: the 2 s fixture
// mpeg2_sd_4x3.ts, 7 packets a datagram, at its own rate. Then it measures two idle states:
//
//   1. Tables scanned, no pin connected: the filter has posted "tables complete" (800000)
//      and is in its playing phase; the stream has ended.
//   2. Pins connected and waiting: as the player does, the filter is stopped, the video
//      (0x100) and audio (0x101) streams are selected, the "Video" and "Audio" pins are
//      connected to null sinks, both outputs are enabled and sinks and filter run. The stream
//      is sent once more to both groups, so that it flows through the pins, and ends.
//
// Each state: 1 s of quiet, then the CPU time (user + system, all threads) of this process
// (getrusage) and of ffmpeg (/proc/PID/stat, in clock ticks) over the same S seconds, measured
// at the same time; nothing else runs in this process meanwhile. The run time of each thread
// (/proc/.../task/*/schedstat, in nanoseconds; the measuring thread left out) is read over the
// same seconds: it shows where the filter's time goes, and it still compares the two when
// ffmpeg stays below the clock tick.
//
//   idle_cpu [--seconds S] [--ffmpeg PROGRAM]
//
// A ratio from clock ticks needs at least 10 of ffmpeg's; an idle ffmpeg takes fewer over
// 10 s, and then the ratio comes from the threads' run time. The last line reads
//   idle-cpu: pins connected: filter X ms/s (Y % of a core), ffmpeg Z ms/s (W % of a core)
//   [by thread run time ...], ratio R

#include <arpa/inet.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter/input/graph_events.h"
#include "filter/shell/push_source_udp.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "platform/media/input_pin.h"
#include "platform/media/media_event_sink.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/network_namespace.h"

namespace velvica::bench {
namespace {

constexpr const char* kFilterGroup = "239.255.10.1";
constexpr std::uint16_t kFilterPort = 5000;
constexpr const char* kPeerGroup = "239.255.10.2";
constexpr std::uint16_t kPeerPort = 5002;
constexpr const char* kLoopback = "127.0.0.1";

constexpr std::size_t kDatagramBytes = 7 * 188;
// The fixture plays for 2 s; sent over that time it arrives at its own rate.
constexpr const char* kFixture = VELVICA_FIXTURE_DIR "/mpeg2_sd_4x3.ts";
constexpr double kStreamSeconds = 2.0;
constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kAudioPid = 0x101;
constexpr std::uint8_t kVideoAndAudioOutputs = 0x04 | 0x08;

constexpr auto kQuiet = std::chrono::seconds(1);
constexpr int kTablesTimeoutMs = 10000;
constexpr auto kJoinTimeout = std::chrono::seconds(10);

using Datagrams = std::vector<std::vector<std::byte>>;

struct Options {
    double seconds = 10;
    std::string ffmpeg = "ffmpeg";
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (argument == "--ffmpeg" && i + 1 < argc) {
            options.ffmpeg = argv[++i];
        } else {
            return false;
        }
    }
    return options.seconds > 0;
}

// Stands in for the graph: keeps the codes of the events the filter posts.
class EventWaiter final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t, std::intptr_t) override {
        {
            std::lock_guard hold(lock_);
            codes_.push_back(code);
        }
        posted_.notify_all();
        return S_OK;
    }

    // Waits up to `timeoutMs` for event `code`; true when it came.
    bool WaitFor(std::int32_t code, int timeoutMs) {
        std::unique_lock hold(lock_);
        return posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
        });
    }

private:
    ~EventWaiter() override = default;

    std::mutex lock_;
    std::condition_variable posted_;
    std::vector<std::int32_t> codes_;
};

// A renderer stand-in: one input pin that accepts any type and counts the samples it gets.
class NullSink final : public CBaseFilter<> {
public:
    NullSink() : CBaseFilter(MakeGuid("{EF3A1A81-2333-4093-B77E-C34903EADDAF}")), pin_(*this) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    IPin* Input() { return &pin_; }
    int Samples() const { return samples_.load(); }

private:
    ~NullSink() override { Stop(); }

    class Pin final : public CBaseInputPin {
    public:
        explicit Pin(NullSink& sink) : CBaseInputPin("In", sink), sink_(sink) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT Receive(IMediaSample*) override {
            const HRESULT hr = CheckStreaming();
            if (hr == S_OK)
                ++sink_.samples_;
            return hr;
        }

    private:
        NullSink& sink_;
    };

    std::atomic<int> samples_{0};
    Pin pin_;
};

// The fixture cut into datagrams; empty when it cannot be read.
Datagrams FixtureDatagrams() {
    std::ifstream file(kFixture, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    Datagrams datagrams;
    for (std::size_t at = 0; at < bytes.size(); at += kDatagramBytes) {
        const auto* from = reinterpret_cast<const std::byte*>(bytes.data() + at);
        datagrams.emplace_back(from, from + std::min(kDatagramBytes, bytes.size() - at));
    }
    return datagrams;
}

double StreamBitsPerSecond(const Datagrams& datagrams) {
    std::size_t bytes = 0;
    for (const auto& datagram : datagrams)
        bytes += datagram.size();
    return 8.0 * static_cast<double>(bytes) / kStreamSeconds;
}

// Sends the stream to both groups at the same time; true when every datagram went out.
bool SendToBoth(const Datagrams& datagrams) {
    const double rate = StreamBitsPerSecond(datagrams);
    auto send = [&](const char* group, std::uint16_t port) -> std::size_t {
        testing::MulticastSender sender(group, port);
        return sender.Ready() ? sender.SendPaced(datagrams, rate) : 0;
    };
    std::size_t toPeer = 0;
    std::thread peer([&] { toPeer = send(kPeerGroup, kPeerPort); });
    const std::size_t toFilter = send(kFilterGroup, kFilterPort);
    peer.join();
    return toFilter == datagrams.size() && toPeer == datagrams.size();
}

// ffmpeg reading one group, as a child process that dies with this one.
class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Kill(); }

    // Starts `program` on the group. Call it while this process has no other thread.
    bool Start(const std::string& program, const std::string& url) {
        std::vector<std::string> arguments = {program, "-nostdin", "-loglevel", "error", "-i",
                                              url,     "-f",       "null",      "-"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return true;
    }

    pid_t Pid() const { return pid_; }

    bool Running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // SIGTERM, then SIGKILL when ffmpeg has not ended within 2 s.
    void Kill() {
        if (!Running())
            return;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

std::uint32_t Ipv4(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// True when some socket of the namespace has joined `group` (/proc/net/igmp).
bool GroupJoined(const char* group) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(Ipv4(group)));
    std::ifstream igmp("/proc/net/igmp");
    const std::string text((std::istreambuf_iterator<char>(igmp)),
                           std::istreambuf_iterator<char>());
    return text.find(hex) != std::string::npos;
}

bool WaitForPeerJoin(PeerProcess& peer) {
    const auto deadline = std::chrono::steady_clock::now() + kJoinTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!peer.Running())
            return false;
        if (GroupJoined(kPeerGroup))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// CPU time of this process, all threads, in seconds.
double OwnCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// utime + stime of process `pid`, all threads, in clock ticks; -1 when unreadable.
long long ProcessTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // The name in parentheses may hold spaces; the fields after it start with the state (3).
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    for (int number = 3; fields >> field && number <= 15; ++number) {
        if (number == 14)
            utime = std::atoll(field.c_str());
        else if (number == 15)
            stime = std::atoll(field.c_str());
    }
    return utime >= 0 && stime >= 0 ? utime + stime : -1;
}

struct ThreadTime {
    std::string name;
    std::uint64_t ns = 0;
};

// The run time of each thread of a process (by thread id), from its schedstat; empty when
// the kernel does not keep it.
std::map<pid_t, ThreadTime> ThreadTimes(const std::string& process) {
    std::map<pid_t, ThreadTime> times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::ifstream comm(task.path() / "comm");
        ThreadTime time;
        if (!(schedstat >> time.ns) || !std::getline(comm, time.name))
            continue;
        times[std::atoi(task.path().filename().c_str())] = time;
    }
    return times;
}

// Run time per thread name between two readings (threads that ended meanwhile are left out).
std::map<std::string, std::uint64_t> ByName(const std::map<pid_t, ThreadTime>& before,
                                            const std::map<pid_t, ThreadTime>& after) {
    std::map<std::string, std::uint64_t> byName;
    for (const auto& [id, time] : after) {
        const auto earlier = before.find(id);
        const std::uint64_t start = earlier != before.end() ? earlier->second.ns : 0;
        byName[time.name] += time.ns >= start ? time.ns - start : 0;
    }
    return byName;
}

std::map<pid_t, ThreadTime> Without(std::map<pid_t, ThreadTime> times, pid_t thread) {
    times.erase(thread);
    return times;
}

std::uint64_t Total(const std::map<std::string, std::uint64_t>& byName) {
    std::uint64_t total = 0;
    for (const auto& entry : byName)
        total += entry.second;
    return total;
}

struct Window {
    double wall = 0;                                     // seconds
    double filterCpu = 0;                                // seconds, getrusage
    long long peerTicks = -1;                            // /proc/PID/stat; -1 when unreadable
    std::map<std::string, std::uint64_t> filterThreads;  // schedstat ns by thread name
    std::uint64_t peerRunNs = 0;                         // schedstat ns, all threads
};

// Measures this process and the peer over the same `seconds`. This process's own readings
// are taken outside its getrusage pair, so that they do not count as the filter's.
Window Measure(pid_t peer, double seconds) {
    const std::string peerProcess = "/proc/" + std::to_string(peer);
    Window window;
    const auto ownThreadsBefore = ThreadTimes("/proc/self");
    const auto peerThreadsBefore = ThreadTimes(peerProcess);
    const long long peerBefore = ProcessTicks(peer);
    const auto start = std::chrono::steady_clock::now();
    const double ownBefore = OwnCpuSeconds();

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

    const double ownAfter = OwnCpuSeconds();
    const auto end = std::chrono::steady_clock::now();
    const long long peerAfter = ProcessTicks(peer);
    const auto peerThreadsAfter = ThreadTimes(peerProcess);
    const auto ownThreadsAfter = ThreadTimes("/proc/self");

    window.wall = std::chrono::duration<double>(end - start).count();
    window.filterCpu = ownAfter - ownBefore;
    if (peerBefore >= 0 && peerAfter >= peerBefore)
        window.peerTicks = peerAfter - peerBefore;
    // The measuring thread is no part of the filter.
    const pid_t self = ::gettid();
    window.filterThreads = ByName(Without(ownThreadsBefore, self), Without(ownThreadsAfter, self));
    window.peerRunNs = Total(ByName(peerThreadsBefore, peerThreadsAfter));
    return window;
}

double TickSeconds() {
    static const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return tick;
}

// "X ms/s (Y % of a core)" for `cpu` seconds over `wall` seconds.
std::string PerSecond(double cpu, double wall) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f ms/s (%.3f %% of a core)", 1000.0 * cpu / wall,
                  100.0 * cpu / wall);
    return text;
}

// The fewest clock ticks of ffmpeg's that make a ratio: one tick either way is then at most
// a tenth of its figure.
constexpr long long kTicksForRatio = 10;

// The ratio filter/ffmpeg by getrusage and /proc/PID/stat, or why there is none.
std::string Ratio(const Window& window) {
    char text[200];
    if (window.peerTicks < kTicksForRatio) {
        std::snprintf(text, sizeof text,
                      "no ratio from these: ffmpeg stayed near the clock's resolution (%lld ticks "
                      "of %.0f ms over %.1f s; fewer than %lld)",
                      std::max(window.peerTicks, 0LL), 1000.0 * TickSeconds(), window.wall,
                      kTicksForRatio);
    } else {
        const double peer = static_cast<double>(window.peerTicks) * TickSeconds();
        std::snprintf(text, sizeof text, "ratio filter/ffmpeg %.1f", window.filterCpu / peer);
    }
    return text;
}

void Report(const char* title, const Window& window) {
    const double peerCpu =
        window.peerTicks >= 0 ? static_cast<double>(window.peerTicks) * TickSeconds() : 0.0;
    std::printf("%s, %.1f s, both measured at the same time:\n", title, window.wall);
    std::printf("  filter (getrusage, all threads of this process): %.1f ms CPU = %s\n",
                1000.0 * window.filterCpu, PerSecond(window.filterCpu, window.wall).c_str());
    if (window.peerTicks < 0) {
        std::printf("  ffmpeg: /proc/PID/stat unreadable\n");
    } else {
        std::printf("  ffmpeg (/proc/PID/stat, %.0f ms ticks): %lld ticks = %.0f ms CPU = %s\n",
                    1000.0 * TickSeconds(), window.peerTicks, 1000.0 * peerCpu,
                    PerSecond(peerCpu, window.wall).c_str());
    }
    std::printf("  %s\n", Ratio(window).c_str());

    const std::uint64_t filterRunNs = Total(window.filterThreads);
    if (filterRunNs == 0 && window.peerRunNs == 0)
        return;
    std::printf("  run time of the filter's threads (schedstat, ns):");
    std::vector<std::pair<std::string, std::uint64_t>> threads(window.filterThreads.begin(),
                                                               window.filterThreads.end());
    std::sort(threads.begin(), threads.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [name, ns] : threads)
        std::printf(" %s %.3f ms/s;", name.c_str(), static_cast<double>(ns) / 1e6 / window.wall);
    std::printf("\n    filter %.3f ms/s, ffmpeg %.3f ms/s",
                static_cast<double>(filterRunNs) / 1e6 / window.wall,
                static_cast<double>(window.peerRunNs) / 1e6 / window.wall);
    if (window.peerRunNs > 0)
        std::printf(", ratio %.1f",
                    static_cast<double>(filterRunNs) / static_cast<double>(window.peerRunNs));
    std::printf("\n");
}

// The last line: the connected filter against ffmpeg, by getrusage and /proc/PID/stat when
// ffmpeg took enough clock ticks, otherwise by the threads' run time.
void Summarise(const Window& window) {
    std::printf("idle-cpu: pins connected: ");
    if (window.peerTicks >= kTicksForRatio) {
        const double peerCpu = static_cast<double>(window.peerTicks) * TickSeconds();
        std::printf("filter %s, ffmpeg %s, ratio %.1f\n",
                    PerSecond(window.filterCpu, window.wall).c_str(),
                    PerSecond(peerCpu, window.wall).c_str(), window.filterCpu / peerCpu);
        return;
    }
    const double filterRun = static_cast<double>(Total(window.filterThreads)) / 1e9;
    const double peerRun = static_cast<double>(window.peerRunNs) / 1e9;
    if (peerRun > 0) {
        std::printf(
            "filter %s, ffmpeg %s by thread run time (ffmpeg below the clock's "
            "resolution), ratio %.1f\n",
            PerSecond(filterRun, window.wall).c_str(), PerSecond(peerRun, window.wall).c_str(),
            filterRun / peerRun);
    } else {
        std::printf(
            "filter %s, ffmpeg %lld ticks of %.0f ms over %.1f s: below the clock's "
            "resolution, no ratio\n",
            PerSecond(window.filterCpu, window.wall).c_str(), std::max(window.peerTicks, 0LL),
            1000.0 * TickSeconds(), window.wall);
    }
}

ComPtr<IPin> FindPin(CPushSourceUdp& filter, const char* name) {
    ComPtr<IPin> pin;
    filter.FindPin(name, pin.Put());
    return pin;
}

int Fail(const char* what) {
    std::fprintf(stderr, "idle_cpu: %s\n", what);
    return 1;
}

int RunBenchmark(const Options& options) {
    const Datagrams datagrams = FixtureDatagrams();
    if (datagrams.empty())
        return Fail("the fixture mpeg2_sd_4x3.ts cannot be read");

    // ffmpeg first, while this process has no thread besides the main one.
    PeerProcess peer;
    const std::string url = "udp://" + std::string(kPeerGroup) + ":" + std::to_string(kPeerPort) +
                            "?localaddr=" + kLoopback;
    if (!peer.Start(options.ffmpeg, url))
        return Fail("ffmpeg could not be started");
    if (!WaitForPeerJoin(peer))
        return Fail("ffmpeg did not join its group (is it installed? --ffmpeg names it)");

    ComPtr<EventWaiter> events(new EventWaiter);
    ComPtr<CPushSourceUdp> filter(new CPushSourceUdp);
    filter->JoinFilterGraph(events.Get(), "source");
    filter->SetMulticastIp(Ipv4(kFilterGroup));
    filter->SetPort(kFilterPort);
    filter->SetNicIp(Ipv4(kLoopback));
    ComPtr<NullSink> videoSink(new NullSink);
    ComPtr<NullSink> audioSink(new NullSink);
    ComPtr<IPin> videoPin = FindPin(*filter, "Video");
    ComPtr<IPin> audioPin = FindPin(*filter, "Audio");
    // Whatever happens below, the filter, the sinks and ffmpeg end before the program does.
    struct Cleanup {
        CPushSourceUdp& filter;
        NullSink& videoSink;
        NullSink& audioSink;
        IPin* videoPin;
        IPin* audioPin;
        ~Cleanup() {
            filter.Stop();
            filter.Stop();
            videoSink.Stop();
            audioSink.Stop();
            for (IPin* pin : {videoPin, audioPin, videoSink.Input(), audioSink.Input()}) {
                if (pin != nullptr)
                    pin->Disconnect();
            }
            filter.JoinFilterGraph(nullptr, nullptr);
        }
    } cleanup{*filter, *videoSink, *audioSink, videoPin.Get(), audioPin.Get()};
    if (!videoPin || !audioPin)
        return Fail("the filter has no \"Video\" or \"Audio\" pin");

    if (filter->Run(0) != S_OK)
        return Fail("the filter did not start on its group");
    std::printf(
        "Sending %zu datagrams of mpeg2_sd_4x3.ts (%.2f Mbit/s, %.0f s) to %s:%u "
        "(filter) and %s:%u (ffmpeg)...\n",
        datagrams.size(), StreamBitsPerSecond(datagrams) / 1e6, kStreamSeconds, kFilterGroup,
        kFilterPort, kPeerGroup, kPeerPort);
    std::fflush(stdout);
    if (!SendToBoth(datagrams))
        return Fail("not every datagram could be sent");
    if (!events->WaitFor(kEventTablesComplete, kTablesTimeoutMs))
        return Fail("the filter did not post 800000 (tables complete)");
    std::this_thread::sleep_for(kQuiet);
    if (!peer.Running())
        return Fail("ffmpeg ended early");
    const Window tablesOnly = Measure(peer.Pid(), options.seconds);

    // What the player does once the tables are complete.
    if (filter->Stop() != S_OK)
        return Fail("the first Stop failed");
    if (filter->SelectStreams(kVideoPid, kAudioPid, 0, 0) != S_OK)
        return Fail("SelectStreams failed");
    if (videoPin->Connect(videoSink->Input(), nullptr) != S_OK ||
        audioPin->Connect(audioSink->Input(), nullptr) != S_OK)
        return Fail("the video or audio pin did not connect to its sink");
    if (filter->EnableOutputs(kVideoAndAudioOutputs) != S_OK || videoSink->Run(0) != S_OK ||
        audioSink->Run(0) != S_OK || filter->Run(0) != S_OK)
        return Fail("the connected graph did not run");
    std::printf("Pins connected and running; sending the stream again...\n");
    std::fflush(stdout);
    if (!SendToBoth(datagrams))
        return Fail("not every datagram could be sent");
    std::this_thread::sleep_for(kQuiet);
    if (!peer.Running())
        return Fail("ffmpeg ended early");
    std::printf("The sinks received %d video and %d audio samples.\n\n", videoSink->Samples(),
                audioSink->Samples());
    std::fflush(stdout);
    if (videoSink->Samples() == 0 || audioSink->Samples() == 0)
        return Fail("no samples reached a sink: the pins are not in the player's state");
    const Window connected = Measure(peer.Pid(), options.seconds);

    Report("Tables scanned, no pin connected", tablesOnly);
    Report("Video and audio pins connected, waiting", connected);
    Summarise(connected);
    return 0;
}

}  // namespace
}  // namespace velvica::bench

int main(int argc, char** argv) {
    using namespace velvica::bench;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: idle_cpu [--seconds S] [--ffmpeg PROGRAM]\n");
        return 2;
    }
    // Before any thread exists.
    if (!velvica::testing::EnterPrivateNetwork()) {
        std::fprintf(stderr, "idle_cpu: needs a private network namespace (%s)\n",
                     velvica::testing::PrivateNetworkProblem().c_str());
        return 1;
    }
    return RunBenchmark(options);
}
