#pragma once

// What the demultiplexer found, as a table for people: one block per program with a line per
// stream, then the services.

#include <iosfwd>
#include <string>

#include "filter/demux/ts_demuxer.h"
#include "tools/kestrane_probe/probe_tables.h"
#include "tools/kestrane_probe/scan_file.h"

namespace velvica::probe {

// The first line names the source and says how much of it was read (`amount`).
void WriteProbeTable(std::ostream& out, const std::string& source, const std::string& amount,
                     const ProbeTables& tables);
void WriteProbeTable(std::ostream& out, const std::string& file_name, const ScanOutcome& scan,
                     const demux::CTsDemuxer& demuxer);

}  // namespace velvica::probe
