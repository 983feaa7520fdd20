// kestrane-probe: runs the source filter's table scan over a transport-stream file and prints
// the programs, streams and services the demultiplexer found.
//
//   kestrane-probe [--json] FILE
//
// Exit status: 0 scanned (also when the tables stayed incomplete), 1 the output could not be
// written, 2 bad command line, 3 no such file, 4 the file cannot be read, 5 not a transport
// stream.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "filter/demux/ts_demuxer.h"
#include "tools/kestrane_probe/json_report.h"
#include "tools/kestrane_probe/scan_file.h"
#include "tools/kestrane_probe/table_report.h"

namespace {

constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMissing = 3;
constexpr int kExitUnreadable = 4;
constexpr int kExitNotTransportStream = 5;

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
    return kExitUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Scans a transport-stream file as the source filter scans a file source and prints the "
        "programs, streams and services found.\n"
        "Exit status: 0 scanned, 1 output failed, 2 bad command line, 3 no such file, "
        "4 unreadable file, "
        "5 not a transport stream."};
    app.name("kestrane-probe");
    bool json = false;
    std::string file;
    app.add_flag("--json", json, "print one JSON object instead of a table");
    app.add_option("FILE", file, "transport-stream file")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    velvica::demux::CTsDemuxer demuxer;
    velvica::probe::ScanOutcome scan = velvica::probe::ScanFile(file, demuxer);
    if (scan.status != velvica::probe::ScanStatus::kScanned) {
        std::cerr << "kestrane-probe: " << file << ": " << scan.error << "\n";
        return ExitCode(scan.status);
    }

    if (json) {
        std::cout << velvica::probe::ProbeReportJson(demuxer).dump(2) << "\n";
    } else {
        velvica::probe::WriteProbeTable(std::cout, file, scan, demuxer);
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "kestrane-probe: cannot write the output\n";
        return kExitOutput;
    }
    return 0;
}
