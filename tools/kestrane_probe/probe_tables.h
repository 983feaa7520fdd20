#pragma once

// The tables a scan found, as the reports print them: the programs with their PMT PIDs and
// streams, the services, and whether every table was parsed and every playable stream
// probed. Taken from a demultiplexer, or gathered from the source filter's interfaces.

#include <cstdint>
#include <vector>

#include "filter/demux/stream_info.h"
#include "filter/demux/ts_demuxer.h"

namespace velvica::probe {

struct ProbeTables {
    std::vector<demux::ProgramInfo> programs;
    std::vector<std::uint16_t> pmt_pids;  // one per program; 0 when the PAT names none
    std::vector<demux::ServiceInfo> services;
    bool found_all = false;  // PAT, every PMT and every playable stream's headers
};

ProbeTables TablesOf(const demux::CTsDemuxer& demuxer);

}  // namespace velvica::probe
