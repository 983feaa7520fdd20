// Sending a channel's datagrams on time.

#include "tools/velvica_stream/channel_sender.h"

#include <utility>

#include "tools/velvica_stream/clock_fields.h"

namespace velvica::stream {

namespace {

// 27 ticks last exactly 1000 ns. Whole groups of 27 are converted apart from the remainder, so the
// product stays small for large counts and only the remainder is rounded down: 40 ticks give 1 *
// 1000 + 13 * 1000 / 27 = 1481 ns.
Clock::duration TicksToDuration(std::uint64_t ticks) {
    const std::uint64_t nanoseconds = ticks / 27 * 1000 + ticks % 27 * 1000 / 27;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

}  // namespace

ChannelSender::ChannelSender(std::string label, MappedFile file, PacketLoop loop,
                             MulticastSocket socket)
    : label_(std::move(label)),
      file_(std::move(file)),
      loop_(std::move(loop)),
      socket_(std::move(socket)) {}

Clock::time_point ChannelSender::NextDue() const {
    return start_ + TicksToDuration(loop_.NextDueTicks());
}

SendReport ChannelSender::SendDue(Clock::time_point now) {
    SendReport report;
    if (Finished())
        return report;
    // Moving start_ by the whole delay makes NextDue() equal to now, so later datagrams keep their
    // spacing from here. This has to come before the loop below, which would otherwise send the
    // whole backlog.
    if (const Clock::duration late = now - NextDue(); late > kMaxLateness) {
        start_ += late;
        ++timingRestarts_;
        report.timingRestartedBy = late;
    }
    while (!Finished() && NextDue() <= now + kSendAhead) {
        const std::size_t size = loop_.Next(datagram_);
        // A failed datagram is counted but not sent again, so one bad send does not hold up the
        // timing.
        const int error = socket_.Send(std::span(datagram_.data(), size));
        if (error == 0) {
            ++datagramsSent_;
            bytesSent_ += size;
        } else if (sendErrors_++ == 0) {
            report.firstError = error;
        }
    }
    return report;
}

}  // namespace velvica::stream
