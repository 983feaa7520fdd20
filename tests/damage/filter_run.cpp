// The filter fed, read through its video pin, stopped.

#include "tests/damage/filter_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "tests/support/multicast_sender.h"
#include "tools/kestrane_probe/sample_sink.h"

namespace velvica::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond anything the filter needs on a loaded machine; reaching one means a hang.
constexpr auto kTablesLimit = std::chrono::seconds(30);
constexpr auto kDeliveryLimit = std::chrono::seconds(60);
constexpr auto kStopLimit = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr double kSendBitsPerSecond = 20e6;

// Runs `work` and waits for it; a hang cannot be recovered from inside the process, so it
// ends the test program with the reason.
void FinishOrAbort(const char* what, std::chrono::seconds limit, std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "damage test: %s did not finish within %lld s: the filter hangs\n",
                     what, static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }
    worker.join();
}

class SampleStore {
public:
    void Add(const probe::ReceivedSample& sample) {
        DeliveredSample kept;
        kept.payload.assign(sample.payload.begin(), sample.payload.end());
        kept.start = sample.start;
        kept.sync_point = sample.sync_point;
        kept.discontinuity = sample.discontinuity;
        std::lock_guard hold(lock_);
        samples_.push_back(std::move(kept));
    }
    std::vector<DeliveredSample> Take() {
        std::lock_guard hold(lock_);
        return std::move(samples_);
    }

private:
    std::mutex lock_;
    std::vector<DeliveredSample> samples_;
};

// Everything taken from the source has been demultiplexed and the video queue is empty.
bool Delivered(const KestraneCounters& counters) {
    return counters.chunks_queued == 0 && counters.bytes_routed == counters.bytes_taken &&
           counters.frames_queued[0] == 0;
}

// From the started filter on: waits for the play phase, connects the video pin to a sink,
// waits until `finished` says the source has been delivered, then stops and releases the
// filter (under a hang limit).
FilterRun Play(std::unique_ptr<FilterUnderTest> filter,
               const std::function<bool(const KestraneCounters&)>& finished) {
    FilterRun run;
    const Clock::time_point tablesDeadline = Clock::now() + kTablesLimit;
    KestraneCounters counters = filter->Counters();
    while (!counters.play_phase && !counters.parse_finished && Clock::now() < tablesDeadline) {
        std::this_thread::sleep_for(kPoll);
        counters = filter->Counters();
    }
    auto store = std::make_shared<SampleStore>();
    ComPtr<probe::CSampleSink> sink;
    ComPtr<IPin> pin;
    if (counters.play_phase) {
        IBaseFilter& source = *filter->filter.Get();
        // The first stop after the play phase began leaves reception running.
        source.Stop();
        filter->control->SelectStreams(kDamageVideoPid, 0, 0, 0);
        sink.Attach(new probe::CSampleSink(
            [store](const probe::ReceivedSample& sample) { store->Add(sample); }));
        sink->AddRef();
        if (SUCCEEDED(source.FindPin("Video", pin.Put())) &&
            pin->Connect(sink->InputPin(), nullptr) == S_OK) {
            filter->control->EnableOutputs(4);
            sink->Run(0);
            run.playing = source.Run(0) == S_OK;
        }
    }
    if (run.playing) {
        const Clock::time_point deadline = Clock::now() + kDeliveryLimit;
        counters = filter->Counters();
        while (!finished(counters) && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPoll);
            counters = filter->Counters();
        }
    }
    run.counters = filter->Counters();
    run.events = filter->events->Events();
    FinishOrAbort("stopping the filter", kStopLimit, [&] {
        if (pin) {
            filter->filter->Stop();
            sink->Stop();
            pin->Disconnect();
            sink->InputPin()->Disconnect();
        }
        pin = nullptr;
        sink = nullptr;
        filter.reset();  // the full stop and the release
    });
    run.video = store->Take();
    return run;
}

}  // namespace

FilterRun RunThroughFile(const DamageFeed& feed) {
    ScratchFolder folder;
    const std::string path = folder / "damaged.ts";
    WriteBytes(path, Join(feed.datagrams));
    auto filter = std::make_unique<FilterUnderTest>();
    if (!filter->Ready() || filter->RunFile(path) != S_OK)
        return {};
    return Play(std::move(filter), [](const KestraneCounters& counters) {
        return counters.source_drained && Delivered(counters);
    });
}

FilterRun RunThroughMulticast(const DamageFeed& feed, const char* group, std::uint16_t port) {
    auto filter = std::make_unique<FilterUnderTest>();
    if (!filter->Ready() || filter->RunMulticast(group, port) != S_OK)
        return {};
    // The filter has joined before the first datagram goes out, so that its first chunk
    // starts with the stream's first packet.
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        MulticastSender socket(group, port);
        constexpr std::size_t kSlice = 32;
        std::size_t at = 0;
        while (at < feed.datagrams.size()) {
            if (at == feed.pauseBefore)
                std::this_thread::sleep_for(std::chrono::milliseconds(feed.pauseMs));
            std::size_t end = std::min(at + kSlice, feed.datagrams.size());
            if (at < feed.pauseBefore && feed.pauseBefore < end)
                end = feed.pauseBefore;
            std::vector<std::vector<std::byte>> slice;
            for (std::size_t i = at; i < end; ++i) {
                const auto* bytes = reinterpret_cast<const std::byte*>(feed.datagrams[i].data());
                slice.emplace_back(bytes, bytes + feed.datagrams[i].size());
            }
            socket.SendPaced(slice, kSendBitsPerSecond);
            at = end;
        }
        sent = true;
    });
    // The receiver hands over whole chunks only: what is left of the last one never comes.
    // Done once everything sent has settled in the pipeline.
    std::uint64_t lastTaken = 0;
    Clock::time_point settledSince = Clock::now();
    FilterRun run = Play(std::move(filter), [&](const KestraneCounters& counters) {
        if (counters.bytes_taken != lastTaken || !sent) {
            lastTaken = counters.bytes_taken;
            settledSince = Clock::now();
            return false;
        }
        return Delivered(counters) && Clock::now() - settledSince > std::chrono::milliseconds(300);
    });
    sender.join();
    return run;
}

}  // namespace velvica::testing
