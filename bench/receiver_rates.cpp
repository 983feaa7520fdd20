// receiver_rates: how many datagrams the filter's receiver loses at a given stream rate.
//
// Inside a private network namespace that it creates (or, with --adopt, the one its caller
// made), a sender thread sends numbered 1316-byte transport-stream datagrams to a multicast
// group through loopback at each rate for a fixed time. The filter's receiver (CUdpReceiver)
// takes them, and a consumer thread does what the parsing thread does with each chunk: waits
// for the queue's data event, copies the chunk to the heap, pops it (which frees the slot),
// then counts the datagram numbers in the copy and frees it. The peer, a plain recvmmsg
// reader on a socket set up the same way, then receives the same stream on its own.
//
//   receiver_rates [--seconds S] [--rates R1,R2,...] [--no-peer] [--adopt]
//                  [--consumer-priority normal|time-critical]
//
// The consumer runs at normal priority by default, as the parsing thread does; time-critical
// shows how much of a loss comes from the consumer being kept off the processor.
//
// Lost datagrams = sent - counted. For the filter they are split into those the kernel
// dropped because the socket buffer was full (the namespace's UDP RcvbufErrors) and those
// dropped because all ten slots were busy (DroppedDatagrams). The last line reads
//   receiver-rates: lost at R1/R2/... Mbit/s: filter A/B/..., peer C/D/...

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/numbered_sender.h"
#include "bench/plain_receiver.h"
#include "bench/sequence_tally.h"
#include "filter/input/udp_receiver.h"
#include "platform/sync/thread.h"
#include "tests/support/network_namespace.h"

namespace velvica::bench {
namespace {

constexpr const char* kGroup = "239.77.0.1";
constexpr std::uint16_t kPort = 7700;
// Datagrams sent after the measured ones, so that the receiver's last slot fills and is
// handed over (the counts ignore them): one slot's worth and some.
constexpr std::uint64_t kFlushDatagrams = 60;

struct Options {
    double seconds = 20;
    std::vector<double> rates{100, 300, 600, 1000};
    bool peer = true;
    bool adopt = false;
    ThreadPriority consumerPriority = ThreadPriority::Normal;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (argument == "--rates" && i + 1 < argc) {
            options.rates.clear();
            std::stringstream list(argv[++i]);
            std::string rate;
            while (std::getline(list, rate, ','))
                options.rates.push_back(std::atof(rate.c_str()));
        } else if (argument == "--no-peer") {
            options.peer = false;
        } else if (argument == "--adopt") {
            options.adopt = true;
        } else if (argument == "--consumer-priority" && i + 1 < argc) {
            const std::string priority = argv[++i];
            if (priority == "normal")
                options.consumerPriority = ThreadPriority::Normal;
            else if (priority == "time-critical")
                options.consumerPriority = ThreadPriority::TimeCritical;
            else
                return false;
        } else {
            return false;
        }
    }
    if (options.seconds <= 0 || options.rates.empty())
        return false;
    for (const double rate : options.rates) {
        if (rate <= 0)
            return false;
    }
    return true;
}

// The namespace's count of datagrams dropped for a full socket buffer; -1 when unreadable.
std::int64_t ReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    std::string line;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
        } else {
            values = line;
            break;
        }
    }
    std::istringstream nameStream(names);
    std::istringstream valueStream(values);
    std::string name;
    std::string value;
    while (nameStream >> name && valueStream >> value) {
        if (name == "RcvbufErrors")
            return std::stoll(value);
    }
    return -1;
}

