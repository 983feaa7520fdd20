#pragma once

// What the demultiplexer found, as a table for people: one block per program with a line per
// stream, then the services.

#include <iosfwd>
#include <string>

#include "filter/demux/ts_demuxer.h"
#include "tools/kestrane_probe/scan_file.h"

namespace velvica::probe {

void WriteProbeTable(std::ostream& out, const std::string& file_name, const ScanOutcome& scan,
                     const demux::CTsDemuxer& demuxer);

}  // namespace velvica::probe
