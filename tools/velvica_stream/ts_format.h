#pragma once

// Whether a file's bytes are a transport stream that can be sent as it is: 188-byte packets
// from the first byte on. Files of 192-byte (time-coded) or 204-byte (with parity bytes)
// packets are recognised so that they can be refused by name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velvica::stream {

inline constexpr std::size_t kPacketSize = 188;

enum class TsFormat {
    kPackets188,  // sendable
    kTooShort,    // not even one whole packet
    kPackets192,  // a 4-byte time code before each packet
    kPackets204,  // 16 parity bytes after each packet
    kUnknown      // no packet structure at the start
};

struct TsFormatCheck {
    TsFormat format = TsFormat::kUnknown;
    std::size_t packetCount = 0;    // whole 188-byte packets, when sendable
    std::size_t trailingBytes = 0;  // a partial packet at the end, left out
};

// Looks at the first packets (up to 5) for sync bytes at the packet spacing.
TsFormatCheck CheckTsFormat(std::span<const std::uint8_t> bytes);

// Why a file of this format is refused, for the user.
std::string RefusalReason(TsFormat format);

}  // namespace velvica::stream
