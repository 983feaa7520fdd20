// CUdpReceiver: socket set-up, the slot filling of the UDP source, and the paced file reader.

#include "filter/input/udp_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/debug/debug_output.h"

namespace velvica {

namespace {

// The file source reads at most one chunk per this many milliseconds.
constexpr std::uint32_t kFileChunkIntervalMs = 10;
// How long the file source waits before it looks for a free slot again.
constexpr std::uint32_t kFileSlotRetryMs = 1;

// Reads up to `length` bytes at `offset`, fewer only at the end of the file or on an error.
std::int32_t ReadAt(int file, std::uint8_t* buffer, std::int32_t length, std::int64_t offset) {
    std::int32_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(file, buffer + got, static_cast<std::size_t>(length - got),
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::int32_t>(n);
    }
    return got;
}

}  // namespace

CUdpReceiver::CUdpReceiver()
    : buffers_(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(kSlotCapacity) * (kSlotCount + 1))) {
    for (int i = 0; i < kSlotCount; ++i)
        slots_[i] = ChunkRef{SlotBuffer(i), kSlotCapacity, i};
    OutputDebugStringA("Receiver constructor called.\n");
}

CUdpReceiver::~CUdpReceiver() {
    StopReceiving();
    CloseSocket();
    CloseFile();
}

std::uint8_t* CUdpReceiver::SlotBuffer(int index) const {
    return buffers_.get() +
           static_cast<std::size_t>(kSlotCapacity) * static_cast<std::size_t>(index);
}

HRESULT CUdpReceiver::Init() {
    if (sourceKind_ == kSourceUdp) {
        bool open = false;
        {
            AutoLock lock(lock_);
            open = socket_.IsOpen();
        }
        if (!open) {
            OutputDebugStringA("Socket Init called\n");
            OutputDebugStringA("WsaStartup initialized.\n");
        }
        return CreateSocket(source_.group, source_.port, source_.interfaceAddress);
    }

    if (!fileStop_)
        fileStop_ = std::make_unique<Event>(EventReset::Manual, false);
    CloseFile();
    fileSize_ = -1;
    if (sourcePath_.empty() || sourcePath_.find('\0') != std::string::npos)
        return S_OK;
    file_ = ::open(sourcePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0)
        return S_OK;
    struct stat status {};
    const off_t end = ::lseek(file_, 0, SEEK_END);
    if (::fstat(file_, &status) != 0 || S_ISDIR(status.st_mode) || end < 0) {
        CloseFile();
        return S_OK;
    }
    fileSize_ = end;
    (void)::lseek(file_, 0, SEEK_SET);
    return S_OK;
}

