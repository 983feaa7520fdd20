// CRecorderReceiver: socket set-up, chunk gathering and the ordered stop.

#include "recorder/recorder_receiver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "platform/debug/debug_output.h"
#include "platform/sync/tick.h"

namespace velvica {

CRecorderReceiver::CRecorderReceiver() {
    OutputDebugStringA("Receiver constructor called.\n");
}

CRecorderReceiver::~CRecorderReceiver() {
    loop_.Stop(net::ReceiveLoop::StopMode::kDiscardQueued);
}

void CRecorderReceiver::SetSource(std::uint32_t group, std::uint16_t port,
                                  std::uint32_t interfaceAddress, std::int32_t interfaceIndex) {
    source_.group = group;
    source_.port = port;
    source_.interfaceAddress = interfaceAddress;
    source_.interfaceIndex = interfaceIndex;
}

void CRecorderReceiver::SetBufferSizes(std::int32_t chunkSize, std::int32_t receiveBufferSize) {
    chunkSize_ = std::max<std::int32_t>(chunkSize, 1);
    receiveBufferSize_ = receiveBufferSize;
}

std::size_t CRecorderReceiver::ChunkCapacity() const {
    // Room for one more datagram of any size at every fill below the chunk size; twice the
    // chunk size for the usual sizes.
    return activeChunkSize_ + std::max(activeChunkSize_, net::kMaxDatagramSize);
}

HRESULT CRecorderReceiver::StartReceiver() {
    if (socket_.IsOpen())
        return S_OK;
    OutputDebugStringA("Socket Init called\n");
    OutputDebugStringA("WsaStartup initialized.\n");

    OutputDebugStringA("Create Socket called.\n");
    HRESULT hr = socket_.Open();
    if (FAILED(hr))
        return hr;

    OutputDebugStringA("Creating completion port.\n");
    if (FAILED(loop_.Create())) {
        std::fputs("Completion Port Create Failed\n", stderr);
        socket_.Close();
        return E_FAIL;
    }

    hr = net::SetUpMulticastReceiver(socket_, source_, {.receiveBufferBytes = receiveBufferSize_});
    if (hr != S_OK) {  // the bind failure 0x801 does not count as a failed HRESULT
        // Closed, so that a later Start tries again instead of reporting an idle socket.
        socket_.Close();
        return hr;
    }

    activeChunkSize_ = static_cast<std::size_t>(chunkSize_);
    received_ = 0;
    try {
        current_ = NewRecChunk(ChunkCapacity());
    } catch (const std::bad_alloc&) {
        socket_.Close();
        return E_OUTOFMEMORY;
    }
    lastChunkTick_ = GetTickCount();
    loop_.Stop();  // a loop that ended by itself
    OutputDebugStringA("Receiving..\n");
    hr = loop_.Start(socket_.Handle(), *this, "tallywick-recv");
    if (FAILED(hr)) {
        std::printf("WSARecv() failed with error %d\n", static_cast<int>(HRESULT_CODE(hr)));
        current_.reset();
        socket_.Close();
        return hr;
    }
    OutputDebugStringA("Worker Thread started.\n");
    return S_OK;
}

void CRecorderReceiver::StopReceiver() {
    // Datagrams the kernel already holds for the socket were received too: take them.
    loop_.Stop(net::ReceiveLoop::StopMode::kDeliverQueued);
    socket_.Close();
    if (current_ && received_ > 0)
        QueueCurrentChunk();
    current_.reset();
    received_ = 0;
    chunkReady_.Set();
}

void CRecorderReceiver::QueueCurrentChunk() {
    const std::uint32_t now = GetTickCount();
    const std::uint32_t elapsed = now - lastChunkTick_;
    lastChunkTick_ = now;
    const std::uint64_t rate = elapsed == 0 ? 0 : std::uint64_t{received_} * 1000 / elapsed;
    current_->size = static_cast<std::int64_t>(received_);
    current_->rate = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(rate, std::numeric_limits<std::uint32_t>::max()));
    queue_.Push(std::move(current_));
}

net::DatagramSink::Space CRecorderReceiver::NextSpace() {
    if (!current_)
        return {};
    return {.data = current_->data.get() + received_,
            .size = current_->capacity - received_,
            .keep = activeChunkSize_ - received_};
}

void CRecorderReceiver::Received(std::size_t bytes) {
    received_ += bytes;
    if (received_ < activeChunkSize_)
        return;
    QueueCurrentChunk();
    chunkReady_.Set();
    received_ = 0;
    try {
        current_ = NewRecChunk(ChunkCapacity());
    } catch (const std::bad_alloc&) {
        // No room for more: receiving ends here (NextSpace offers none).
        std::printf("WSARecv() failed with error %d\n", ENOMEM);
    }
}

void CRecorderReceiver::ReceiveFailed(HRESULT) {
    std::fputs("WorkThread Wait Failed\n", stderr);
}

void CRecorderReceiver::LoopEnded() {
    OutputDebugStringA("Stopped receiving:");
}

}  // namespace velvica
