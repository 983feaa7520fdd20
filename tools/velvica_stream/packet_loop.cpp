// Cutting the looping packet stream into datagrams.

#include "tools/velvica_stream/packet_loop.h"

#include <cstring>
#include <utility>

namespace velvica::stream {

// Copies packets one by one into the caller's buffer and rewrites the copy, so the source stays
// untouched, with next_ counting on across passes to select both the packet and its due time.
PacketLoop::PacketLoop(std::span<const std::uint8_t> packets, PcrPacer pacer, LoopRewriter rewriter,
                       bool loop)
    : packets_(packets),
      packetCount_(packets.size() / kPacketSize),
      pacer_(std::move(pacer)),
      rewriter_(std::move(rewriter)),
      loop_(loop) {}

std::size_t PacketLoop::Next(std::span<std::uint8_t, kDatagramSize> out) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < kPacketsPerDatagram && !Ended(); ++i) {
        const std::size_t index = static_cast<std::size_t>(next_ % packetCount_);
        // The rewriter moves on before packet 0 of a new pass is rewritten: with 10 packets, at
        // next_ 10 but not at 0.
        if (index == 0 && next_ > 0)
            rewriter_.NextPass();
        std::uint8_t* packet = out.data() + size;
        std::memcpy(packet, packets_.data() + index * kPacketSize, kPacketSize);
        rewriter_.Rewrite(packet);
        size += kPacketSize;
        ++next_;
    }
    return size;
}

}  // namespace velvica::stream