HRESULT CUdpReceiver::CreateSocket(std::uint32_t group, std::uint16_t port,
                                   std::uint32_t interfaceAddress) {
    AutoLock lock(lock_);
    if (socket_.IsOpen())
        return S_OK;
    OutputDebugStringA("Create Socket called.\n");
    HRESULT hr = socket_.Open();
    if (FAILED(hr))
        return hr;
    const int flags = ::fcntl(socket_.Handle(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(socket_.Handle(), F_SETFL, flags | O_NONBLOCK);

    net::MulticastSource source = source_;
    source.group = group;
    source.port = port;
    source.interfaceAddress = interfaceAddress;
    hr = net::SetUpMulticastReceiver(
        socket_, source, {.receiveBufferBytes = kReceiveBufferBytes, .reportIndexJoinError = true});
    if (hr != S_OK) {  // kBindFailed counts as success for SUCCEEDED()
        // A half set-up socket is not kept: a later Init sets it up again instead of
        // reporting success for a socket that receives nothing.
        socket_.Close();
    }
    return hr;
}

HRESULT CUdpReceiver::StartReceiving() {
    if (started_)
        return E_FAIL;
    OutputDebugStringA("Receiving..");
    currentSlot_ = queue_.FirstFree();
    fillOffset_ = 0;
    discardOffset_ = 0;
    if (sourceKind_ == kSourceUdp) {
        int handle = -1;
        {
            AutoLock lock(lock_);
            handle = socket_.Handle();
        }
        const HRESULT hr =
            loop_.Start(handle, *this, "kestrane-recv", ThreadPriority::TimeCritical);
        if (FAILED(hr)) {
            std::printf("WSARecv() failed with error %d\n", static_cast<int>(HRESULT_CODE(hr)));
            std::fflush(stdout);
            return E_FAIL;
        }
    } else {
        if (!fileStop_)
            fileStop_ = std::make_unique<Event>(EventReset::Manual, false);
        if (!fileThread_.Start([this] { FileThread(); }, "kestrane-file",
                               ThreadPriority::TimeCritical)) {
            return E_FAIL;
        }
    }
    started_ = true;
    OutputDebugStringA("Thread started.\n");
    return S_OK;
}

void CUdpReceiver::StopReceiving() {
    loop_.Stop(net::ReceiveLoop::StopMode::kDiscardQueued);
    if (fileStop_)
        fileStop_->Set();
    fileThread_.Join();
}

std::uint16_t CUdpReceiver::LocalPort() const {
    AutoLock lock(lock_);
    return socket_.IsOpen() ? socket_.LocalPort() : 0;
}

int CUdpReceiver::ReceiveBufferLimit() const {
    AutoLock lock(lock_);
    return socket_.IsOpen() ? socket_.ReceiveBufferLimit() : -1;
}

void CUdpReceiver::CloseSocket() {
    AutoLock lock(lock_);
    socket_.Close();
}

void CUdpReceiver::CloseFile() {
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
}

net::DatagramSink::Space CUdpReceiver::NextSpace() {
    if (currentSlot_ < 0) {
        // Discard mode ends as soon as the parsing thread has freed a slot: the next
        // datagram already goes there.
        const int free = queue_.FirstFree();
        if (free >= 0) {
            currentSlot_ = free;
            fillOffset_ = 0;
            discardOffset_ = 0;
        }
    }
    // A slot below the threshold always has room for the largest datagram.
    if (currentSlot_ < 0) {
        return {.data = reinterpret_cast<std::byte*>(SpareBuffer() + discardOffset_),
                .size = static_cast<std::size_t>(kSlotCapacity - discardOffset_),
                .keep = static_cast<std::size_t>(kChunkThreshold - discardOffset_)};
    }
    return {.data = reinterpret_cast<std::byte*>(SlotBuffer(currentSlot_) + fillOffset_),
            .size = static_cast<std::size_t>(kSlotCapacity - fillOffset_),
            .keep = static_cast<std::size_t>(kChunkThreshold - fillOffset_)};
}

void CUdpReceiver::Received(std::size_t bytes) {
    if (bytes == 0)
        return;  // an empty datagram adds nothing; receiving goes on
    const auto length = static_cast<std::int32_t>(bytes);
    if (currentSlot_ < 0) {
        // Discard mode: no slot was free when the datagram came, so it is dropped.
        droppedBytes_.fetch_add(bytes, std::memory_order_relaxed);
        droppedDatagrams_.fetch_add(1, std::memory_order_relaxed);
        discardOffset_ += length;
        if (discardOffset_ >= kChunkThreshold)
            discardOffset_ = 0;
        return;
    }
    fillOffset_ += length;
    if (fillOffset_ >= kChunkThreshold) {
        ChunkRef& slot = slots_[currentSlot_];
        slot.byteCount = fillOffset_;
        currentSlot_ = queue_.Push(&slot);
        fillOffset_ = 0;
    }
}

void CUdpReceiver::ReceiveFailed(HRESULT error) {
    std::printf("WSARecv failed: %d\n", static_cast<int>(HRESULT_CODE(error)));
    std::fflush(stdout);
}

void CUdpReceiver::LoopEnded() {
    // The loop no longer uses the socket.
    CloseSocket();
    OutputDebugStringA("Stopped receiving:");
}

void CUdpReceiver::FileThread() {
    std::int64_t offset = 0;
    while (fileSize_ > 0 && offset < fileSize_) {
        // At most one chunk per interval; a stop ends the wait at once.
        if (fileStop_->Wait(kFileChunkIntervalMs) == WAIT_OBJECT_0)
            break;
        if (currentSlot_ < 0) {
            currentSlot_ = queue_.FirstFree();
            if (currentSlot_ < 0) {
                if (fileStop_->Wait(kFileSlotRetryMs) == WAIT_OBJECT_0)
                    break;
                continue;
            }
        }
        ChunkRef& slot = slots_[currentSlot_];
        const std::int32_t got = ReadAt(file_, slot.data, kChunkThreshold, offset);
        if (got <= 0)
            break;  // the file ended early or cannot be read: nothing more to hand over
        slot.byteCount = got;
        currentSlot_ = queue_.Push(&slot);
        offset += got;
    }
    CloseFile();
}

}  // namespace velvica
