// Finding, reading and writing PCR, PTS and DTS fields in a packet.

#include "tools/velvica_stream/clock_fields.h"

#include "filter/demux/ts_packet.h"

namespace velvica::stream {

namespace {

// Stream ids whose PES packets have no optional header (ISO/IEC 13818-1, 2.4.3.7).
bool HasOptionalHeader(std::uint8_t streamId) noexcept {
    // Ids below 0xBC are start codes of other kinds and give false through the default case, while
    // audio (0xC0) and video (0xE0) ids give true.
    switch (streamId) {
        case 0xBC:  // program_stream_map
        case 0xBE:  // padding_stream
        case 0xBF:  // private_stream_2
        case 0xF0:  // ECM
        case 0xF1:  // EMM
        case 0xF2:  // DSMCC_stream
        case 0xF8:  // ITU-T H.222.1 type E
        case 0xFF:  // program_stream_directory
            return false;
        default:
            return streamId >= 0xBC;
    }
}

}  // namespace

// Bit 0x02 of the control field says that an adaptation field is present. Its length must be at
// least 7, one flags byte plus 6 PCR bytes, before the PCR flag 0x10 is worth testing; a length of
// 0 has no flags byte at all.
int PcrOffset(const std::uint8_t* packet) noexcept {
    if ((demux::AdaptationFieldControl(packet) & 0x02) == 0)
        return -1;
    // adaptation_field_length, then the flags byte and the 6 PCR bytes.
    if (packet[4] < 7 || (packet[5] & 0x10) == 0)
        return -1;
    // 4 header bytes, the length byte and the flags byte come before the PCR.
    return 6;
}

std::uint64_t ReadPcr(const std::uint8_t* field) noexcept {
    // The 33-bit base fills four bytes and the top bit of the fifth; the 9-bit extension takes the
    // lowest bit of the fifth and the whole sixth. With field[4] = 0x80, field[5] = 2 and zeros
    // before them, base is 1 and extension 2, which gives 302 ticks.
    const std::uint64_t base = (std::uint64_t{field[0]} << 25) | (std::uint64_t{field[1]} << 17) |
                               (std::uint64_t{field[2]} << 9) | (std::uint64_t{field[3]} << 1) |
                               (field[4] >> 7);
    const std::uint64_t extension = (std::uint64_t{field[4] & 0x01u} << 8) | field[5];
    return base * 300 + extension;
}

void WritePcr(std::uint8_t* field, std::uint64_t ticks) noexcept {
    // Callers may pass a sum beyond the 33-bit range: kPcrModulus + 5 is written as 5.
    ticks %= kPcrModulus;
    const std::uint64_t base = ticks / 300;
    const std::uint64_t extension = ticks % 300;
    field[0] = static_cast<std::uint8_t>(base >> 25);
    field[1] = static_cast<std::uint8_t>(base >> 17);
    field[2] = static_cast<std::uint8_t>(base >> 9);
    field[3] = static_cast<std::uint8_t>(base >> 1);
    // Mask 0x7E keeps the six reserved bits between base and extension.
    field[4] = static_cast<std::uint8_t>(((base & 0x01) << 7) | (field[4] & 0x7E) |
                                         ((extension >> 8) & 0x01));
    field[5] = static_cast<std::uint8_t>(extension);
}

StampOffsets PesStampOffsets(const std::uint8_t* packet) noexcept {
    StampOffsets offsets;
    if (!demux::PayloadUnitStart(packet) || (packet[3] & 0xC0) != 0)
        return offsets;
    const std::int32_t payload = demux::PayloadOffset(packet);
    // The 9 bytes reach up to and including the PES header length, the last byte read before the
    // stamps.
    if (payload < 0 || payload + 9 > demux::kTsPacketSize)
        return offsets;
    const std::uint8_t* pes = packet + payload;
    // A PES packet opens with 00 00 01, and its optional header with the bits 10; a section fails
    // the first test.
    if (pes[0] != 0x00 || pes[1] != 0x00 || pes[2] != 0x01 || !HasOptionalHeader(pes[3]) ||
        (pes[6] & 0xC0) != 0x80) {
        return offsets;
    }
    // 2 means a PTS alone and 3 a PTS followed by a DTS. 1 is not a valid value and is treated
    // like 0, no stamps.
    const int flags = pes[7] >> 6;
    const int headerLength = pes[8];
    // Both stamps or none: a pair with only its PTS changed would be worse than neither.
    const int stampBytes = flags == 2 ? 5 : flags == 3 ? 10 : 0;
    const int fields = payload + 9;
    // The stamps must fit both the declared header and this packet. With the payload at 4, the PTS
    // is at 13 and the DTS at 18, ending before 23.
    if (stampBytes == 0 || headerLength < stampBytes || fields + stampBytes > demux::kTsPacketSize)
        return offsets;
    offsets.pts = fields;
    if (flags == 3)
        offsets.dts = fields + 5;
    return offsets;
}

std::uint64_t ReadStamp(const std::uint8_t* field) noexcept {
    // The 33 bits come in pieces of 3, 8, 7, 8 and 7; the shifts drop the marker bits at the end
    // of bytes 0, 2 and 4.
    return (std::uint64_t{(field[0] >> 1) & 0x07u} << 30) | (std::uint64_t{field[1]} << 22) |
           (std::uint64_t{field[2]} >> 1 << 15) | (std::uint64_t{field[3]} << 7) | (field[4] >> 1);
}

void WriteStamp(std::uint8_t* field, std::uint64_t value) noexcept {
    value %= kStampModulus;
    // Bits 32 to 30 land in bits 3 to 1: a value of 1 << 30 becomes 2 after the shift, which sets
    // bit 1. Mask 0xF1 keeps the prefix and the marker.
    field[0] = static_cast<std::uint8_t>((field[0] & 0xF1) | ((value >> 29) & 0x0E));
    field[1] = static_cast<std::uint8_t>(value >> 22);
    field[2] = static_cast<std::uint8_t>((field[2] & 0x01) | ((value >> 14) & 0xFE));
    field[3] = static_cast<std::uint8_t>(value >> 7);
    field[4] = static_cast<std::uint8_t>((field[4] & 0x01) | ((value << 1) & 0xFE));
}

}  // namespace velvica::stream
