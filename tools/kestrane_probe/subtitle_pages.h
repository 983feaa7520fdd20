#pragma once

// The subtitle mode of kestrane-probe: decodes one DVB subtitle stream of a transport-stream
// file with the source filter's subtitle decoder and writes the picture as a 768 x 576 RGBA
// PNG each time a display set completes, named by the PTS of the PES packet that completed it
// (90 kHz ticks, "90000.png"; a second picture at the same PTS is "90000-2.png"), with one
// line per picture on the output: PTS, page time-out and the regions of the page.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "filter/demux/ts_demuxer.h"

namespace velvica::probe {

enum class SubtitleStatus {
    kDecoded,      // the stream was read to the end of the file
    kNoStream,     // no DVB subtitle stream (or the PID given is not one)
    kUnreadable,   // the file could not be read again
    kOutputFailed  // a picture could not be written
};

struct SubtitleOutcome {
    SubtitleStatus status = SubtitleStatus::kDecoded;
    std::string error;
    int pictures = 0;
};

struct SubtitleRequest {
    std::filesystem::path out_dir;
    std::optional<std::uint16_t> pid;  // the first DVB subtitle stream when not given
};

// `demuxer` holds the tables of `file`'s scan.
SubtitleOutcome WriteSubtitlePages(const std::filesystem::path& file,
                                   const demux::CTsDemuxer& demuxer, const SubtitleRequest& request,
                                   std::ostream& out);

}  // namespace velvica::probe
