#pragma once

// The demultiplexer's records of what the transport stream carries: the PAT's programs, each
// PMT's elementary streams with the format facts found by probing, and the SDT's services.
// The control interface copies from these records field by field.

#include <array>
#include <cstdint>
#include <vector>

namespace velvica::demux {

// One entry of a DVB subtitling descriptor (tag 0x59).
struct SubtitlingEntry {
    std::array<char, 4> language{};  // three letters and a zero
    std::uint16_t subtitling_type = 0;
    std::uint16_t composition_page_id = 0;
    std::uint16_t ancillary_page_id = 0;
};

// One entry of a teletext descriptor (tag 0x56).
struct TeletextEntry {
    std::array<char, 4> language{};
    std::uint16_t teletext_type = 0;  // top 5 bits of the entry's fourth byte
    std::uint8_t magazine_number = 0;  // its low 3 bits
    std::uint8_t page_number = 0;
};

// One service of the SDT. Names are copied byte for byte (DVB character-table bytes
// included) and zero-filled; a name of 100 bytes or more is cut to 100 with no zero.
struct ServiceInfo {
    std::uint16_t service_id = 0;
    std::array<char, 100> provider_name{};
    std::array<char, 100> service_name{};
};

// One elementary stream listed in a PMT.
struct StreamInfo {
    std::uint16_t stream_type = 0;    // rewritten to 0x81 for a type 0x06 stream with AC-3
    std::uint16_t declared_type = 0;  // 0x81 for type 0x06 with an AC-3 descriptor, else 0
    std::uint16_t pid = 0;
    std::uint16_t pcr_pid = 0;
    bool probed = false;      // the format fields below are filled
    bool selectable = false;  // the filter can play this stream type
    bool sync_seen = false;   // an audio sync word was found
    std::array<char, 4> language{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t aspect_x = 0;  // MPEG-1/2: display aspect; H.264: sample aspect
    std::int32_t aspect_y = 0;
    std::uint8_t afd = 0;
    std::int64_t field_duration_num = 0;  // one field in 100 ns units, as a fraction
    std::int64_t field_duration_den = 1;
    std::int32_t profile = 0;
    std::int32_t level = 0;
    std::int32_t bit_rate = 0;
    std::uint16_t scan_type = 0;
    std::uint16_t channels = 0;
    std::uint16_t layer = 0;
    std::uint16_t version = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t audio_bit_rate = 0;
    std::vector<SubtitlingEntry> subtitling;
    std::vector<TeletextEntry> teletext;
};

// One program of the PAT.
struct PatEntry {
    std::uint16_t program_number = 0;
    std::uint16_t pmt_pid = 0;
    bool pmt_parsed = false;
};

// One program's PMT.
struct ProgramInfo {
    std::uint16_t program_number = 0;
    std::vector<StreamInfo> streams;  // in PMT order
};

}  // namespace velvica::demux
