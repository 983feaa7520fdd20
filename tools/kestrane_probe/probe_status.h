#pragma once

// How a run of kestrane-probe through the source filter ended.

#include <cstdint>
#include <string>

namespace velvica::probe {

enum class ProbeStatus {
    kDone,                // scanned (also with incomplete tables) or extracted
    kMissing,             // no such file
    kUnreadable,          // the file cannot be read, or the network source cannot be joined
    kNotTransportStream,  // empty, or the first chunk is not whole transport packets
    kNothingReceived,     // the network source sent nothing before the time limit
    kNoSuchStream,        // --extract: the tables list no stream with that PID
    kOutputFailed,        // the output file cannot be written
    kNoFilter             // the source filter cannot be created
};

struct ProbeOutcome {
    ProbeStatus status = ProbeStatus::kDone;
    std::string error;             // for the user; empty when done
    std::uint64_t bytes_read = 0;  // bytes the filter took from the source
};

}  // namespace velvica::probe
