#pragma once

// One channel on the air: its file's packet loop sent through its socket, each datagram at
// its due time on the monotonic clock. Several channels share one thread: the caller sleeps
// until the earliest NextDue() of all and then lets each send what is due.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "tools/velvica_stream/mapped_file.h"
#include "tools/velvica_stream/multicast_socket.h"
#include "tools/velvica_stream/packet_loop.h"

namespace velvica::stream {

using Clock = std::chrono::steady_clock;

// A channel that falls further behind than this (the machine was suspended, the process
// stopped) starts its timing again from now instead of sending everything it missed at once.
inline constexpr Clock::duration kMaxLateness = std::chrono::milliseconds(200);

// A datagram due this soon goes out at once when the thread is awake anyway, rather than
// after one more sleep: channels whose due times interleave then share wake-ups (about half
// the processor time with 8 channels), at the cost of sending up to this much early.
inline constexpr Clock::duration kSendAhead = std::chrono::milliseconds(1);

// What one SendDue call met, for the caller to report.
struct SendReport {
    int firstError = 0;                   // errno of the channel's first failed send, once
    Clock::duration timingRestartedBy{};  // how late the channel was when its timing restarted
};

class ChannelSender {
public:
    // `loop` sends from `file`'s mapping, which the sender keeps.
    ChannelSender(std::string label, MappedFile file, PacketLoop loop, MulticastSocket socket);

    // The first datagram is due at `start`.
    void Start(Clock::time_point start) { start_ = start; }
    bool Finished() const { return loop_.Ended(); }
    Clock::time_point NextDue() const;
    // Sends every datagram due at or before `now` + kSendAhead.
    SendReport SendDue(Clock::time_point now);

    const std::string& Label() const { return label_; }
    const PacketLoop& Loop() const { return loop_; }
    std::uint64_t DatagramsSent() const { return datagramsSent_; }
    std::uint64_t BytesSent() const { return bytesSent_; }
    std::uint64_t SendErrors() const { return sendErrors_; }
    std::uint64_t TimingRestarts() const { return timingRestarts_; }

private:
    std::string label_;
    MappedFile file_;
    PacketLoop loop_;
    MulticastSocket socket_;
    Clock::time_point start_{};
    std::array<std::uint8_t, kDatagramSize> datagram_{};
    std::uint64_t datagramsSent_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t sendErrors_ = 0;
    std::uint64_t timingRestarts_ = 0;
};

}  // namespace velvica::stream
