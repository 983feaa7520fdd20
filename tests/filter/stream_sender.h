#pragma once
// StreamSender: sends a transport stream to a multicast group on loopback, over and over, as
// datagrams of seven packets, on a thread of its own until it is destroyed. Optionally mixes
// in datagrams of random bytes and random length.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace velvica::testing {

class StreamSender {
public:
    struct Options {
        double bitsPerSecond = 20e6;
        int loops = -1;  // -1: until destroyed
        // 0: none; n: from the second loop on, a datagram of random bytes after every n.
        int garbageEvery = 0;
        // The random datagrams' lengths: whole packets (188 x 1..7), or anything up to 1500.
        bool garbageWholePackets = true;
        bool onlyGarbage = false;  // send nothing but random datagrams
    };

    StreamSender(const std::string& group, std::uint16_t port, std::vector<std::uint8_t> stream,
                 Options options);
    ~StreamSender();
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;

    bool Ready() const { return ready_; }
    // Waits until every loop was sent (for a bounded number of loops).
    void Finish();
    std::uint64_t BytesSent() const { return sent_.load(); }

private:
    void Run(const std::string& group, std::uint16_t port);

    std::vector<std::uint8_t> stream_;
    Options options_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    bool ready_ = false;
    std::thread thread_;
};

}  // namespace velvica::testing
