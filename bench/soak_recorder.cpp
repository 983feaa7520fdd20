// soak_recorder: the recorder program (`tallywick-rec`, with the recorder component) receiving
// numbered datagrams at 500 Mbit/s for minutes, and whether it loses any.
//
// Inside a private network namespace that it creates (only loopback, multicast through
// 127.0.0.1, TTL 0), it starts `tallywick-rec udp://@GROUP:PORT PIPE` from the program folder
// with a named pipe as its file, reads the pipe on a thread of its own and checks every
// 1316-byte datagram the recorder wrote: the number in bytes 4 to 11 (bench/numbered_sender.h)
// and the sync byte of each of its seven packets. A recording of 500 Mbit/s for 10 minutes is
// 37.5 GB; through the pipe nothing is kept. The sender (NumberedSender) sends for --minutes
// at --mbit in pieces of --sample-seconds; after each piece the recorder's resident memory,
// threads and descriptors and the kernel's drops on its socket are sampled. Then the recorder
// is stopped with SIGINT and writes what it holds; the pipe ends when it closes the file.
//
// The recorder keeps no loss counter of its own (its queue to the writer is unbounded); what
// it can lose is dropped by the kernel when its socket's receive buffer is full, which
// /proc/net/udp shows per socket and /proc/net/snmp (RcvbufErrors) for the namespace. The last
// line reads
//   soak: recorder M min at R Mbit/s: sent S datagrams, recorded C, lost L (...); kernel drops
//   K; recorder RSS ...; nothing lost|LOST
//
//   soak_recorder --program-folder DIR [--minutes M] [--mbit R] [--sample-seconds S]

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/numbered_sender.h"
#include "bench/sequence_tally.h"
#include "bench/soak_sample.h"
#include "tests/player_e2e/child_process.h"
#include "tests/support/network_namespace.h"

using velvica::bench::LoadAverage;

namespace velvica::bench {
namespace {

using namespace velvica::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kGroup = "239.255.63.1";
constexpr std::uint16_t kPort = 6300;
constexpr std::size_t kPacketSize = 188;
constexpr int kPipeBytes = 1 << 20;

struct Options {
    std::string programFolder;
    double minutes = 10.0;
    double mbit = 500.0;
    double sampleSeconds = 30.0;
};

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{
        "soak_recorder: tallywick-rec receiving a high-rate stream for minutes; what it "
        "loses"};
    app.add_option("--program-folder", options.programFolder,
                   "the program folder with tallywick-rec")
        ->required();
    app.add_option("--minutes", options.minutes, "sending time")->check(CLI::PositiveNumber);
    app.add_option("--mbit", options.mbit, "rate in Mbit/s")->check(CLI::PositiveNumber);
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

// Sockets of this namespace that joined kGroup, from /proc/net/igmp.
int GroupMembers() {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%08X", static_cast<unsigned>(::inet_addr(kGroup)));
    std::ifstream igmp("/proc/net/igmp");
    std::string line;
    while (std::getline(igmp, line)) {
        if (line.empty() || line[0] != '\t')
            continue;
        std::istringstream fields(line);
        std::string group;
        int users = 0;
        if (fields >> group >> users && group == wanted)
            return users;
    }
    return 0;
}

// Datagrams the kernel dropped for the UDP sockets of `pid` (full receive buffer).
std::uint64_t SocketDrops(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    std::uint64_t drops = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> values;
        std::string value;
        while (fields >> value)
            values.push_back(value);
        if (values.size() >= 13 && inodes.count(values[9]) != 0)
            drops += std::stoull(values.back());
    }
    return drops;
}

// The namespace's UDP RcvbufErrors from /proc/net/snmp.
std::uint64_t ReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header;
    std::string values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Udp:", 0) != 0)
            continue;
        std::istringstream names(header);
        std::istringstream numbers(values);
        std::string name;
        std::string number;
        while (names >> name && numbers >> number) {
            if (name == "RcvbufErrors")
                return std::stoull(number);
        }
    }
    return 0;
}

// Reads the recording from the pipe and checks each datagram.
class PipeChecker {
public:
    explicit PipeChecker(std::uint64_t expected) : tally_(expected) {}

