// NumberedSender over sendmmsg on a socket bound to loopback.

#include "bench/numbered_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/network_namespace.h"

namespace velvica::bench {

namespace {

constexpr std::size_t kTsPacketSize = 188;
// Datagrams per sendmmsg call; at 1000 Mbit/s one batch is about 0.2 ms of stream.
constexpr std::size_t kBatch = 16;

}  // namespace

// Builds the number from its lowest byte up: bytes 02 01 followed by six zeros give 0x0102, that
// is 258. The caller must pass at least 12 readable bytes.
std::uint64_t DatagramNumber(const std::uint8_t* datagram) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i)
        number |= std::uint64_t{datagram[kNumberOffset + i]} << (8 * i);
    return number;
}

// Each early return leaves socket_ at -1, so Ready() is false and Send does nothing. The handle is
// stored only once the required options are set.
NumberedSender::NumberedSender(const std::string& group, std::uint16_t port) {
    if (!testing::InPrivateNetwork())
        return;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (::inet_pton(AF_INET, group.c_str(), &destination.sin_addr) != 1)
        return;
    address_.resize(sizeof destination);
    std::memcpy(address_.data(), &destination, sizeof destination);

    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return;
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const int ttl = 0;
    const int loop = 1;
    // 4 MiB. The result of setting it is ignored because a smaller buffer still sends.
    const int sendBuffer = 4 << 20;
    // These three are required: they pick loopback as the outgoing interface, keep the datagrams
    // on this host with TTL 0, and deliver them to local group members. The handle is closed here
    // on failure because the destructor only knows socket_.
    if (::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
        ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        ::close(handle);
        return;
    }
    (void)::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    socket_ = handle;
}

NumberedSender::~NumberedSender() {
    if (socket_ >= 0)
        ::close(socket_);
}

// Needs a bitsPerSecond above zero, since it divides by it. With an open socket, sent and failed
// add up to count at the end.
NumberedSender::Result NumberedSender::Send(std::uint64_t first, std::uint64_t count,
                                            double bitsPerSecond) {
    Result result;
    if (socket_ < 0)
        return result;
    std::array<std::array<std::uint8_t, kDatagramSize>, kBatch> datagrams{};
    for (auto& datagram : datagrams) {
        datagram.fill(0xFF);
        // 1316 is exactly 7 x 188, so the headers fill the datagram without a remainder. They are
        // written once; later only the number changes.
        for (std::size_t offset = 0; offset < kDatagramSize; offset += kTsPacketSize) {
            datagram[offset] = 0x47;
            datagram[offset + 1] = 0x1F;  // PID 0x1FFF, null packets
            datagram[offset + 2] = 0xFF;
            datagram[offset + 3] = 0x10;
        }
    }
    std::array<iovec, kBatch> vectors{};
    std::array<mmsghdr, kBatch> messages{};

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // 1316 bytes are 10528 bits, so at 1000 Mbit/s a datagram takes 10.528 microseconds and a
    // batch of 16 about 168.
    const double secondsPerDatagram = 8.0 * kDatagramSize / bitsPerSecond;
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t batch =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - done));
        for (std::size_t i = 0; i < batch; ++i) {
            // Numbers follow the position in the run, so a failed datagram leaves a gap and its
            // number is not used again.
            const std::uint64_t number = first + done + i;
            for (std::size_t b = 0; b < 8; ++b)
                datagrams[i][kNumberOffset + b] = static_cast<std::uint8_t>(number >> (8 * b));
            vectors[i] = {datagrams[i].data(), kDatagramSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = address_.data();
            messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(address_.size());
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t offset = 0;
        // sendmmsg may take only part of the batch. If it takes 5 of 16, the next call starts at
        // index 5; if that one fails, index 5 counts as failed and sending goes on at 6.
        while (offset < batch) {
            const int n = ::sendmmsg(socket_, messages.data() + offset,
                                     static_cast<unsigned>(batch - offset), 0);
            if (n <= 0) {
                ++result.failed;  // this datagram is skipped
                ++offset;
                continue;
            }
            result.sent += static_cast<std::uint64_t>(n);
            offset += static_cast<std::size_t>(n);
        }
        // Failed datagrams count as done too, so they keep their place in the schedule. The due
        // time is reckoned from start and not from the last wake-up, so a late wake-up does not
        // add to the delay of later batches.
        done += batch;
        // Ahead of the rate: wait until the datagrams sent so far are due.
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(done) * secondsPerDatagram));
        if (due > Clock::now())
            std::this_thread::sleep_until(due);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

}  // namespace velvica::bench
