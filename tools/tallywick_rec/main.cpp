// tallywick-rec: records a UDP multicast stream to a file with the recorder component, which
// it creates by class identifier through the program folder's manifest, as the player does.
//
//   tallywick-rec [--nic ADDR] [--stop SECONDS] [--chunk BYTES] [--rcvbuf BYTES]
//                 udp://@GROUP:PORT FILE
//
// The group is joined on the interface with address ADDR, by default the loopback interface
// 127.0.0.1. Every few seconds the tool shows the receive rate and the bytes written. It stops
// on SIGINT or SIGTERM, or at the stop time, and exits once the file is complete and closed.
//
// Exit status: 0 recorded, 1 the recording could not be made (no recorder, the file cannot be
// created, the group cannot be received), 2 bad command line.

#include <signal.h>
#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/window/message_queue.h"
#include "recorder/tallywick_interface.h"
#include "tools/tallywick_rec/source_url.h"

namespace {

using velvica::HRESULT;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int32_t kDefaultChunkSize = 65800;
constexpr std::int32_t kDefaultReceiveBufferSize = 5264000;
constexpr double kStatusSeconds = 2.0;

std::string DescribeStartError(HRESULT hr, std::uint16_t port) {
    if (hr == 0x801)
        return "cannot bind port " + std::to_string(port) + " (in use by another program?)";
    if (velvica::HRESULT_FACILITY(hr) == velvica::FACILITY_WIN32)
        return std::strerror(static_cast<int>(velvica::HRESULT_CODE(hr)));
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::int64_t FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

struct Options {
    std::string nic = "127.0.0.1";
    std::int32_t stopSeconds = 0;
    std::int32_t chunkSize = 0;
    std::int32_t receiveBufferSize = 0;
    std::string url;
    std::string file;
};

// Records until a signal or the stop time; the recorder is released (file closed) on return.
int Record(const Options& options, const velvica::rec::SourceUrl& source,
           std::uint32_t interfaceAddress, const sigset_t& stopSignals) {
    using namespace velvica;
    ComPtr<ITallywick> recorder;
    const HRESULT created =
        CoCreateInstance(CLSID_Tallywick, nullptr, CLSCTX_INPROC_SERVER, &recorder);
    if (FAILED(created) || !recorder) {
        std::fprintf(stderr, "tallywick-rec: cannot create the recorder (0x%08X)\n",
                     static_cast<unsigned>(created));
        return kExitFailed;
    }
    if (options.chunkSize > 0 || options.receiveBufferSize > 0) {
        recorder->SetBufferSizes(
            options.chunkSize > 0 ? options.chunkSize : kDefaultChunkSize,
            options.receiveBufferSize > 0 ? options.receiveBufferSize : kDefaultReceiveBufferSize);
    }
    recorder->SetOutputFile(options.file.c_str());
    if (FileSize(options.file) < 0) {
        std::fprintf(stderr, "tallywick-rec: cannot create %s\n", options.file.c_str());
        return kExitFailed;
    }
    // The window is the tool's message queue: the recorder posts to it when it has ended.
    MessageQueue window;
    recorder->SetSource(source.group, source.port, interfaceAddress, -1);
    recorder->SetStopTime(options.stopSeconds, &window);
    const HRESULT started = recorder->Start();
    if (started != S_OK) {
        std::fprintf(stderr, "tallywick-rec: cannot receive %s: %s\n", options.url.c_str(),
                     DescribeStartError(started, source.port).c_str());
        return kExitFailed;
    }
    std::printf("Recording %s on %s to %s", options.url.c_str(), options.nic.c_str(),
                options.file.c_str());
    if (options.stopSeconds > 0)
        std::printf(" for %" PRId32 " s", options.stopSeconds);
    std::printf(" (Ctrl+C stops)\n");
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    double nextStatus = kStatusSeconds;
    const char* reason = "stop time reached";
    for (;;) {
        const timespec wait{0, 250'000'000};
        const int signal = ::sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal > 0) {
            reason = signal == SIGINT ? "interrupted" : "terminated";
            break;
        }
        if (const auto message = window.Take(0); message && message->message == WM_USER)
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= nextStatus) {
            std::int32_t rate = 0;
            recorder->GetByteRate(&rate);
            std::printf("%8.1f s  %10.1f kB/s  %14" PRId64 " bytes written\n", elapsed,
                        rate / 1000.0, FileSize(options.file));
            std::fflush(stdout);
            nextStatus += kStatusSeconds;
        }
    }
    recorder->Stop();
    recorder = nullptr;  // returns once everything is written and the file is closed
    std::printf("Stopped (%s): %" PRId64 " bytes written to %s\n", reason, FileSize(options.file),
                options.file.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Records a UDP multicast stream to a file with the recorder component.\n"
        "Exit status: 0 recorded, 1 the recording could not be made, 2 bad command line."};
    app.name("tallywick-rec");
    Options options;
    app.add_option("--nic", options.nic,
                   "address of the interface to receive on (default 127.0.0.1, the loopback "
                   "interface; 0.0.0.0 lets the routing table choose)");
    app.add_option("--stop", options.stopSeconds, "stop after this many seconds")
        ->check(CLI::PositiveNumber);
    app.add_option("--chunk", options.chunkSize, "bytes gathered before each write (65800)")
        ->check(CLI::PositiveNumber);
    app.add_option("--rcvbuf", options.receiveBufferSize,
                   "socket receive buffer in bytes (5264000)")
        ->check(CLI::PositiveNumber);
    app.add_option("URL", options.url, "the stream, udp://@GROUP:PORT")->required();
    app.add_option("FILE", options.file, "the file to write (replaced if it exists)")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    const std::optional<velvica::rec::SourceUrl> source = velvica::rec::ParseSourceUrl(options.url);
    if (!source) {
        std::fprintf(stderr,
                     "tallywick-rec: not a stream address: %s (expected udp://@GROUP:PORT)\n",
                     options.url.c_str());
        return kExitUsage;
    }
    const std::optional<std::uint32_t> interfaceAddress = velvica::rec::ParseIpv4(options.nic);
    if (!interfaceAddress) {
        std::fprintf(stderr, "tallywick-rec: not an IPv4 address: %s\n", options.nic.c_str());
        return kExitUsage;
    }

    // Blocked before the recorder starts its threads, so that only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    velvica::CoInitialize();
    const int status = Record(options, *source, *interfaceAddress, stopSignals);
    velvica::CoUninitialize();
    return status;
}
