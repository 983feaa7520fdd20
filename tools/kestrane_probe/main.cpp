// kestrane-probe: runs the source filter on a transport-stream file or a multicast group and
// prints the programs, streams and services it found, or writes one of its streams out.
//
//   kestrane-probe [--json] [--nic ADDR] [--timeout MS] SOURCE
//   kestrane-probe --extract PID OUT [--samples] [--nic ADDR] [--timeout MS] SOURCE
//   kestrane-probe --subtitles DIR [--pid N] FILE
//
// SOURCE is a file or udp://@GROUP:PORT.
//
// Exit status: 0 scanned (also when the tables stayed incomplete) or extracted, 1 the output
// could not be written, 2 bad command line, 3 no such file, 4 the source cannot be read or
// joined, 5 not a transport stream, 6 no DVB subtitle stream to decode (subtitle mode),
// 7 nothing received from the network, 8 no stream with that PID (--extract), 9 the source
// filter cannot be created.

#include <CLI/CLI.hpp>

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "filter/demux/ts_demuxer.h"
#include "tools/kestrane_probe/filter_extract.h"
#include "tools/kestrane_probe/filter_scan.h"
#include "tools/kestrane_probe/json_report.h"
#include "tools/kestrane_probe/probe_source.h"
#include "tools/kestrane_probe/scan_file.h"
#include "tools/kestrane_probe/subtitle_pages.h"
#include "tools/kestrane_probe/table_report.h"

