/*
 * Carries out one scan from start to finish: a file is checked first, then a filter session is
 * created and started, and its counters are polled until one of the exits of the loop applies. The
 * counters alone steer the loop. The tables are fetched once, after it, and only if the status is
 * still kDone, so a failed scan returns empty tables and a text for the user.
 */
#include "tools/kestrane_probe/filter_scan.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace velvica::probe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(5);
// A network source's SDT may follow its other tables by this much.
constexpr auto kServiceGrace = std::chrono::milliseconds(1000);

}  // namespace

FilterScanResult ScanThroughFilter(const ScanRequest& request) {
    FilterScanResult result;
    ProbeOutcome& outcome = result.outcome;
    const bool file = request.source.kind == ProbeSource::Kind::kFile;
    if (file) {
        std::string error;
        switch (CheckSourceFile(request.source.file, error)) {
            case FileCheck::kMissing:
                return {{ProbeStatus::kMissing, error}, {}, 0};
            case FileCheck::kUnreadable:
                return {{ProbeStatus::kUnreadable, error}, {}, 0};
            case FileCheck::kUsable:
                break;
        }
        std::error_code ec;
        result.file_size = std::filesystem::file_size(request.source.file, ec);
        // An empty file is answered here, before a filter is created, so the loop never waits for
        // a first chunk that cannot come.
        if (result.file_size == 0)
            return {
                {ProbeStatus::kNotTransportStream, "not a transport stream (empty file)"}, {}, 0};
    }

    FilterSession session;
    std::string error;
    if (!session.Ready(error))
        return {{ProbeStatus::kNoFilter, error}, {}, result.file_size};
    // Anything but S_OK counts as a failure here, other success codes included.
    const HRESULT started = session.Start(request.source, request.nic, true);
    if (started != S_OK)
        return {{ProbeStatus::kUnreadable, "cannot receive (" + ResultText(started) + ")"},
                {},
                result.file_size};

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
    // The maximum time point means that the grace period has not begun. It is replaced once, at
    // the first poll that sees complete tables but still lacks the SDT.
    Clock::time_point servicesDeadline = Clock::time_point::max();
    KestraneCounters counters;
    for (;;) {
        counters = session.Counters();
        if (counters.rejected) {
            outcome.status = ProbeStatus::kNotTransportStream;
            outcome.error =
                "not a transport stream (the first chunk must start with the sync byte 0x47 "
                "and hold whole 188-byte packets)";
            break;
        }
        // With a timeout of 5000, tables complete at 1200 ms and no SDT, servicesDeadline becomes
        // 2200 ms and the loop ends there. With a timeout of 2000 the general deadline ends it
        // first, still as kDone.
        if (counters.tables_complete) {
            if (counters.sdt_complete || (file && counters.source_drained))
                break;
            if (servicesDeadline == Clock::time_point::max())
                servicesDeadline = Clock::now() + kServiceGrace;
            if (Clock::now() >= servicesDeadline)
                break;
        } else if (file && counters.source_drained) {
            break;  // the whole file was scanned
        }
        // Running out of time is an error only when no byte was taken; otherwise the status stays
        // kDone and the partial tables are returned.
        if (Clock::now() >= deadline) {
            if (counters.bytes_taken == 0) {
                outcome.status = file ? ProbeStatus::kUnreadable : ProbeStatus::kNothingReceived;
                outcome.error = file ? "nothing could be read before the time limit"
                                     : "nothing received before the time limit";
            }
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    outcome.bytes_read = counters.bytes_taken;
    if (outcome.status == ProbeStatus::kDone)
        result.tables = session.Tables();
    return result;
}

}  // namespace velvica::probe
