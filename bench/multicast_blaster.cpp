// multicast_blaster: sends transport-stream datagrams (null packets, 1316 bytes by default) to
// a multicast group through the loopback interface at a constant bit rate for a fixed time,
// then tells what it sent. bench/recorder-rates records its stream with tallywick-rec and with
// a peer recorder at the same time to compare their losses and CPU time.
//
//   multicast_blaster [--size BYTES] GROUP PORT MBIT_PER_S SECONDS
//
// It sends only inside a private network namespace that its caller made (`unshare --net`, then
// `ip link set lo up` and `ip route add 224.0.0.0/4 dev lo`). It stops after SECONDS even where
// the machine could not keep the rate. Its last line is
//   sent DATAGRAMS datagrams BYTES bytes in SECONDS s, FAILED failed, LEFT left
// (FAILED: sends that failed; LEFT: datagrams of the rate still unsent when the time was up).
// Exit status: 0 sent, 1 cannot send here, 2 bad command line.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/multicast_sender.h"
#include "tests/support/network_namespace.h"

namespace {

constexpr std::size_t kTsPacketSize = 188;
// The sender is paced per batch of this much stream time: a delay is made up within its batch,
// so bursts stay short, and the pool of datagrams stays small at any rate.
constexpr double kBatchSeconds = 0.1;

// Null packets (PID 0x1FFF) filling the datagram; bytes past the last whole packet are 0xFF.
std::vector<std::byte> NullPacketDatagram(std::size_t size) {
    std::vector<std::byte> datagram(size, std::byte{0xFF});
    for (std::size_t offset = 0; offset + kTsPacketSize <= size; offset += kTsPacketSize) {
        datagram[offset] = std::byte{0x47};
        datagram[offset + 1] = std::byte{0x1F};
        datagram[offset + 2] = std::byte{0xFF};
        datagram[offset + 3] = std::byte{0x10};
    }
    return datagram;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Sends transport-stream datagrams to a multicast group through the loopback interface at "
        "a constant rate, inside a private network namespace only.\n"
        "Exit status: 0 sent, 1 cannot send here, 2 bad command line."};
    app.name("multicast_blaster");
    std::size_t size = 1316;
    std::string group;
    int port = 0;
    double megabits = 0;
    double seconds = 0;
    app.add_option("--size", size, "payload bytes per datagram (1316)")
        ->check(CLI::Range(1, 65507));
    app.add_option("GROUP", group, "multicast group, dotted")->required();
    app.add_option("PORT", port, "UDP port")->required()->check(CLI::Range(1, 65535));
    app.add_option("MBIT_PER_S", megabits, "payload rate in Mbit/s")
        ->required()
        ->check(CLI::PositiveNumber);
    app.add_option("SECONDS", seconds, "how long to send")->required()->check(CLI::PositiveNumber);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    if (!velvica::testing::AdoptPrivateNetwork()) {
        std::fprintf(stderr,
                     "multicast_blaster: sends only inside a private network namespace with "
                     "nothing but lo (%s)\n",
                     velvica::testing::PrivateNetworkProblem().c_str());
        return 1;
    }
    velvica::testing::MulticastSender sender(group, static_cast<std::uint16_t>(port));
    if (!sender.Ready()) {
        std::fprintf(stderr, "multicast_blaster: cannot send to %s:%d\n", group.c_str(), port);
        return 1;
    }

    const double bitsPerSecond = megabits * 1e6;
    const double datagramBits = 8.0 * static_cast<double>(size);
    const auto total =
        static_cast<std::uint64_t>(std::llround(bitsPerSecond * seconds / datagramBits));
    const auto batchSize = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(std::llround(bitsPerSecond * kBatchSeconds / datagramBits)), 1,
        std::max<std::uint64_t>(total, 1));
    const std::vector<std::vector<std::byte>> batch(batchSize, NullPacketDatagram(size));

    // Ends after the time even where the machine could not keep the rate: the caller sees the
    // rate reached from the bytes sent.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::uint64_t sent = 0;
    std::uint64_t done = 0;
    while (done < total && Clock::now() < end) {
        const std::uint64_t count = std::min<std::uint64_t>(batch.size(), total - done);
        if (count == batch.size()) {
            sent += sender.SendPaced(batch, bitsPerSecond);
        } else {
            const std::vector<std::vector<std::byte>> last(
                batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count));
            sent += sender.SendPaced(last, bitsPerSecond);
        }
        done += count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sent %" PRIu64 " datagrams %" PRIu64 " bytes in %.3f s, %" PRIu64
                " failed, %" PRIu64 " left\n",
                sent, sent * static_cast<std::uint64_t>(size), elapsed, done - sent, total - done);
    return 0;
}
