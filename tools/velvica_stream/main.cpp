// velvica-stream: sends MPEG transport-stream files to UDP multicast groups the way a
// head-end does, in datagrams of 7 packets paced by each file's PCRs (or by a bit rate),
// looping each file into one endless stream. Several channels share one thread, which sleeps
// until the next datagram is due.
//
//   velvica-stream [options] FILE udp://GROUP:PORT [FILE udp://GROUP:PORT ...]
//   velvica-stream [options] --playlist channels.m3u
//
// It stops on SIGINT or SIGTERM, after --seconds, or with --once when every file was sent.

#include <signal.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/velvica_stream/channel_setup.h"
#include "tools/velvica_stream/pacing_choice.h"
#include "tools/velvica_stream/stream_address.h"
#include "tools/velvica_stream/stream_playlist.h"

namespace {

using namespace velvica::stream;

// These values are also spelled out in the help text below, so the two have to change together.
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotTransportStream = 3;
constexpr int kExitNetwork = 4;

constexpr const char* kDescription =
    "Sends MPEG transport-stream files to UDP multicast groups as a head-end does: 7 packets "
    "(1316 bytes) per datagram, paced by each file's PCRs, each file looped into one endless "
    "stream (continuity counters and PCR/PTS/DTS carried on across the loop).\n"
    "Channels come as FILE udp://GROUP:PORT pairs, or from a channel list whose udp:// lines "
    "each follow a line #EXTSRC:FILE (relative to the list's folder).\n"
    "By default nothing leaves the machine: interface 127.0.0.1, TTL 0.\n"
    "Exit status: 0 done (--once, --seconds, SIGINT or SIGTERM); 1 a file or the channel "
    "list cannot be read; 2 bad command line, destination or channel list; 3 a file is not a "
    "transport stream of 188-byte packets; 4 a socket cannot be set up or datagrams could "
    "not be sent.";

// A rate or seconds of 0 means that the option was not given. The ranges checked in main start
// above 0, so a user cannot enter that value.
struct Options {
    std::vector<std::string> pairs;
    std::string playlist;
    int ttl = 0;
    std::string interface = "127.0.0.1";
    double rate = 0;
    bool once = false;
    double seconds = 0;
    bool quiet = false;
};

// Warnings and notes go through here too, which keeps them on standard error and apart from the
// summaries on standard output.
void Error(const std::string& text) {
    std::fprintf(stderr, "velvica-stream: %s\n", text.c_str());
}

// The channels of the command line and of the channel list; exit status on failure.
std::optional<int> CollectChannels(const Options& options, std::vector<ChannelSource>& channels) {
    // An odd count means at least one entry, so back() is valid here.
    if (options.pairs.size() % 2 != 0) {
        Error("channels come in pairs FILE udp://GROUP:PORT; \"" + options.pairs.back() +
              "\" has no partner");
        return kExitUsage;
    }
    for (std::size_t i = 0; i < options.pairs.size(); i += 2) {
        const std::string& file = options.pairs[i];
        const std::string& url = options.pairs[i + 1];
        // A URL in a FILE place shows that a pair is reversed or that a file name was left out
        // earlier, which shifts the later arguments by one. Catching it here gives a clearer
        // message than a failed attempt to open the file.
        if (file.starts_with("udp://")) {
            Error("expected FILE before " + file + " (channels are FILE udp://GROUP:PORT)");
            return kExitUsage;
        }
        const ParsedAddress parsed = ParseStreamAddress(url);
        if (!parsed.address) {
            Error(url + ": " + parsed.error);
            return kExitUsage;
        }
        channels.push_back(ChannelSource{file, *parsed.address, {}});
    }
    // The list adds to the pairs from the command line rather than replacing them, so both can be
    // used in one run.
    if (!options.playlist.empty()) {
        const StreamPlaylist playlist = LoadStreamPlaylist(options.playlist);
        if (playlist.status != PlaylistStatus::kRead) {
            Error(options.playlist + ": " + playlist.error);
            // Only a list that cannot be read counts as unreadable; one that was read but rejected
            // is reported as a usage error, like a bad command line.
            return playlist.status == PlaylistStatus::kUnreadable ? kExitUnreadable : kExitUsage;
        }
        if (!options.quiet) {
            for (const std::string& warning : playlist.warnings)
                Error(options.playlist + ": " + warning);
        }
        for (const PlaylistChannel& channel : playlist.channels)
            channels.push_back(ChannelSource{channel.source, channel.address, channel.name});
    }
    if (channels.empty()) {
        Error(options.playlist.empty() ? "no channel to send (FILE udp://GROUP:PORT or --playlist)"
                                       : options.playlist +
                                             ": no channel to send (no udp:// "
                                             "line with an #EXTSRC line before it)");
        return kExitUsage;
    }
    // The check runs over the command line and the list together, because two streams sent to one
    // destination would arrive mixed. Group and port form the key, so one group may carry several
    // channels on different ports. The insert reports false in second when the pair is already
    // there.
    std::set<std::pair<std::uint32_t, std::uint16_t>> destinations;
    for (const ChannelSource& channel : channels) {
        if (!destinations.insert({channel.address.group, channel.address.port}).second) {
            Error(channel.address.Text() + " is given to more than one channel");
            return kExitUsage;
        }
    }
    // An empty result means success; a value is the exit status, and its message has already been
    // printed.
    return std::nullopt;
}

// main calls this only when a set-up left no sender, in which case failure is not kNone.
int ExitStatus(SetupFailure failure) {
    switch (failure) {
        case SetupFailure::kUnreadable:
            return kExitUnreadable;
        case SetupFailure::kNotTransportStream:
            return kExitNotTransportStream;
        case SetupFailure::kSocket:
            return kExitNetwork;
        case SetupFailure::kNone:
            break;
    }
    return 0;
}

// A due time that has already passed gives a negative duration, which sigtimedwait would refuse as
// invalid; clamped to 0, it makes the call check for a pending signal and return at once.
// 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
timespec ToTimespec(Clock::duration duration) {
    const auto nanoseconds = std::max<std::int64_t>(0, std::chrono::nanoseconds(duration).count());
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
}

// Sends until every channel has finished, the time is up or a stop signal arrives; returns
// why it stopped.
std::string Run(std::vector<ChannelSender>& senders, const Options& options,
                const sigset_t& stopSignals) {
    // All channels count from the same instant, so their due times can be compared and their
    // relative timing does not depend on their place in the list.
    const Clock::time_point start = Clock::now();
    for (ChannelSender& sender : senders)
        sender.Start(start);
    std::optional<Clock::time_point> end;
    if (options.seconds > 0) {
        end = start + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(options.seconds));
    }
    for (;;) {
        // One reading of the clock serves the whole round, so every channel is judged against the
        // same moment.
        const Clock::time_point now = Clock::now();
        if (end && now >= *end)
            return "time is up";
        // Collects the earliest due time among the unfinished channels. It stays empty when all
        // have finished, which ends the run; with looping on, that is not the usual way out.
        std::optional<Clock::time_point> next;
        for (ChannelSender& sender : senders) {
            const SendReport report = sender.SendDue(now);
            // The report carries an error only for the channel's first failure, so a dead network
            // does not fill the terminal. The total appears at the end.
            if (report.firstError != 0) {
                Error(sender.Label() + ": cannot send: " + std::strerror(report.firstError) +
                      " (later failures are only counted)");
            }
            if (report.timingRestartedBy > Clock::duration::zero() && !options.quiet) {
                Error(sender.Label() + ": " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         report.timingRestartedBy)
                                         .count()) +
                      " ms behind; its timing starts again from now");
            }
            // Asked after SendDue, so this is the due time of a datagram that is still to be sent.
            if (!sender.Finished())
                next = next ? std::min(*next, sender.NextDue()) : sender.NextDue();
        }
        if (!next)
            return "every file was sent";
        // Without this the thread could sleep past the time limit when the next datagram is due
        // later than the end.
        if (end)
            next = std::min(*next, *end);
        // Sleeps until the next datagram is due, woken early only by a stop signal.
        const timespec wait = ToTimespec(*next - Clock::now());
        // The clock is read again for the wait because sending has taken some time since now. On a
        // timeout the call returns -1, which matches neither signal, and the loop starts another
        // round. Even a wait of 0 picks up a pending signal, so a busy sender can still be
        // stopped.
        const int signal = ::sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal == SIGINT)
            return "interrupted";
        if (signal == SIGTERM)
            return "terminated";
    }
}

}  // namespace

