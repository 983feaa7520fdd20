#pragma once
// ReceiveLoop: receives the datagrams of one socket on a thread of its own and hands each to a
// DatagramSink in arrival order. The thread sleeps in poll() on the socket and on an eventfd
// that Stop writes, so a stop is seen at once, also while nothing arrives.
//
// Datagrams land where the sink says, without a copy: the loop takes up to kMaxBatch of them
// with one recvmmsg, laid out back to back on the assumption that they are as long as the
// longest of the previous call (true for the usual constant-size transport-stream
// datagrams). Datagrams of another size are moved into place before the sink hears of them,
// so the sink always sees its bytes contiguous and in order.

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/com/hresult.h"
#include "platform/net/datagram_sink.h"
#include "platform/sync/thread.h"

namespace velvica::net {

class ReceiveLoop {
public:
    static constexpr std::size_t kMaxBatch = 64;

    enum class StopMode {
        // Ends at once; datagrams waiting in the socket stay there.
        kDiscardQueued,
        // First hands over the datagrams already waiting in the socket's receive queue (at
        // most as many bytes as the queue can hold, so a stream that keeps coming cannot keep
        // the loop alive).
        kDeliverQueued,
    };

    ReceiveLoop();
    // Stops (discarding what waits) and waits for the thread.
    ~ReceiveLoop();
    ReceiveLoop(const ReceiveLoop&) = delete;
    ReceiveLoop& operator=(const ReceiveLoop&) = delete;

    // Creates the stop signal; Start does it too when needed. Lets an owner fail early.
    HRESULT Create();
    // Starts receiving from `socket` into `sink` on a new thread. The socket and the sink
    // must stay valid until Stop returned or the loop ended by itself (LoopEnded). E_FAIL
    // while a loop is still to be stopped, E_INVALIDARG for a negative socket.
    HRESULT Start(int socket, DatagramSink& sink, std::string threadName,
                  ThreadPriority priority = ThreadPriority::Normal);
    // Ends the loop and waits for its thread; no effect when none runs. Not from the loop's
    // own thread (a sink ends the loop by offering no space).
    void Stop(StopMode mode = StopMode::kDiscardQueued);
    // True from Start until Stop (also after the loop ended by itself).
    bool Started() const { return thread_.Joinable(); }

private:
    enum class Outcome { kDrained, kMore, kEnded };

    void Run();
    // One recvmmsg into the sink's space and its delivery.
    Outcome ReceiveBatch(std::size_t* bytes);
    // Delivers the `count` datagrams of the last recvmmsg; false when the sink ended the loop.
    bool Deliver(std::size_t count, const DatagramSink::Space& first);
    // Moves datagrams first..count-1 whole into their spill areas.
    void Gather(std::size_t first, std::size_t count);
    void DeliverQueued();

    int stopSignal_ = -1;  // eventfd
    int socket_ = -1;
    DatagramSink* sink_ = nullptr;
    std::atomic<bool> deliverQueuedOnStop_{false};
    std::size_t expectedSize_ = 0;  // the longest datagram of the last call
    std::unique_ptr<std::byte[]> spill_;
    std::array<std::array<iovec, 2>, kMaxBatch> vectors_{};
    std::array<mmsghdr, kMaxBatch> messages_{};
    Thread thread_;
};

}  // namespace velvica::net
