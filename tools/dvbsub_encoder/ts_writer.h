#pragma once

// Writing MPEG transport streams: PSI sections (PAT, PMT, SDT) with their CRC_32, the DVB
// subtitling descriptor, PES packets of private stream 1 with a PTS, and the cutting of
// sections and PES packets into 188-byte packets with continuity counters per PID.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/dvbsub_encoder/pixel_coder.h"

namespace velvica::dvbsub_encoder {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint16_t kPatPid = 0x0000;
inline constexpr std::uint16_t kSdtPid = 0x0011;
inline constexpr std::uint16_t kNoPcrPid = 0x1FFF;
inline constexpr std::uint8_t kPrivateStream1 = 0xBD;
inline constexpr std::uint8_t kPrivateDataStreamType = 0x06;
inline constexpr std::int64_t kPtsMask = (std::int64_t{1} << 33) - 1;

// CRC_32 of ISO/IEC 13818-1 annex B.
std::uint32_t Crc32Mpeg(const std::uint8_t* data, std::size_t size);

struct PatProgram {
    std::uint16_t program_number = 0;
    std::uint16_t pmt_pid = 0;
};
Bytes PatSection(std::uint16_t transport_stream_id, const std::vector<PatProgram>& programs);

struct PmtStream {
    std::uint8_t stream_type = 0;
    std::uint16_t pid = 0;
    Bytes descriptors;
};
Bytes PmtSection(std::uint16_t program_number, std::uint16_t pcr_pid,
                 const std::vector<PmtStream>& streams);

Bytes SdtSection(std::uint16_t transport_stream_id, std::uint16_t original_network_id,
                 std::uint16_t service_id, const std::string& provider, const std::string& name);

// One entry of a subtitling descriptor (tag 0x59).
struct SubtitlingEntry {
    std::array<char, 3> language{'e', 'n', 'g'};
    std::uint8_t subtitling_type = 0x10;
    std::uint16_t composition_page_id = 1;
    std::uint16_t ancillary_page_id = 1;
};
Bytes SubtitlingDescriptor(const SubtitlingEntry& entry);

// An ISO 639 language descriptor (tag 0x0A) with audio_type 0.
Bytes LanguageDescriptor(const std::array<char, 3>& language);

// The descriptors of a DVB subtitle stream: its language, then its subtitling descriptor.
Bytes SubtitleStreamDescriptors(const SubtitlingEntry& entry);

// Recomputes the CRC_32 at the end of a complete section.
void SealSection(Bytes& section);

// A PES packet: start code, stream_id, PES_packet_length, data_alignment_indicator set and a
// PTS. Throws std::length_error when the payload does not fit one PES packet.
Bytes PesPacket(std::uint8_t stream_id, std::int64_t pts, const Bytes& payload);

// Cuts sections and PES packets into transport packets, keeping a continuity counter per PID.
class TsPacketizer {
public:
    // The next continuity counter of `pid` starts at `cc`.
    void SetContinuity(std::uint16_t pid, std::uint8_t cc);
    // A section behind pointer_field 0; the last packet is filled with 0xFF.
    void Section(std::uint16_t pid, const Bytes& section, Bytes& out);
    // A PES packet; the last packet is filled up by an adaptation field.
    void Pes(std::uint16_t pid, const Bytes& pes, Bytes& out);

private:
    std::uint8_t NextCc(std::uint16_t pid);
    std::array<std::uint8_t, 8192> cc_{};
};

}  // namespace velvica::dvbsub_encoder
