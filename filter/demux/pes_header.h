#pragma once

// PES packet headers read in place at the start of a transport packet's payload: whether the
// packet starts a PES packet, where its elementary-stream bytes begin, the announced length
// and the presentation time stamp.

#include <cstdint>

#include "platform/com/hresult.h"

namespace velvica::demux {

// What one transport packet tells about the PES packet it carries. The caller zeroes the
// record before each call.
struct PesHeaderInfo {
    std::int64_t pts = 0;  // 33-bit presentation time stamp, 90 kHz ticks
    bool pts_present = false;
    std::int32_t payload_offset = 0;  // in the chunk: first elementary-stream byte
    std::uint16_t pes_payload_length =
        0;                   // elementary-stream bytes of the whole PES; 0 = unbounded
    bool pes_start = false;  // the packet starts a PES packet
};

// The packet at chunk + offset starts a PES packet: its payload_unit_start_indicator is set
// and its payload begins with the start code prefix 00 00 01.
bool StartsPesPacket(const std::uint8_t* packet) noexcept;

// Offset within the packet of the first elementary-stream byte of a packet that starts a PES
// packet: after the PES header, or the packet end when the header fills the packet.
std::int32_t PesDataOffset(const std::uint8_t* packet) noexcept;

// Fills `info` for the 188-byte packet at chunk + offset. Returns E_FAIL, filling nothing,
// when the packet carries no payload.
HRESULT ReadPesHeader(const std::uint8_t* chunk, std::int32_t offset, PesHeaderInfo& info) noexcept;

}  // namespace velvica::demux
