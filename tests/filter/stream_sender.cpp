/*
 * Cuts the stream into datagrams once, then sends them loop after loop from a background thread at
 * the chosen bit rate. The constructor starts the thread, and the destructor raises the stop flag
 * and joins it. The flag and the byte counter are atomic because the owner and the thread share
 * them.
 */
#include "tests/filter/stream_sender.h"

#include <algorithm>
#include <cstddef>
#include <random>

#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica::testing {

namespace {

// 1316 bytes, which fits a usual 1500-byte Ethernet MTU.
constexpr std::size_t kDatagram = 7 * 188;

}  // namespace

StreamSender::StreamSender(const std::string& group, std::uint16_t port,
                           std::vector<std::uint8_t> stream, Options options)
    : stream_(std::move(stream)), options_(options) {
    // Outside the private network no thread starts, so nothing is sent and joining is skipped.
    ready_ = InPrivateNetwork();
    if (ready_)
        thread_ = std::thread([this, group, port] { Run(group, port); });
}

StreamSender::~StreamSender() {
    // Must come before the join, or an endless sender would never return.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void StreamSender::Finish() {
    if (thread_.joinable())
        thread_.join();
}

void StreamSender::Run(const std::string& group, std::uint16_t port) {
    MulticastSender sender(group, port);
    if (!sender.Ready())
        return;
    // The fixed seed gives the same garbage in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<std::vector<std::byte>> datagrams;
    std::vector<std::vector<std::byte>> mixed;
    auto garbage = [&] {
        std::vector<std::byte> bytes(options_.garbageWholePackets ? 188 * (1 + random() % 7)
                                                                  : 1 + random() % 1500);
        for (std::byte& b : bytes)
            b = static_cast<std::byte>(random());
        return bytes;
    };
    if (options_.onlyGarbage) {
        for (int i = 0; i < 200; ++i)
            datagrams.push_back(garbage());
    } else {
        for (std::size_t at = 0; at < stream_.size(); at += kDatagram) {
            const std::size_t length = std::min(kDatagram, stream_.size() - at);
            const auto* from = reinterpret_cast<const std::byte*>(stream_.data() + at);
            datagrams.emplace_back(from, from + length);
            mixed.push_back(datagrams.back());
            // With garbageEvery = 3 a random datagram follows the 3rd, 6th, 9th and so on of the
            // stream.
            if (options_.garbageEvery > 0 &&
                datagrams.size() % static_cast<std::size_t>(options_.garbageEvery) == 0)
                mixed.push_back(garbage());
        }
    }
    for (int loop = 0; !stop_ && (options_.loops < 0 || loop < options_.loops); ++loop) {
        // The first loop is sent without garbage. The swap happens once, so later loops keep the
        // mixed list.
        if (loop == 1 && !mixed.empty())
            datagrams.swap(mixed);
        std::uint64_t loopBytes = 0;
        for (const auto& datagram : datagrams)
            loopBytes += datagram.size();
        // In slices, so that a stop is seen soon.
        constexpr std::size_t kSlice = 16;
        for (std::size_t at = 0; at < datagrams.size() && !stop_; at += kSlice) {
            const std::vector<std::vector<std::byte>> slice(
                datagrams.begin() + static_cast<std::ptrdiff_t>(at),
                datagrams.begin() +
                    static_cast<std::ptrdiff_t>(std::min(at + kSlice, datagrams.size())));
            sender.SendPaced(slice, options_.bitsPerSecond);
        }
        sent_ += loopBytes;
    }
}

}  // namespace velvica::testing