namespace {

// Scripts depend on these numbers. They are also spelled out in the help text in main and in the
// comment at the top, so a change has to be made in all three places. Success is 0 and has no
// constant.
constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMissing = 3;
constexpr int kExitUnreadable = 4;
constexpr int kExitNotTransportStream = 5;
constexpr int kExitNoSubtitles = 6;
constexpr int kExitNothingReceived = 7;
constexpr int kExitNoSuchStream = 8;
constexpr int kExitNoFilter = 9;

// Maps the result of ScanFile, which main calls only in subtitle mode; the other two modes go
// through the ProbeStatus overload.
int ExitCode(velvica::probe::ScanStatus status) {
    using velvica::probe::ScanStatus;
    switch (status) {
        case ScanStatus::kScanned:
            return 0;
        case ScanStatus::kMissing:
            return kExitMissing;
        case ScanStatus::kUnreadable:
            return kExitUnreadable;
        case ScanStatus::kNotTransportStream:
            return kExitNotTransportStream;
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // warns about unhandled enumerators can point out a newly added status.
    return kExitUnreadable;
}

// Shared by Scan and Extract. Several statuses can come from only one of them, such as
// kNothingReceived, which the scan sets for a network source.
int ExitCode(velvica::probe::ProbeStatus status) {
    using velvica::probe::ProbeStatus;
    switch (status) {
        case ProbeStatus::kDone:
            return 0;
        case ProbeStatus::kMissing:
            return kExitMissing;
        case ProbeStatus::kUnreadable:
            return kExitUnreadable;
        case ProbeStatus::kNotTransportStream:
            return kExitNotTransportStream;
        case ProbeStatus::kNothingReceived:
            return kExitNothingReceived;
        case ProbeStatus::kNoSuchStream:
            return kExitNoSuchStream;
        case ProbeStatus::kOutputFailed:
            return kExitOutput;
        case ProbeStatus::kNoFilter:
            return kExitNoFilter;
    }
    return kExitUnreadable;
}

// A PID in decimal or with 0x in hexadecimal, up to 0x1FFF.
std::optional<std::uint16_t> ParsePid(const std::string& text) {
    try {
        std::size_t used = 0;
        // Base 0 lets the prefix choose the number system: 256 and 0x100 both give 256, and a
        // leading zero selects octal, so 010 gives 8. The count in used must cover the whole text,
        // which rejects 12xy, where stoul alone would stop after 12.
        const unsigned long value = std::stoul(text, &used, 0);
        if (used != text.size() || value > 0x1FFF)
            return std::nullopt;
        return static_cast<std::uint16_t>(value);
    } catch (const std::exception&) {
        // stoul throws for text without a number, the empty string included, and for a value too
        // large for unsigned long; both simply mean that this is not a PID.
        return std::nullopt;
    }
}

// Prints the report to standard output and errors to standard error, so piped output holds nothing
// but the report. A scan that hit the time limit with partial tables also arrives as kDone and
// returns 0.
int Scan(const velvica::probe::ScanRequest& request, bool json) {
    const velvica::probe::FilterScanResult scan = velvica::probe::ScanThroughFilter(request);
    if (scan.outcome.status != velvica::probe::ProbeStatus::kDone) {
        std::cerr << "kestrane-probe: " << request.source.text << ": " << scan.outcome.error
                  << "\n";
        return ExitCode(scan.outcome.status);
    }
    if (json) {
        // The argument 2 is the indentation, which spreads the object over several lines.
        std::cout << velvica::probe::ProbeReportJson(scan.tables).dump(2) << "\n";
    } else {
        // A file shows its size next to the bytes taken, because the scan may stop as soon as the
        // tables are complete: a file of 1000000 bytes may read "1000000 bytes, 188000 read". A
        // network source has no size to show.
        const std::string amount =
            request.source.kind == velvica::probe::ProbeSource::Kind::kFile
                ? std::to_string(scan.file_size) + " bytes, " +
                      std::to_string(scan.outcome.bytes_read) + " read"
                : std::to_string(scan.outcome.bytes_read) + " bytes received";
        velvica::probe::WriteProbeTable(std::cout, request.source.text, amount, scan.tables);
    }
    return 0;
}

// With `samples`, one JSON line per delivered sample goes to standard output and the summary
// to standard error.
int Extract(velvica::probe::ExtractRequest request, bool samples) {
    if (samples) {
        // The request is taken by value so that the callback can be added to this copy. Without
        // samples, on_sample stays empty as main passed it.
        request.on_sample = [](const velvica::probe::SampleFacts& facts) {
            nlohmann::ordered_json line;
            line["start"] = facts.start;
            line["stop"] = facts.stop;
            line["sync"] = facts.sync_point;
            line["discontinuity"] = facts.discontinuity;
            line["size"] = facts.size;
            // dump() without an argument keeps each object on a single line, so the output can be
            // read line by line.
            std::cout << line.dump() << "\n";
        };
    }
    const velvica::probe::ExtractResult extract = velvica::probe::ExtractThroughFilter(request);
    if (extract.outcome.status != velvica::probe::ProbeStatus::kDone) {
        std::cerr << "kestrane-probe: " << request.source.text << ": " << extract.outcome.error
                  << "\n";
        return ExitCode(extract.outcome.status);
    }
    // The extraction itself succeeded, so this is only a note and the exit status remains 0.
    if (samples && !extract.through_pin) {
        std::cerr << "kestrane-probe: --samples: subtitle streams are taken from the queue, "
                     "not from a pin; no samples to list\n";
    }
    (samples ? std::cerr : std::cout)
        << "PID " << request.pid << " (stream type " << extract.stream_type
        << "): " << extract.frames << " frames, " << extract.bytes << " bytes written to "
        << request.out.string() << "\n";
    return 0;
}

int ExitCode(velvica::probe::SubtitleStatus status) {
    using velvica::probe::SubtitleStatus;
    switch (status) {
        case SubtitleStatus::kDecoded:
            return 0;
        case SubtitleStatus::kNoStream:
            return kExitNoSubtitles;
        case SubtitleStatus::kUnreadable:
            return kExitUnreadable;
        case SubtitleStatus::kOutputFailed:
            return kExitOutput;
    }
    // The fallback for a value outside the enumerators is the output error here, unlike the two
    // overloads above.
    return kExitOutput;
}

}  // namespace

// Parses the command line and picks one of three modes: --subtitles reads the file through
// ScanFile and the demultiplexer, --extract and the plain scan run the source filter. The option
// rules keep the modes apart, so the code after parsing does not have to check for mixed options.
int main(int argc, char** argv) {
    CLI::App app{
        "Runs the source filter on a transport-stream file or a multicast group "
        "(udp://@GROUP:PORT) and prints the programs, streams and services found, or writes "
        "the elementary stream of one PID.\n"
        "Exit status: 0 scanned or extracted, 1 output failed, 2 bad command line, "
        "3 no such file, 4 unreadable file or network source, 5 not a transport stream, "
        "6 no DVB subtitle stream (--subtitles), 7 nothing received, 8 no stream with that "
        "PID (--extract), 9 the source filter cannot be created."};
    app.name("kestrane-probe");
    bool json = false;
    std::string file;
    std::string subtitles_dir;
    // Stays without a value when --pid is not given, which the subtitle code can tell apart from
    // PID 0.
    std::optional<std::uint16_t> pid;
    auto* json_flag = app.add_flag("--json", json, "print one JSON object instead of a table");
    app.add_option("--subtitles", subtitles_dir,
                   "decode the first DVB subtitle stream and write a PNG into DIR for each "
                   "display set, named by its PTS, with a line per picture")
        ->excludes(json_flag);
    app.add_option("--pid", pid, "with --subtitles: decode the subtitle stream of this PID")
        ->needs("--subtitles");
    std::string nic;
    std::uint32_t timeout_ms = 5000;
    std::vector<std::string> extract;
    auto* nic_option = app.add_option(
        "--nic", nic, "receive the multicast group on the interface with this IPv4 address");
    auto* timeout_option =
        app.add_option("--timeout", timeout_ms,
                       "scan: the longest wait for the tables, in ms; --extract from the "
                       "network: how long to extract (default 5000)")
            ->check(CLI::Range(1u, 86400000u));
    // Both values arrive as strings in one vector, extract[0] the PID and extract[1] the file.
    // expected(2) guarantees that the two exist whenever the vector is not empty, which the
    // indexing further down relies on.
    app.add_option("--extract", extract,
                   "write the payloads of the frames of stream PID, in order, to the file OUT")
        ->expected(2)
        ->type_name("PID OUT")
        ->excludes(json_flag)
        ->excludes("--subtitles");
    bool samples = false;
    app.add_flag("--samples", samples,
                 "with --extract: print one JSON line per sample the output pin delivers "
                 "(start and stop in 100-ns units, sync, discontinuity, size)")
        ->needs("--extract");
    // Subtitle mode does not use the source filter, so neither an interface nor a time limit would
    // have an effect there.
    nic_option->excludes("--subtitles");
    timeout_option->excludes("--subtitles");
    app.add_option("SOURCE", file, "transport-stream file, or udp://@GROUP:PORT")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help or the error message and returns 0 for a help request. The
        // library's own error codes are folded into 2, as they would otherwise fall outside the
        // documented statuses.
        int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    // An unset --subtitles leaves the directory empty, which selects the filter modes. Each path
    // in this block returns, so the code after it belongs to subtitle mode.
    if (subtitles_dir.empty()) {
        std::string error;
        const std::optional<velvica::probe::ProbeSource> source =
            velvica::probe::ParseSource(file, error);
        if (!source) {
            std::cerr << "kestrane-probe: " << file << ": " << error << "\n";
            return kExitUsage;
        }
        // Zero means any interface and is kept when --nic is absent.
        std::uint32_t nic_address = 0;
        if (!nic.empty()) {
            const std::optional<std::uint32_t> address = velvica::probe::ParseIpv4(nic);
            if (!address) {
                std::cerr << "kestrane-probe: --nic: not an IPv4 address: " << nic << "\n";
                return kExitUsage;
            }
            nic_address = *address;
        }
        int code = 0;
        if (!extract.empty()) {
            // The PID is checked before Extract is called, so a typing error returns 2 without a
            // filter being created.
            const std::optional<std::uint16_t> extract_pid = ParsePid(extract[0]);
            if (!extract_pid) {
                std::cerr << "kestrane-probe: --extract: not a PID: " << extract[0] << "\n";
                return kExitUsage;
            }
            // The members are given by position and have to follow the order of ExtractRequest.
            // The empty braces at the end are the sample callback, which Extract fills in if
            // samples are wanted.
            code =
                Extract({*source, nic_address, *extract_pid, extract[1], timeout_ms, {}}, samples);
        } else {
            code = Scan({*source, nic_address, timeout_ms}, json);
        }
        // Output is buffered, so a full disk or a closed pipe may show only at the flush; testing
        // the stream earlier could miss it. The error replaces only a code of 0, so a more precise
        // failure from Scan or Extract is kept.
        std::cout.flush();
        if (code == 0 && !std::cout) {
            std::cerr << "kestrane-probe: cannot write the output\n";
            return kExitOutput;
        }
        return code;
    }

    velvica::demux::CTsDemuxer demuxer;
    velvica::probe::ScanOutcome scan = velvica::probe::ScanFile(file, demuxer);
    if (scan.status != velvica::probe::ScanStatus::kScanned) {
        std::cerr << "kestrane-probe: " << file << ": " << scan.error << "\n";
        return ExitCode(scan.status);
    }

    if (!subtitles_dir.empty()) {
        velvica::probe::SubtitleRequest request{subtitles_dir, pid};
        velvica::probe::SubtitleOutcome outcome =
            velvica::probe::WriteSubtitlePages(file, demuxer, request, std::cout);
        // Flushed before any error is printed, so the picture lines already written come out ahead
        // of the message.
        std::cout.flush();
        if (outcome.status != velvica::probe::SubtitleStatus::kDecoded) {
            std::cerr << "kestrane-probe: " << file << ": " << outcome.error << "\n";
            return ExitCode(outcome.status);
        }
        // Checked only after decoding succeeded: a decoding error has its own exit status and
        // takes precedence over a failed write.
        if (!std::cout) {
            std::cerr << "kestrane-probe: cannot write the output\n";
            return kExitOutput;
        }
        return 0;
    }

    return 0;
}
