#pragma once

// The scan of kestrane-probe: the source filter in scan-only mode on a file or a multicast
// group, until its tables are complete (and its SDT, or the end of the file, or a second
// after the tables for a network source), the whole file was scanned, or the time limit
// passed.

#include <cstdint>

#include "tools/kestrane_probe/filter_session.h"
#include "tools/kestrane_probe/probe_source.h"
#include "tools/kestrane_probe/probe_status.h"
#include "tools/kestrane_probe/probe_tables.h"

namespace velvica::probe {

struct ScanRequest {
    ProbeSource source;
    std::uint32_t nic = 0;  // network byte order; 0 = any
    std::uint32_t timeout_ms = 5000;
};

struct FilterScanResult {
    ProbeOutcome outcome;
    ProbeTables tables;
    std::uint64_t file_size = 0;
};

FilterScanResult ScanThroughFilter(const ScanRequest& request);

}  // namespace velvica::probe
