// ReceiveLoop: poll on the socket and the stop signal, recvmmsg straight into the sink.

#include "platform/net/receive_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace velvica::net {

namespace {

// Calls of recvmmsg between two looks at the stop signal while datagrams keep coming.
constexpr int kBatchesPerWake = 16;

}  // namespace

ReceiveLoop::ReceiveLoop() = default;

ReceiveLoop::~ReceiveLoop() {
    Stop(StopMode::kDiscardQueued);
    if (stopSignal_ >= 0)
        ::close(stopSignal_);
}

HRESULT ReceiveLoop::Create() {
    if (stopSignal_ >= 0)
        return S_OK;
    stopSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return stopSignal_ >= 0 ? S_OK : HRESULT_FROM_ERRNO(errno);
}

HRESULT ReceiveLoop::Start(int socket, DatagramSink& sink, std::string threadName,
                           ThreadPriority priority) {
    if (socket < 0)
        return E_INVALIDARG;
    if (thread_.Joinable())
        return E_FAIL;
    const HRESULT hr = Create();
    if (FAILED(hr))
        return hr;
    if (!spill_) {
        try {
            spill_ = std::make_unique_for_overwrite<std::byte[]>(kMaxBatch * kMaxDatagramSize);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    std::uint64_t pending = 0;  // a stop signal left from an earlier run
    (void)!::read(stopSignal_, &pending, sizeof pending);

    socket_ = socket;
    sink_ = &sink;
    expectedSize_ = 0;
    deliverQueuedOnStop_ = false;
    if (!thread_.Start([this] { Run(); }, std::move(threadName), priority))
        return E_FAIL;
    return S_OK;
}

void ReceiveLoop::Stop(StopMode mode) {
    if (!thread_.Joinable())
        return;
    deliverQueuedOnStop_ = mode == StopMode::kDeliverQueued;
    const std::uint64_t one = 1;
    (void)!::write(stopSignal_, &one, sizeof one);
    thread_.Join();
}

void ReceiveLoop::Run() {
    pollfd descriptors[2] = {{socket_, POLLIN, 0}, {stopSignal_, POLLIN, 0}};
    bool running = true;
    while (running) {
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            sink_->ReceiveFailed(HRESULT_FROM_ERRNO(errno));
            break;
        }
        if (descriptors[1].revents != 0) {
            if (deliverQueuedOnStop_)
                DeliverQueued();
            break;
        }
        if ((descriptors[0].revents & POLLNVAL) != 0) {
            sink_->ReceiveFailed(HRESULT_FROM_ERRNO(EBADF));
            break;
        }
        if (descriptors[0].revents == 0)
            continue;
        for (int batch = 0; batch < kBatchesPerWake; ++batch) {
            std::size_t bytes = 0;
            const Outcome outcome = ReceiveBatch(&bytes);
            if (outcome == Outcome::kEnded)
                running = false;
            if (outcome != Outcome::kMore)
                break;
        }
    }
    sink_->LoopEnded();
}

ReceiveLoop::Outcome ReceiveLoop::ReceiveBatch(std::size_t* bytes) {
    const DatagramSink::Space space = sink_->NextSpace();
    if (space.data == nullptr)
        return Outcome::kEnded;

    // As many datagrams of the expected size as the sink keeps in this space, each in its
    // place; the last one may use the rest of the space. Longer ones spill over into their
    // own spill area and are put together in Deliver.
    const std::size_t stride = expectedSize_;
    std::size_t count = 1;
    if (stride > 0 && space.size / stride >= 2) {
        const std::size_t keep = std::max<std::size_t>(space.keep, 1);
        count = std::clamp<std::size_t>((keep + stride - 1) / stride, 1,
                                        std::min(kMaxBatch, space.size / stride));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * stride;
        const bool last = i + 1 == count;
        vectors_[i][0] = {space.data + offset, last ? space.size - offset : stride};
        vectors_[i][1] = {spill_.get() + i * kMaxDatagramSize, kMaxDatagramSize};
        messages_[i] = {};
        messages_[i].msg_hdr.msg_iov = vectors_[i].data();
        messages_[i].msg_hdr.msg_iovlen = vectors_[i].size();
    }

    const int received =
        ::recvmmsg(socket_, messages_.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Outcome::kDrained;
        sink_->ReceiveFailed(HRESULT_FROM_ERRNO(errno));
        return Outcome::kEnded;
    }
    const auto count_received = static_cast<std::size_t>(received);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count_received; ++i) {
        longest = std::max<std::size_t>(longest, messages_[i].msg_len);
        *bytes += messages_[i].msg_len;
    }
    if (!Deliver(count_received, space))
        return Outcome::kEnded;
    if (count_received > 0)
        expectedSize_ = longest;
    return count_received < count ? Outcome::kDrained : Outcome::kMore;
}

bool ReceiveLoop::Deliver(std::size_t count, const DatagramSink::Space& first) {
    bool inPlace = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = messages_[i].msg_len;
        const iovec& place = vectors_[i][0];
        const DatagramSink::Space space = i == 0 ? first : sink_->NextSpace();
        if (space.data == nullptr)
            return false;
        // The datagram is where the sink wants it only while all before it had the expected
        // size and it did not spill. From the first one that breaks this, the rest are
        // gathered out of the sink's memory before it hears of any of them: the sink may hand
        // its space over as soon as it has taken enough.
        if (inPlace && (space.data != place.iov_base || length > place.iov_len)) {
            Gather(i, count);
            inPlace = false;
        }
        if (!inPlace) {
            length = std::min(length, space.size);
            std::memcpy(space.data, spill_.get() + i * kMaxDatagramSize, length);
        }
        sink_->Received(length);
    }
    return true;
}

void ReceiveLoop::Gather(std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < count; ++i) {
        const std::size_t length = messages_[i].msg_len;
        const std::size_t head = std::min(length, vectors_[i][0].iov_len);
        std::byte* spill = spill_.get() + i * kMaxDatagramSize;
        if (length > head)
            std::memmove(spill + head, spill, length - head);
        std::memcpy(spill, vectors_[i][0].iov_base, head);
    }
}

void ReceiveLoop::DeliverQueued() {
    int limit = 0;
    socklen_t size = sizeof limit;
    if (::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &limit, &size) != 0 || limit <= 0)
        limit = 1 << 20;
    std::size_t delivered = 0;
    while (delivered < static_cast<std::size_t>(limit)) {
        std::size_t bytes = 0;
        if (ReceiveBatch(&bytes) != Outcome::kMore)
            return;
        delivered += bytes;
    }
}

}  // namespace velvica::net
