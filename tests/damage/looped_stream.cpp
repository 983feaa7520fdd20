// Fixture passes joined as an endless stream would join them.

#include "tests/damage/looped_stream.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "tests/media/fixture_path.h"
#include "tools/velvica_stream/loop_rewriter.h"
#include "tools/velvica_stream/pacing_choice.h"
#include "tools/velvica_stream/packet_loop.h"
#include "tools/velvica_stream/stream_scan.h"

namespace velvica::testing {

LoopedStream LoopFixture(const std::string& name, int passes) {
    std::ifstream in(test::FixturePath(name), std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoopedStream looped;
    // Whole packets only: a partial packet at the end of the file is dropped. A file that cannot
    // be read gives 0 here.
    const std::size_t packets = file.size() / kTsPacket;
    // Leaves before the scan, with `bytes` empty and both counts 0, which callers can test for.
    if (packets == 0 || passes < 1)
        return looped;
    // Points into `file` without copying it, so `file` has to stay alive and unchanged while the
    // span is in use.
    const std::span<const std::uint8_t> whole(file.data(), packets * kTsPacket);
    const stream::StreamScan scan = stream::ScanStream(whole);
    const stream::PacingChoice pacing = stream::ChoosePacing(scan, std::nullopt);
    stream::PacketLoop loop(whole, pacing.pacer,
                            stream::LoopRewriter(scan.continuity, pacing.stampShiftTicks), true);
    const std::size_t total = packets * static_cast<std::size_t>(passes);
    looped.bytes.reserve(total * kTsPacket);
    std::array<std::uint8_t, stream::kDatagramSize> datagram{};
    while (looped.bytes.size() < total * kTsPacket) {
        // The last datagram is trimmed where it would run past the final pass, so the result is
        // exactly `passes` times the file's packets: 100 packets and 5 passes give 94000 bytes.
        const std::size_t size =
            std::min(loop.Next(datagram), total * kTsPacket - looped.bytes.size());
        looped.bytes.insert(looped.bytes.end(), datagram.begin(),
                            datagram.begin() + static_cast<std::ptrdiff_t>(size));
    }
    looped.passPackets = packets;
    looped.passes = passes;
    return looped;
}

std::vector<Bytes> CutIntoDatagrams(const Bytes& bytes, std::size_t packetSize,
                                    std::size_t packetsPerDatagram) {
    std::vector<Bytes> datagrams;
    // Must not be 0, or the loop below would never advance. By default it is 7 * 188 = 1316, so 20
    // packets (3760 bytes) become datagrams of 1316, 1316 and 1128 bytes.
    const std::size_t size = packetSize * packetsPerDatagram;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const std::size_t length = std::min(size, bytes.size() - at);
        datagrams.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    return datagrams;
}

// Undoes `CutIntoDatagrams`, and also takes datagrams of uneven length or in a changed order; the
// boundaries between them are not kept.
Bytes Join(const std::vector<Bytes>& datagrams) {
    Bytes bytes;
    for (const Bytes& datagram : datagrams)
        bytes.insert(bytes.end(), datagram.begin(), datagram.end());
    return bytes;
}

}  // namespace velvica::testing
