#pragma once
// PlainReceiver: the peer of bench/receiver-rates. A socket set up exactly like the filter's
// (receive buffer, join, bind), read by a thread of the same priority with recvmmsg into a
// scratch buffer, every datagram counted at once: what a receiver without slots, queue and
// consumer loses under the same sender on the same machine.

#include <atomic>
#include <cstdint>

#include "bench/sequence_tally.h"
#include "platform/com/hresult.h"
#include "platform/net/udp_socket.h"
#include "platform/sync/thread.h"

namespace velvica::bench {

class PlainReceiver {
public:
    explicit PlainReceiver(std::uint64_t limit) : tally_(limit) {}
    ~PlainReceiver() { Stop(); }
    PlainReceiver(const PlainReceiver&) = delete;
    PlainReceiver& operator=(const PlainReceiver&) = delete;

    // Addresses and port in network byte order.
    HRESULT Start(std::uint32_t group, std::uint16_t port, std::uint32_t interfaceAddress,
                  int receiveBufferBytes);
    // Reads what already waits in the socket, then ends the thread.
    void Stop();
    const SequenceTally& Tally() const { return tally_; }

private:
    void Run();

    net::UdpSocket socket_;
    SequenceTally tally_;  // the thread's until Stop returned
    std::atomic<bool> stop_{false};
    Thread thread_;
};

}  // namespace velvica::bench
