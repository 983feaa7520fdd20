#pragma once
// CUdpReceiver: the first stage of the source filter's pipeline. It receives the raw
// transport stream, either the datagrams of one IPv4 multicast group (the UDP source) or the
// bytes of one file (the file source), into ten fixed chunk slots, and hands every full slot
// to the parsing thread through its chunk queue (ten-slot mode). It never interprets bytes.
//
// A slot holds kSlotCapacity bytes and counts as full from kChunkThreshold bytes on, so a
// chunk carries at least kChunkThreshold bytes (the file's last chunk excepted) in arrival
// order; datagram boundaries are not kept. When all ten slots are busy (the parsing thread
// is behind), incoming datagrams are dropped into a spare buffer until a slot frees; the
// dropped amount is counted for diagnostics.
//
// Use, from the filter's thread and under its lock: configure, Init once, StartReceiving
// once, StopReceiving, destroy. There is no restart.
//
// Threads: the receive thread (UDP: the receive loop's thread; file: a thread of its own)
// is the only writer of the slots and of the fill state. The parsing thread pops the queue,
// which frees slots.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filter/input/chunk_queue.h"
#include "platform/com/hresult.h"
#include "platform/net/datagram_sink.h"
#include "platform/net/multicast_receiver.h"
#include "platform/net/receive_loop.h"
#include "platform/net/udp_socket.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace velvica {

class CUdpReceiver final : private net::DatagramSink {
public:
    static constexpr int kSlotCount = CChunkQueue::kSlotCount;
    // The bytes one slot (and the spare buffer) holds.
    static constexpr std::int32_t kSlotCapacity = 131600;
    // A slot is handed over once it holds this many bytes; also the most bytes one receive
    // or file read asks for, so every receive that starts below it fits in the slot.
    static constexpr std::int32_t kChunkThreshold = 65800;
    // The socket's receive buffer.
    static constexpr int kReceiveBufferBytes = 2303000;

    static constexpr std::uint8_t kSourceUdp = 1;
    static constexpr std::uint8_t kSourceFile = 2;  // any kind but kSourceUdp reads the file

    CUdpReceiver();
    // Stops receiving when that still runs, closes the socket and the file.
    ~CUdpReceiver();
    CUdpReceiver(const CUdpReceiver&) = delete;
    CUdpReceiver& operator=(const CUdpReceiver&) = delete;

    // Configuration, before Init. Addresses and port in network byte order.
    void SetGroupAddress(std::uint32_t group) { source_.group = group; }
    void SetInterfaceAddress(std::uint32_t address) { source_.interfaceAddress = address; }
    void SetPort(std::uint16_t port) { source_.port = port; }
    // -1: none (join by the interface address).
    void SetInterfaceIndex(std::int32_t index) { source_.interfaceIndex = index; }
    void SetSourceKind(std::uint8_t kind) { sourceKind_ = kind; }
    void SetSourcePath(std::string_view path) { sourcePath_ = path; }

    std::uint32_t GroupAddress() const { return source_.group; }
    std::uint32_t InterfaceAddress() const { return source_.interfaceAddress; }
    std::uint16_t Port() const { return source_.port; }
    std::int32_t InterfaceIndex() const { return source_.interfaceIndex; }
    std::uint8_t SourceKind() const { return sourceKind_; }
    const std::string& SourcePath() const { return sourcePath_; }

    // UDP source: creates the socket and joins the group (CreateSocket). File source: opens
    // the file and learns its size (-1 when it cannot be opened, which is not a failure).
    // S_OK, the failing socket step's error, or net::kBindFailed (0x801) for the bind.
    HRESULT Init();
    // Opens, sets up and joins the socket; S_OK at once when one is open.
    HRESULT CreateSocket(std::uint32_t group, std::uint16_t port, std::uint32_t interfaceAddress);
    // Starts the receive thread at the highest priority the system grants. E_FAIL when it
    // was started before or could not start (UDP: no socket, which Init reports).
    HRESULT StartReceiving();
    // Ends the receive thread and waits for it; the UDP socket is closed when its thread
    // ends. Prompt in every state; no effect when nothing runs.
    void StopReceiving();

    // The file source's size in bytes after Init; -1 when the file could not be opened.
    std::int64_t FileSize() const { return fileSize_; }
    CChunkQueue& Queue() { return queue_; }
    // Bytes and datagrams dropped because all slots were busy.
    std::uint64_t DroppedBytes() const { return droppedBytes_.load(std::memory_order_relaxed); }
    std::uint64_t DroppedDatagrams() const {
        return droppedDatagrams_.load(std::memory_order_relaxed);
    }
    // The socket's receive port (network byte order), 0 without a socket; for diagnostics.
    std::uint16_t LocalPort() const;
    // The socket's receive buffer as the kernel reports it, -1 without a socket.
    int ReceiveBufferLimit() const;

private:
    // net::DatagramSink, on the receive loop's thread.
    Space NextSpace() override;
    void Received(std::size_t bytes) override;
    void ReceiveFailed(HRESULT error) override;
    void LoopEnded() override;

    void FileThread();
    void CloseSocket();
    void CloseFile();
    std::uint8_t* SlotBuffer(int index) const;
    std::uint8_t* SpareBuffer() const { return SlotBuffer(kSlotCount); }

    // Slots 0..9 and the spare buffer, one block.
    std::unique_ptr<std::uint8_t[]> buffers_;
    ChunkRef slots_[kSlotCount];
    std::int32_t fillOffset_ = 0;     // bytes already in the current slot
    std::int32_t currentSlot_ = 0;    // -1: no free slot, receiving into the spare buffer
    std::int32_t discardOffset_ = 0;  // where the next dropped datagram lands in the spare
    std::atomic<std::uint64_t> droppedBytes_{0};
    std::atomic<std::uint64_t> droppedDatagrams_{0};

    net::MulticastSource source_;
    std::uint8_t sourceKind_ = kSourceUdp;
    std::string sourcePath_;
    std::int64_t fileSize_ = 0;
    int file_ = -1;
    bool started_ = false;

    mutable CriticalSection lock_;  // guards the socket between the receive thread and others
    net::UdpSocket socket_;
    std::unique_ptr<Event> fileStop_;  // manual reset; created by Init for the file source
    CChunkQueue queue_{CChunkQueue::Mode::kTenSlot};
    Thread fileThread_;
    net::ReceiveLoop loop_;  // last: stops before the members it fills
};

}  // namespace velvica
