// PlainReceiver: poll and recvmmsg, counting each datagram's number.

#include "bench/plain_receiver.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <vector>

#include "bench/numbered_sender.h"
#include "platform/net/multicast_receiver.h"

namespace velvica::bench {

namespace {

constexpr std::size_t kBatch = 64;

}  // namespace

HRESULT PlainReceiver::Start(std::uint32_t group, std::uint16_t port,
                             std::uint32_t interfaceAddress, int receiveBufferBytes) {
    HRESULT hr = socket_.Open();
    if (FAILED(hr))
        return hr;
    hr = net::SetUpMulticastReceiver(
        socket_,
        {.group = group, .port = port, .interfaceAddress = interfaceAddress, .interfaceIndex = -1},
        {.receiveBufferBytes = receiveBufferBytes});
    if (hr != S_OK)
        return hr;
    // Cleared before the thread starts, or a flag left by an earlier Stop would end it early.
    stop_ = false;
    return thread_.Start([this] { Run(); }, "plain-recv", ThreadPriority::TimeCritical) ? S_OK
                                                                                        : E_FAIL;
}

// The order matters: the thread uses the socket until it has drained it, so the socket is closed
// only after the join.
void PlainReceiver::Stop() {
    stop_ = true;
    thread_.Join();
    socket_.Close();
}

void PlainReceiver::Run() {
    std::vector<std::array<std::uint8_t, 2048>> buffers(kBatch);
    std::array<iovec, kBatch> vectors{};
    std::array<mmsghdr, kBatch> messages{};
    for (std::size_t i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers[i].data(), buffers[i].size()};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    bool draining = false;
    for (;;) {
        if (!draining) {
            // The 50 ms limit lets the thread notice stop_ even when nothing arrives.
            pollfd descriptor{socket_.Handle(), POLLIN, 0};
            (void)::poll(&descriptor, 1, 50);
            draining = stop_.load();
        }
        // Does not block, so an empty socket ends the draining. With 150 datagrams waiting at the
        // stop, the calls return 64, 64 and 22, and the next finds none and the thread returns.
        const int n = ::recvmmsg(socket_.Handle(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            if (draining)
                return;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            // Shorter datagrams are left out of the tally, which also guarantees that the number's
            // bytes were received.
            if (messages[static_cast<std::size_t>(i)].msg_len >= kDatagramSize)
                tally_.Add(DatagramNumber(buffers[static_cast<std::size_t>(i)].data()));
        }
    }
}

}  // namespace velvica::bench
