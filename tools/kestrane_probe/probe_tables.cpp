/*
 * Copies a demultiplexer's scan results into a plain struct, looking up one PMT PID per program so
 * that programs and pmt_pids share an index.
 */
#include "tools/kestrane_probe/probe_tables.h"

namespace velvica::probe {

ProbeTables TablesOf(const demux::CTsDemuxer& demuxer) {
    ProbeTables tables;
    tables.programs = demuxer.Programs();
    for (const demux::ProgramInfo& program : tables.programs)
        tables.pmt_pids.push_back(demuxer.GetPmtPid(program.program_number));
    tables.services = demuxer.Services();
    tables.found_all =
        demuxer.IsPatComplete() && demuxer.ArePmtsParsed() && demuxer.AreStreamsProbed();
    return tables;
}

}  // namespace velvica::probe
