#pragma once

// What the demultiplexer found, as one JSON object:
//   {"programs": [{"program_number", "pmt_pid", "streams": [{"pid", "stream_type", ...}]}],
//    "services": [{"service_id", "provider_name", "service_name"}]}
// Every stream record carries all fields of the demultiplexer's stream record, numbers as
// numbers and texts as UTF-8 strings.

#include <nlohmann/json.hpp>

#include "filter/demux/ts_demuxer.h"
#include "tools/kestrane_probe/probe_tables.h"

namespace velvica::probe {

nlohmann::ordered_json ProbeReportJson(const ProbeTables& tables);
nlohmann::ordered_json ProbeReportJson(const demux::CTsDemuxer& demuxer);

}  // namespace velvica::probe
