#pragma once

// The parsers of whole PAT, PMT and SDT sections gathered in a SectionBuffer. They read only
// the bytes the buffer holds, whatever lengths the section claims.

#include <cstdint>
#include <vector>

#include "filter/demux/section_buffer.h"
#include "filter/demux/stream_info.h"

namespace velvica::demux {

// Stream types the filter can play: MPEG-1/2 video, MPEG-1/2 audio, AAC in LATM, H.264 and
// AC-3, plus a private stream declared as AC-3 by its descriptor.
bool IsSelectableStream(std::uint16_t stream_type, std::uint16_t declared_type) noexcept;

// MPEG-1 video, MPEG-2 video and H.264: the stream types probed by their video headers.
bool IsVideoStream(std::uint16_t stream_type) noexcept;

// Appends one PatEntry per program loop entry (the network entry included) and counts the
// section; the PAT is complete once the counted sections exceed last_section_number.
void ParsePat(SectionBuffer& pat, std::vector<PatEntry>& entries);

// Reads the program and its streams from one PMT section. Marking the PAT entries is left to
// the caller.
ProgramInfo ParsePmt(const SectionBuffer& pmt);

// Records the services of one SDT section while no service has been found yet, and counts the
// section; the SDT is complete once the counted sections exceed last_section_number.
void ParseSdt(SectionBuffer& sdt, bool& service_found, std::vector<ServiceInfo>& services);

}  // namespace velvica::demux
