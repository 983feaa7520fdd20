// 204-byte packets.

#include "tests/damage/parity_packets.h"

#include <algorithm>

namespace velvica::testing {

std::vector<Bytes> DatagramsWithParityFrom(const Bytes& stream, std::size_t fromPacket) {
    // The part before: whole datagrams of 188-byte packets up to the datagram that holds
    // `fromPacket`, which starts the 204-byte part.
    const std::size_t split =
        std::min(stream.size(), fromPacket / kPacketsPerDatagram * kPacketsPerDatagram * kTsPacket);
    std::vector<Bytes> datagrams = CutIntoDatagrams(
        Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split)));
    Bytes parity;
    for (std::size_t at = split; at + kTsPacket <= stream.size(); at += kTsPacket) {
        parity.insert(parity.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + kTsPacket));
        // Parity bytes that are not a valid Reed-Solomon code, but carry no sync byte.
        for (std::size_t i = 0; i < kParityPacket - kTsPacket; ++i)
            parity.push_back(static_cast<std::uint8_t>(0x80 + (at / kTsPacket + i) % 64));
    }
    for (Bytes& datagram : CutIntoDatagrams(parity, kParityPacket))
        datagrams.push_back(std::move(datagram));
    return datagrams;
}

}  // namespace velvica::testing