    // Opens the pipe (waits for the writer) and reads until the writer closes it.
    void Run(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem_ = std::string("cannot open the pipe: ") + std::strerror(errno);
            done_.store(true);
            return;
        }
        (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
        std::vector<std::uint8_t> buffer(kPipeBytes + kDatagramSize);
        std::size_t held = 0;  // bytes of an incomplete datagram at the front
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data() + held, kPipeBytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got < 0)
                    problem_ = std::string("reading the pipe: ") + std::strerror(errno);
                break;
            }
            bytes_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
            held += static_cast<std::size_t>(got);
            std::size_t offset = 0;
            for (; held - offset >= kDatagramSize; offset += kDatagramSize)
                Check(buffer.data() + offset);
            std::memmove(buffer.data(), buffer.data() + offset, held - offset);
            held -= offset;
        }
        leftover_ = held;
        ::close(fd);
        done_.store(true);
    }

    std::uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
    bool Done() const { return done_.load(); }
    // After Done():
    const SequenceTally& Tally() const { return tally_; }
    std::uint64_t Damaged() const { return damaged_; }
    std::size_t Leftover() const { return leftover_; }
    const std::string& Problem() const { return problem_; }

private:
    void Check(const std::uint8_t* datagram) {
        for (std::size_t offset = 0; offset < kDatagramSize; offset += kPacketSize) {
            if (datagram[offset] != 0x47) {
                ++damaged_;
                return;
            }
        }
        tally_.Add(DatagramNumber(datagram));
    }

    SequenceTally tally_;
    std::uint64_t damaged_ = 0;
    std::size_t leftover_ = 0;
    std::string problem_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> done_{false};
};

