/*
 * Tells for one transport packet whether its payload opens a PES packet, and then where the
 * elementary stream begins, how long it is and its PTS. ReadPesHeader draws on the other
 * functions: the unit start flag and the start code together pick the branch, and PesDataOffset
 * places the data. No state is kept between calls.
 */
#include "filter/demux/pes_header.h"

#include <algorithm>

#include "filter/demux/ts_packet.h"

namespace velvica::demux {

namespace {

// Bytes of the PES header up to and including PES_header_data_length.
constexpr std::int32_t kPesFixedHeader = 9;
// The PES header fields that PES_packet_length counts but that are not elementary stream.
constexpr std::int32_t kPesLengthOverhead = 3;
constexpr std::int32_t kPtsEnd = kPesFixedHeader + 5;

// The length test comes first, so a payload under three bytes is not read past the packet end.
bool HasStartCode(const std::uint8_t* packet, std::int32_t payload) noexcept {
    return kTsPacketSize - payload >= 3 && packet[payload] == 0x00 && packet[payload + 1] == 0x00 &&
           packet[payload + 2] == 0x01;
}

std::int64_t ReadPts(const std::uint8_t* p) noexcept {
    // The 33 bits lie in groups of 3, 8, 7, 8 and 7, and the shifts drop the marker bits. Bytes 21
    // 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second.
    return (static_cast<std::int64_t>((p[0] >> 1) & 0x07) << 30) |
           (static_cast<std::int64_t>(p[1]) << 22) | (static_cast<std::int64_t>(p[2] >> 1) << 15) |
           (static_cast<std::int64_t>(p[3]) << 7) | static_cast<std::int64_t>(p[4] >> 1);
}

}  // namespace

bool StartsPesPacket(const std::uint8_t* packet) noexcept {
    if (!PayloadUnitStart(packet))
        return false;
    const std::int32_t payload = PayloadOffset(packet);
    return payload >= 0 && HasStartCode(packet, payload);
}

std::int32_t PesDataOffset(const std::uint8_t* packet) noexcept {
    const std::int32_t payload = PayloadOffset(packet);
    if (payload < 0 || kTsPacketSize - payload < kPesFixedHeader)
        return kTsPacketSize;
    // With the payload at 4 and a header length byte of 5, data begins at 4 + 9 + 5 = 18.
    return std::min(payload + kPesFixedHeader + packet[payload + 8], kTsPacketSize);
}

HRESULT ReadPesHeader(const std::uint8_t* chunk, std::int32_t offset,
                      PesHeaderInfo& info) noexcept {
    const std::uint8_t* packet = chunk + offset;
    const std::int32_t payload = PayloadOffset(packet);
    if (payload < 0)
        return E_FAIL;

    if (!PayloadUnitStart(packet) || !HasStartCode(packet, payload)) {
        info.pes_start = false;
        info.payload_offset = offset + payload;
        return S_OK;
    }

    info.pes_start = true;
    info.payload_offset = offset + PesDataOffset(packet);
    const std::uint8_t* pes = packet + payload;
    const std::int32_t available = kTsPacketSize - payload;
    if (available < kPesFixedHeader)
        return S_OK;  // the header runs into the next packet

    const std::int32_t packet_length = (pes[4] << 8) | pes[5];
    const std::int32_t header_data_length = pes[8];
    // A PES_packet_length too short for its own header announces nothing usable: unbounded.
    const std::int32_t es_length = packet_length - kPesLengthOverhead - header_data_length;
    // A packet length of 2000 with 5 optional header bytes leaves 2000 - 3 - 5 = 1992.
    info.pes_payload_length =
        static_cast<std::uint16_t>(packet_length == 0 ? 0 : std::max(es_length, 0));

    const std::uint8_t pts_dts_flags = pes[7] >> 6;
    // Both values put a PTS first; 3 adds a DTS, which is not read. A PTS cut off by the packet
    // end stays absent.
    if ((pts_dts_flags == 2 || pts_dts_flags == 3) && available >= kPtsEnd) {
        info.pts = ReadPts(pes + kPesFixedHeader);
        info.pts_present = true;
    }
    return S_OK;
}

}  // namespace velvica::demux