// The work goes in stages: parse the options, collect the channels, set all of them up, block the
// stop signals, run, then report. Nothing is sent before the last channel is ready.
int main(int argc, char** argv) {
    CLI::App app{kDescription};
    app.name("velvica-stream");
    Options options;
    app.add_option("--playlist", options.playlist,
                   "channel list (M3U): each udp://GROUP:PORT line preceded by #EXTSRC:FILE")
        ->type_name("FILE");
    app.add_option("--ttl", options.ttl, "multicast TTL, 0 to 255 (default 0: this machine only)")
        ->type_name("N")
        ->check(CLI::Range(0, 255).description(""));
    app.add_option("--interface", options.interface,
                   "address of the interface to send through (default 127.0.0.1, loopback)")
        ->type_name("ADDR");
    // The suffix is converted before the range is checked, so 10k is tested as 10000 and just
    // passes.
    app.add_option("--rate", options.rate,
                   "pace every channel at this bit rate instead of by its PCRs (10k to 10000M; "
                   "suffix k or M allowed). Files without PCR are otherwise sent evenly over the "
                   "time their "
                   "time stamps run, or at " +
                       std::to_string(kDefaultRate) + " bit/s without those")
        ->transform(CLI::AsNumberWithUnit(std::map<std::string, double>{{"k", 1e3}, {"M", 1e6}})
                        .description(""))
        ->type_name("BITS")
        ->check(CLI::Range(1e4, 1e10).description(""));
    app.add_flag("--once", options.once, "send each file once instead of looping");
    app.add_option("--seconds", options.seconds, "stop after this many seconds")
        ->type_name("N")
        ->check(CLI::Range(0.001, 1e9).description(""));
    app.add_flag("-q,--quiet", options.quiet, "print errors only");
    app.add_option("CHANNELS", options.pairs, "FILE udp://GROUP:PORT, one pair per channel")
        ->type_name("FILE URL");
    try {
        // A request for help also arrives as a ParseError. exit() prints the fitting text and
        // returns 0 for help; the library's other codes are all turned into the usage status.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    // Checked before any file is opened, since every channel sends through the same interface.
    const std::optional<std::uint32_t> interfaceAddress = ParseIpv4(options.interface);
    if (!interfaceAddress) {
        Error("--interface: not an IPv4 address: " + options.interface);
        return kExitUsage;
    }

    std::vector<ChannelSource> sources;
    if (const std::optional<int> status = CollectChannels(options, sources))
        return *status;

    SendOptions sendOptions;
    // Without --rate the optional stays empty, which leaves the pacing to what is found in each
    // file. A fractional rate is rounded to whole bits per second.
    if (options.rate > 0)
        sendOptions.rate = static_cast<std::uint64_t>(std::llround(options.rate));
    sendOptions.loop = !options.once;
    sendOptions.interfaceAddress = *interfaceAddress;
    sendOptions.ttl = options.ttl;
    std::vector<ChannelSender> senders;
    senders.reserve(sources.size());
    // One channel that cannot be set up ends the program, even if the ones before it are ready.
    // The status comes from the first failure in channel order.
    for (const ChannelSource& source : sources) {
        ChannelSetup setup = SetUpChannel(source, sendOptions);
        if (!setup.sender) {
            Error(setup.error);
            return ExitStatus(setup.failure);
        }
        // Notes tell of oddities that do not stop the channel, so --quiet hides them, while the
        // error above is printed in any case.
        if (!options.quiet) {
            for (const std::string& note : setup.notes)
                Error(note);
            std::printf("%s\n", setup.summary.c_str());
        }
        senders.push_back(std::move(*setup.sender));
    }
    if (!options.quiet) {
        std::printf("Sending %zu channel%s through %s, TTL %d%s (Ctrl+C stops)\n", senders.size(),
                    senders.size() == 1 ? "" : "s", options.interface.c_str(), options.ttl,
                    options.once ? ", each file once" : "");
        // Output to a pipe or a file is buffered in blocks, so without the flush these lines could
        // stay unseen for as long as the stream runs.
        std::fflush(stdout);
    }

    // Taken by the wait for the next datagram only.
    sigset_t stopSignals;
    // Blocked signals stay pending until sigtimedwait takes them. Left unblocked, SIGINT or
    // SIGTERM would end the process by its default action, and the totals below would not be
    // printed. During set-up, before this point, they still act that way.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    // The reason is only for the closing line; reaching the time limit or getting a stop signal
    // does not make the exit status a failure.
    const std::string reason = Run(senders, options, stopSignals);
    bool failed = false;
    for (const ChannelSender& sender : senders) {
        if (!options.quiet) {
            std::printf("%s: %" PRIu64 " datagrams, %" PRIu64 " bytes, %" PRIu64 " pass%s",
                        sender.Label().c_str(), sender.DatagramsSent(), sender.BytesSent(),
                        sender.Loop().Passes(), sender.Loop().Passes() == 1 ? "" : "es");
            if (sender.TimingRestarts() > 0)
                std::printf(", timing restarted %" PRIu64 " times", sender.TimingRestarts());
            std::printf("\n");
        }
        // Printed even with --quiet. A single failed datagram on one channel is enough for the
        // network status, although sending went on after it.
        if (sender.SendErrors() > 0) {
            Error(sender.Label() + ": " + std::to_string(sender.SendErrors()) +
                  " datagrams could not be sent");
            failed = true;
        }
    }
    if (!options.quiet)
        std::printf("Stopped (%s)\n", reason.c_str());
    return failed ? kExitNetwork : 0;
}
