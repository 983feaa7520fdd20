#pragma once
// CRecorderReceiver: joins the recorder's multicast group and gathers the received datagram
// payloads, in arrival order and without copying, into chunks of at least the chunk size.
// Each full chunk goes to the queue and wakes the writer through the chunk-ready event; the
// writer stops the receiver, which then queues the partly filled chunk as well, so that the
// file gets every byte received.
//
// Threads: the owner configures and starts it; the receive loop's thread fills the chunks;
// the writer thread drains the queue and calls StopReceiver.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/com/hresult.h"
#include "platform/net/datagram_sink.h"
#include "platform/net/multicast_receiver.h"
#include "platform/net/receive_loop.h"
#include "platform/net/udp_socket.h"
#include "platform/sync/event.h"
#include "recorder/rec_chunk_queue.h"

namespace velvica {

class CRecorderReceiver final : private net::DatagramSink {
public:
    static constexpr std::int32_t kDefaultChunkSize = 65800;
    static constexpr std::int32_t kDefaultReceiveBufferSize = 5264000;

    CRecorderReceiver();
    // Stops receiving when it still runs; queued chunks are freed unwritten.
    ~CRecorderReceiver();
    CRecorderReceiver(const CRecorderReceiver&) = delete;
    CRecorderReceiver& operator=(const CRecorderReceiver&) = delete;

    // Group and interface address in network byte order, port in network byte order.
    void SetSource(std::uint32_t group, std::uint16_t port, std::uint32_t interfaceAddress,
                   std::int32_t interfaceIndex);
    // A chunk size below 1 counts as 1 (every datagram a chunk of its own).
    void SetBufferSizes(std::int32_t chunkSize, std::int32_t receiveBufferSize);

    const net::MulticastSource& Source() const { return source_; }
    std::int32_t ChunkSize() const { return chunkSize_; }
    std::int32_t ReceiveBufferSize() const { return receiveBufferSize_; }

    // Opens and joins the socket and starts receiving: S_OK, or the failing step's error
    // (0x801 for the bind). S_OK at once when the socket is already open.
    HRESULT StartReceiver();
    // Ends receiving (datagrams already waiting in the socket are still taken), closes the
    // socket, queues the partly filled chunk and signals chunk-ready. Safe to repeat.
    void StopReceiver();
    bool Receiving() const { return socket_.IsOpen(); }

    Event& ChunkReady() { return chunkReady_; }
    RecChunkQueue& Queue() { return queue_; }

private:
    // net::DatagramSink, on the receive loop's thread.
    Space NextSpace() override;
    void Received(std::size_t bytes) override;
    void ReceiveFailed(HRESULT error) override;
    void LoopEnded() override;

    // Hands the current chunk to the writer with its size and rate.
    void QueueCurrentChunk();
    std::size_t ChunkCapacity() const;

    net::UdpSocket socket_;
    std::unique_ptr<RecChunk> current_;
    std::size_t received_ = 0;  // bytes in the current chunk
    net::MulticastSource source_;
    std::int32_t chunkSize_ = kDefaultChunkSize;
    std::int32_t receiveBufferSize_ = kDefaultReceiveBufferSize;
    std::size_t activeChunkSize_ = kDefaultChunkSize;  // the chunk size of the running receive
    std::uint32_t lastChunkTick_ = 0;
    Event chunkReady_{EventReset::Auto, false};
    RecChunkQueue queue_;
    net::ReceiveLoop loop_;  // last: stops before the members it fills
};

}  // namespace velvica
