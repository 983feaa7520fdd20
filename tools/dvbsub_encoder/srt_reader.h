#pragma once

// Reading SubRip (.srt) subtitle files: numbered cues, each with a start and end time
// ("00:01:02,500 --> 00:01:04,000") and one or more lines of UTF-8 text, separated by blank
// lines. Markup tags such as <i> and {\an8} are removed; a byte order mark is skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velvica::dvbsub_encoder {

struct Cue {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::vector<std::string> lines;  // UTF-8, markup removed
};

struct SrtResult {
    std::vector<Cue> cues;  // in file order
    std::string error;      // empty when the whole file was read; else "line N: reason"
};

SrtResult ReadSrt(std::string_view text);

// Parses "HH:MM:SS,mmm" (a "." in place of the "," is accepted). Returns -1 when malformed.
std::int64_t ParseSrtTime(std::string_view text);

}  // namespace velvica::dvbsub_encoder