int Run(const Options& options) {
    if (!EnterPrivateNetwork()) {
        std::fprintf(stderr, "soak_recorder: no private network namespace: %s\n",
                     PrivateNetworkProblem().c_str());
        return 1;
    }
    const std::filesystem::path recorderProgram =
        std::filesystem::path(options.programFolder) / "tallywick-rec";
    if (::access(recorderProgram.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "soak_recorder: %s is missing\n", recorderProgram.c_str());
        return 1;
    }
    char folderTemplate[] = "/tmp/velvica-soak-rec-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::fprintf(stderr, "soak_recorder: cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path pipe = folder / "recording.ts";
    if (::mkfifo(pipe.c_str(), 0600) != 0) {
        std::fprintf(stderr, "soak_recorder: cannot make the pipe: %s\n", std::strerror(errno));
        std::filesystem::remove_all(folder);
        return 1;
    }

    const double bitsPerSecond = options.mbit * 1e6;
    const double datagramsPerSecond = bitsPerSecond / (8.0 * kDatagramSize);
    const auto total = static_cast<std::uint64_t>(datagramsPerSecond * options.minutes * 60.0);
    const auto piece = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(datagramsPerSecond * options.sampleSeconds));
    std::printf("soak_recorder: %.1f min at %.0f Mbit/s: %" PRIu64
                " datagrams of %zu bytes "
                "(%.1f GB); load average before: %s\n",
                options.minutes, options.mbit, total, kDatagramSize,
                static_cast<double>(total * kDatagramSize) / 1e9, LoadAverage().c_str());
    std::fflush(stdout);

    PipeChecker checker(total);
    std::thread reader([&checker, &pipe] { checker.Run(pipe.string()); });
    int status = 0;
    NumberedSender::Result sent;
    std::uint64_t socketDrops = 0;
    const std::uint64_t bufferErrorsBefore = ReceiveBufferErrors();
    std::string exit = "not started";
    SampleSeries series("min");
    {
        ChildOptions child;
        child.argv = {recorderProgram.string(),
                      "udp://@" + std::string(kGroup) + ":" + std::to_string(kPort), pipe.string()};
        child.outputFile = (folder / "tallywick-rec.log").string();
        ChildProcess recorder(child);
        const auto joinBy = Clock::now() + seconds(10);
        while (GroupMembers() < 1 && recorder.Running() && Clock::now() < joinBy)
            std::this_thread::sleep_for(milliseconds(20));
        if (GroupMembers() < 1) {
            std::fprintf(stderr, "soak_recorder: the recorder did not join %s\n", kGroup);
            status = 1;
        } else {
            std::this_thread::sleep_for(milliseconds(300));
            series.Add(SampleProcess(recorder.Pid(), 0.0));
            NumberedSender sender(kGroup, kPort);
            if (!sender.Ready()) {
                std::fprintf(stderr, "soak_recorder: the sender could not be set up\n");
                status = 1;
            }
            const auto started = Clock::now();
            for (std::uint64_t first = 0; status == 0 && first < total; first += piece) {
                const NumberedSender::Result part =
                    sender.Send(first, std::min(piece, total - first), bitsPerSecond);
                sent.sent += part.sent;
                sent.failed += part.failed;
                sent.seconds += part.seconds;
                const double minutes =
                    std::chrono::duration<double>(Clock::now() - started).count() / 60.0;
                const ProcessSample sample = SampleProcess(recorder.Pid(), minutes);
                series.Add(sample);
                socketDrops = SocketDrops(recorder.Pid());
                std::printf("%6.2f min  sent %11" PRIu64 "  through the pipe %11" PRIu64
                            "  kernel drops %" PRIu64
                            "  recorder RSS %7.1f MiB  threads %2d  "
                            "descriptors %2d\n",
                            minutes, sent.sent, checker.Bytes() / kDatagramSize, socketDrops,
                            static_cast<double>(sample.residentKb) / 1024.0, sample.threads,
                            sample.descriptors);
                std::fflush(stdout);
                if (!recorder.Running()) {
                    std::fprintf(stderr, "soak_recorder: the recorder ended while recording\n");
                    status = 1;
                }
            }
            // What the kernel still holds reaches the recorder before it is told to stop.
            std::this_thread::sleep_for(seconds(1));
            if (recorder.Running())
                socketDrops = SocketDrops(recorder.Pid());
        }
        recorder.Signal(SIGINT);
        const std::optional<int> ended = recorder.WaitExit(seconds(120));
        exit = ended ? DescribeWaitStatus(*ended) : "killed after 120 s";
        if (!ended || *ended != 0)
            status = 1;
    }
    // The recorder has closed the pipe (or was killed): the reader sees its end. Where the
    // recorder never opened it, the reader still waits in open(): a writer that comes and goes
    // ends that wait (when nobody reads any more, this open fails and does nothing).
    if (const int release = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); release >= 0)
        ::close(release);
    reader.join();
    const std::uint64_t bufferErrors = ReceiveBufferErrors() - bufferErrorsBefore;
    std::ifstream log(folder / "tallywick-rec.log");
    std::string line;
    std::string lastLine;
    while (std::getline(log, line))
        if (!line.empty())
            lastLine = line;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    const SequenceTally& tally = checker.Tally();
    std::printf("\nrecorder samples:\n");
    series.PrintTable(stdout);
    std::printf("recorder: %s; its last line: %s\n", exit.c_str(), lastLine.c_str());
    if (!checker.Problem().empty())
        std::printf("pipe: %s\n", checker.Problem().c_str());
    const double achieved =
        sent.seconds > 0 ? static_cast<double>(sent.sent) * kDatagramSize * 8.0 / sent.seconds / 1e6
                         : 0.0;
    std::printf("sent %" PRIu64 " datagrams (%" PRIu64
                " refused by the kernel) in %.1f s, %.1f "
                "Mbit/s; through the pipe %" PRIu64 " bytes (%" PRIu64
                " over whole datagrams); "
                "load average after: %s\n",
                sent.sent, sent.failed, sent.seconds, achieved, checker.Bytes(),
                static_cast<std::uint64_t>(checker.Leftover()), LoadAverage().c_str());
    const std::uint64_t lost = total - tally.Received();
    const bool nothingLost = status == 0 && sent.sent == total && lost == 0 &&
                             checker.Damaged() == 0 && tally.OutOfOrder() == 0 &&
                             checker.Leftover() == 0;
    std::printf("soak: recorder %.1f min at %.0f Mbit/s (%.1f reached): sent %" PRIu64
                " datagrams, recorded %" PRIu64 ", lost %" PRIu64 " (gaps %" PRIu64
                ", longest %" PRIu64 "; out of order %" PRIu64 ", damaged %" PRIu64
                "); kernel drops on the recorder's socket %" PRIu64
                " (namespace RcvbufErrors %" PRIu64 "); recorder %s; %s\n",
                options.minutes, options.mbit, achieved, sent.sent, tally.Received(), lost,
                tally.Gaps(), tally.LongestGap(), tally.OutOfOrder(), checker.Damaged(),
                socketDrops, bufferErrors,
                series.Summary(series.Samples().size() > 1 ? series.Samples()[1].at : 0.0).c_str(),
                nothingLost ? "nothing lost" : "LOST");
    return nothingLost ? 0 : 1;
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
        std::fprintf(stderr, "soak_recorder: %s\n", error.what());
        return 1;
    }
}
