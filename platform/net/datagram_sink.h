#pragma once
// DatagramSink: where a ReceiveLoop puts what it receives. The sink owns the memory; the loop
// asks it where the next datagram goes, lets the kernel write the datagram there, and tells
// the sink how many bytes landed. All calls come from the loop's thread, one after another,
// in the order the datagrams arrived.

#include <cstddef>

#include "platform/com/hresult.h"

namespace velvica::net {

// The largest datagram payload the loop can receive (IPv4 limits UDP payloads to 65507).
inline constexpr std::size_t kMaxDatagramSize = 65536;

class DatagramSink {
public:
    struct Space {
        // Where the next datagram's first byte goes; null ends the loop.
        std::byte* data = nullptr;
        // Writable bytes from `data` on; at least kMaxDatagramSize, so that no datagram is
        // cut (a smaller space cuts longer datagrams to its size).
        std::size_t size = 0;
        // How many bytes the sink takes in this space before it moves on (hands the space
        // over and offers another). Until then every NextSpace continues right after the
        // bytes received last, which lets the loop receive several datagrams with one call
        // straight into place. 0 counts as 1.
        std::size_t keep = 0;
    };

    virtual Space NextSpace() = 0;
    // A datagram of `bytes` bytes now lies at the start of the last space offered.
    virtual void Received(std::size_t bytes) = 0;
    // Receiving failed with `error`; the loop ends after this call.
    virtual void ReceiveFailed(HRESULT error) = 0;
    // The last call, on the loop's thread, however the loop ended.
    virtual void LoopEnded() {}

protected:
    DatagramSink() = default;
    DatagramSink(const DatagramSink&) = default;
    DatagramSink& operator=(const DatagramSink&) = default;
    ~DatagramSink() = default;
};

}  // namespace velvica::net
