// Recognising 188-, 192- and 204-byte packet files by their sync bytes.

#include "tools/velvica_stream/ts_format.h"

#include <algorithm>

namespace velvica::stream {

namespace {

constexpr std::uint8_t kSync = 0x47;
constexpr std::size_t kPacketsChecked = 5;

// Sync bytes at `first`, `first + size`, ... for every whole packet among the first few; at
// least one such packet must exist.
bool SyncsAt(std::span<const std::uint8_t> bytes, std::size_t first, std::size_t size) {
    if (bytes.size() < first + kPacketSize)
        return false;
    const std::size_t whole = (bytes.size() - first - kPacketSize) / size + 1;
    const std::size_t checked = std::min(whole, kPacketsChecked);
    for (std::size_t i = 0; i < checked; ++i) {
        if (bytes[first + i * size] != kSync)
            return false;
    }
    return true;
}

}  // namespace

TsFormatCheck CheckTsFormat(std::span<const std::uint8_t> bytes) {
    TsFormatCheck check;
    if (bytes.size() < kPacketSize) {
        check.format = TsFormat::kTooShort;
        return check;
    }
    // A 188-byte stream whose first packets happen to look like the others' layout is still
    // taken as 188 bytes: it is tested first, and the others need several packets to match.
    if (SyncsAt(bytes, 0, kPacketSize)) {
        check.format = TsFormat::kPackets188;
        check.packetCount = bytes.size() / kPacketSize;
        check.trailingBytes = bytes.size() % kPacketSize;
    } else if (SyncsAt(bytes, 4, 192)) {
        check.format = TsFormat::kPackets192;
    } else if (SyncsAt(bytes, 0, 204)) {
        check.format = TsFormat::kPackets204;
    }
    return check;
}

std::string RefusalReason(TsFormat format) {
    switch (format) {
        case TsFormat::kPackets188:
            return {};
        case TsFormat::kTooShort:
            return "not an MPEG transport stream: shorter than one 188-byte packet";
        case TsFormat::kPackets192:
            return "a transport stream of 192-byte packets (with time codes); only 188-byte "
                   "packets can be sent";
        case TsFormat::kPackets204:
            return "a transport stream of 204-byte packets (with parity bytes); only 188-byte "
                   "packets can be sent";
        case TsFormat::kUnknown:
            break;
    }
    return "not an MPEG transport stream: no 188-byte packets with sync byte 0x47 at the start";
}

}  // namespace velvica::stream
