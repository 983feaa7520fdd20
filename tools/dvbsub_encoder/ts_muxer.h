#pragma once

// Puts DVB subtitle PES packets into a transport stream: either a stream of their own (PAT,
// PMT and SDT, then each PES behind a repeat of PAT and PMT), or a new PID added to an
// existing stream, whose PMT is rewritten to list it and whose packets are kept as they are.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/dvbsub_encoder/subtitle_encoder.h"
#include "tools/dvbsub_encoder/ts_writer.h"

namespace velvica::dvbsub_encoder {

struct SubtitleStream {
    std::uint16_t pid = 0x100;
    SubtitlingEntry entry;
};

// A stream of its own: program 1 with its PMT on PID 0x1000, service "Velvica Subtitles".
Bytes WriteSubtitleTs(const SubtitleStream& stream, const std::vector<SubtitlePes>& pes);

// What the muxer needs to know about an existing transport stream.
struct TsInput {
    std::string error;  // empty when the stream could be read
    std::uint16_t program_number = 0;
    std::uint16_t pmt_pid = 0;
    std::uint16_t pcr_pid = kNoPcrPid;
    std::set<std::uint16_t> used_pids;
    std::uint16_t highest_stream_pid = 0;  // of the program's elementary streams
    std::optional<std::int64_t> first_video_pts;
    std::optional<std::int64_t> first_pts;  // of any elementary stream of the program
};

// Reads the PAT and the PMT of `program` (the first program of the PAT when not given).
TsInput AnalyseTs(const Bytes& ts, std::optional<std::uint16_t> program);

// The input with the subtitle stream added to its program: every PMT section of the program
// gains the stream with its language and subtitling descriptors, and each PES goes in once the
// program's clock (its PCR, or its PES time stamps without one) reaches half a second before its
// PTS. Empty with `error` set when the stream cannot be added.
Bytes AddSubtitleStream(const Bytes& ts, const TsInput& input, const SubtitleStream& stream,
                        const std::vector<SubtitlePes>& pes, std::string& error);

}  // namespace velvica::dvbsub_encoder