std::uint32_t Address(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

struct SendFigures {
    NumberedSender::Result result;
    std::uint64_t count = 0;
};

SendFigures SendStream(double megabits, double seconds) {
    SendFigures figures;
    figures.count = static_cast<std::uint64_t>(megabits * 1e6 * seconds / (8.0 * kDatagramSize));
    NumberedSender sender(kGroup, kPort);
    if (!sender.Ready())
        return figures;
    figures.result = sender.Send(0, figures.count, megabits * 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)sender.Send(figures.count, kFlushDatagrams, megabits * 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return figures;
}

struct FilterFigures {
    std::uint64_t lost = 0;
    std::uint64_t kernel = 0;
    std::uint64_t slotsBusy = 0;
    std::uint64_t outOfOrder = 0;
    std::int32_t deepestQueue = 0;  // the most chunks the consumer found waiting
    std::uint64_t gaps = 0;
    std::uint64_t longestGap = 0;
};

bool RunFilter(double megabits, double seconds, ThreadPriority consumerPriority, SendFigures& sent,
               FilterFigures& figures) {
    CUdpReceiver receiver;
    receiver.SetGroupAddress(Address(kGroup));
    receiver.SetInterfaceAddress(Address("127.0.0.1"));
    receiver.SetPort(htons(kPort));
    receiver.SetInterfaceIndex(-1);
    receiver.SetSourceKind(CUdpReceiver::kSourceUdp);
    if (receiver.Init() != S_OK || FAILED(receiver.StartReceiving())) {
        std::fprintf(stderr, "receiver_rates: the receiver could not start\n");
        return false;
    }
    const std::uint64_t expected =
        static_cast<std::uint64_t>(megabits * 1e6 * seconds / (8.0 * kDatagramSize));
    SequenceTally tally(expected);
    std::atomic<bool> stop{false};
    std::int32_t deepest = 0;
    std::thread consumer([&] {
        Thread::SetCurrentPriority(consumerPriority);
        CChunkQueue& queue = receiver.Queue();
        for (;;) {
            const bool last = stop.load();
            queue.DataEvent().Wait(500);
            CChunkQueue::PeekResult peek = queue.Peek();
            deepest = std::max(deepest, peek.count);
            for (; peek.head != nullptr; peek = queue.Peek()) {
                HeapChunk copy(NewHeapChunk(peek.head->data, peek.head->byteCount));
                queue.Pop();
                for (std::int32_t offset = 0;
                     offset + static_cast<std::int32_t>(kDatagramSize) <= copy->byteCount;
                     offset += static_cast<std::int32_t>(kDatagramSize)) {
                    tally.Add(DatagramNumber(copy->data + offset));
                }
            }
            if (last)
                return;
        }
    });
    const std::int64_t kernelBefore = ReceiveBufferErrors();
    sent = SendStream(megabits, seconds);
    receiver.StopReceiving();
    stop = true;
    receiver.Queue().DataEvent().Set();
    consumer.join();
    const std::int64_t kernelAfter = ReceiveBufferErrors();

    figures.lost = sent.count - tally.Received();
    figures.kernel = kernelBefore >= 0 && kernelAfter >= kernelBefore
                         ? static_cast<std::uint64_t>(kernelAfter - kernelBefore)
                         : 0;
    figures.slotsBusy = receiver.DroppedDatagrams();
    figures.outOfOrder = tally.OutOfOrder();
    figures.deepestQueue = deepest;
    figures.gaps = tally.Gaps();
    figures.longestGap = tally.LongestGap();
    return true;
}

bool RunPeer(double megabits, double seconds, std::uint64_t& lost) {
    const std::uint64_t expected =
        static_cast<std::uint64_t>(megabits * 1e6 * seconds / (8.0 * kDatagramSize));
    PlainReceiver peer(expected);
    if (peer.Start(Address(kGroup), htons(kPort), Address("127.0.0.1"),
                   CUdpReceiver::kReceiveBufferBytes) != S_OK) {
        std::fprintf(stderr, "receiver_rates: the peer could not start\n");
        return false;
    }
    const SendFigures sent = SendStream(megabits, seconds);
    peer.Stop();
    lost = sent.count - peer.Tally().Received();
    return true;
}

std::string Joined(const std::vector<std::uint64_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i > 0 ? "/" : "") + std::to_string(values[i]);
    return text;
}

}  // namespace
}  // namespace velvica::bench

int main(int argc, char** argv) {
    using namespace velvica::bench;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: receiver_rates [--seconds S] [--rates R1,R2,...] [--no-peer] "
                     "[--adopt] [--consumer-priority normal|time-critical]\n");
        return 2;
    }
    const bool inNamespace = options.adopt ? velvica::testing::AdoptPrivateNetwork()
                                           : velvica::testing::EnterPrivateNetwork();
    if (!inNamespace) {
        std::fprintf(stderr, "receiver_rates: needs a private network namespace (%s)\n",
                     velvica::testing::PrivateNetworkProblem().c_str());
        return 1;
    }

    std::vector<std::uint64_t> filterLost;
    std::vector<std::uint64_t> peerLost;
    std::string rates;
    for (const double megabits : options.rates) {
        rates += (rates.empty() ? "" : "/") + std::to_string(static_cast<int>(megabits));
        SendFigures sent;
        FilterFigures filter;
        if (!RunFilter(megabits, options.seconds, options.consumerPriority, sent, filter))
            return 1;
        const double achieved = 8.0 * static_cast<double>(sent.result.sent * kDatagramSize) /
                                (sent.result.seconds > 0 ? sent.result.seconds : 1) / 1e6;
        std::printf("%6.0f Mbit/s for %.0f s: %" PRIu64 " datagrams sent at %.1f Mbit/s (%" PRIu64
                    " refused by the sender's kernel)\n",
                    megabits, options.seconds, sent.result.sent, achieved, sent.result.failed);
        std::printf("    filter receiver: lost %" PRIu64 " (socket buffer full %" PRIu64
                    ", all slots busy %" PRIu64 ", out of order %" PRIu64 ")\n      in %" PRIu64
                    " runs, the longest %" PRIu64 "; deepest queue %d of 10 slots\n",
                    filter.lost, filter.kernel, filter.slotsBusy, filter.outOfOrder, filter.gaps,
                    filter.longestGap, static_cast<int>(filter.deepestQueue));
        filterLost.push_back(filter.lost);
        if (options.peer) {
            std::uint64_t lost = 0;
            if (!RunPeer(megabits, options.seconds, lost))
                return 1;
            std::printf("    plain recvmmsg reader: lost %" PRIu64 "\n", lost);
            peerLost.push_back(lost);
        }
        std::fflush(stdout);
    }
    std::printf("receiver-rates: lost at %s Mbit/s: filter %s", rates.c_str(),
                Joined(filterLost).c_str());
    if (options.peer)
        std::printf(", peer %s", Joined(peerLost).c_str());
    std::printf("\n");
    return 0;
}
