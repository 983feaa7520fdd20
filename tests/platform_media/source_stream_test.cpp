// The streaming thread of a push source pin: delivery in order, the end of a stream, errors,
// and stopping while the thread waits for data, for a buffer or for the receiver.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform/media/graph_events.h"
#include "tests/platform_media/media_test_filters.h"

namespace velvica::testing {
namespace {

constexpr int kWaitMs = 5000;

// Runs `stop` and fails (ending the run: a hung thread cannot be cleaned up) when it does
// not return in time.
void ExpectReturns(const std::function<void()>& stop) {
    auto done = std::async(std::launch::async, stop);
    if (done.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
        ADD_FAILURE() << "the stop did not return";
        std::abort();
    }
}

SourceScript Numbers(int samples) {
    SourceScript script;
    script.offered = {VideoType(MEDIASUBTYPE_H264)};
    script.samples = samples;
    return script;
}

TEST(SourceStreamTest, DeliversNumberedSamplesInOrderThenEndsTheStream) {
    Chain chain(Numbers(50), {});
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForEndOfStream(kWaitMs));

    const std::vector<Received> received = chain.sink->Pin().ReceivedSamples();
    ASSERT_EQ(received.size(), 50u);
    for (std::uint32_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].number, i);
        EXPECT_EQ(received[i].start, i * 1000);
        EXPECT_EQ(received[i].discontinuity, i == 0);
    }
    EXPECT_EQ(chain.sink->Pin().EndOfStreams(), 1);
    EXPECT_TRUE(chain.events->Events().empty());
    chain.Stop();
    CNumberStream& pin = chain.source->Pin();
    EXPECT_EQ(pin.threadCreates, 1);
    EXPECT_EQ(pin.threadStartPlays, 1);
    EXPECT_EQ(pin.threadDestroys, 1);
}

TEST(SourceStreamTest, AFillBufferErrorEndsTheStreamAndAbortsTheGraph) {
    constexpr HRESULT kBroken = hresult_detail::Make(0x80041234u);
    SourceScript script = Numbers(2);
    script.end = kBroken;
    Chain chain(script, {});
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForEndOfStream(kWaitMs));
    chain.Stop();  // the thread has posted its event once it is joined
    EXPECT_EQ(chain.sink->Pin().ReceivedSamples().size(), 2u);
    EXPECT_EQ(chain.events->Events(), (std::vector<GraphEvent>{{EC_ERRORABORT, kBroken, 0}}));
}

TEST(SourceStreamTest, PauseAndRunKeepTheThreadAndEachStopEndsIt) {
    SourceScript script = Numbers(1);
    script.waitForStop = true;
    Chain chain(script, {});
    ASSERT_EQ(chain.Connect(), S_OK);
    CNumberStream& pin = chain.source->Pin();
    ASSERT_EQ(chain.Pause(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    ASSERT_EQ(chain.source->Pause(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForSamples(1, kWaitMs));
    EXPECT_EQ(pin.threadCreates, 1);
    EXPECT_EQ(chain.sink->Pin().runStart, 0);

    chain.Stop();
    EXPECT_EQ(pin.threadDestroys, 1);
    // A new start after a stop streams from the beginning on a new thread.
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForSamples(2, kWaitMs));
    chain.Stop();
    EXPECT_EQ(pin.threadCreates, 2);
    EXPECT_EQ(pin.threadDestroys, 2);
    const std::vector<Received> received = chain.sink->Pin().ReceivedSamples();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].number, 0u);
}

TEST(SourceStreamTest, StopEndsAFillBufferWaitingForData) {
    SourceScript script = Numbers(3);
    script.waitForStop = true;
    Chain chain(script, {});
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForSamples(3, kWaitMs));
    while (!chain.source->Pin().waitingForStop)
        std::this_thread::yield();

    // The source stops first here, so the end of the stream still reaches the sink.
    ExpectReturns([&] { EXPECT_EQ(chain.source->Stop(), S_OK); });
    EXPECT_EQ(chain.sink->Pin().EndOfStreams(), 1);
    EXPECT_EQ(chain.source->Pin().threadDestroys, 1);
    EXPECT_TRUE(chain.events->Events().empty());
}

TEST(SourceStreamTest, StopEndsAThreadWaitingForABuffer) {
    SourceScript script = Numbers(10);
    script.bufferCount = 1;
    SinkScript sink;
    sink.keepSamples = true;  // the only buffer never comes back
    Chain chain(script, sink);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForSamples(1, kWaitMs));
    while (chain.source->Pin().bufferRequests < 2)
        std::this_thread::yield();

    ExpectReturns([&] { EXPECT_EQ(chain.source->Stop(), S_OK); });
    EXPECT_EQ(chain.sink->Pin().ReceivedSamples().size(), 1u);
    EXPECT_EQ(chain.source->Pin().threadDestroys, 1);
    // A stream cut off by the stop is no error and no end of stream.
    EXPECT_EQ(chain.sink->Pin().EndOfStreams(), 0);
    EXPECT_TRUE(chain.events->Events().empty());
}

TEST(SourceStreamTest, StoppingTheReceiverFirstReleasesABlockedDelivery) {
    SourceScript script = Numbers(10);
    SinkScript sink;
    sink.blockReceive = true;
    Chain chain(script, sink);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.sink->Pin().WaitForSamples(1, kWaitMs));

    // As a graph does: downstream first. The refused delivery ends the stream.
    ExpectReturns([&] { chain.Stop(); });
    EXPECT_EQ(chain.sink->Pin().ReceivedSamples().size(), 1u);
    EXPECT_EQ(chain.source->Pin().threadDestroys, 1);
}

TEST(SourceStreamTest, AFailedThreadStartFailsThePause) {
    SourceScript script = Numbers(3);
    script.onThreadCreate = E_OUTOFMEMORY;
    Chain chain(script, {});
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    EXPECT_EQ(chain.source->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(chain.source->State(), State_Stopped);
    EXPECT_EQ(chain.source->Run(0), E_OUTOFMEMORY);
    EXPECT_EQ(chain.source->State(), State_Stopped);
    CNumberStream& pin = chain.source->Pin();
    EXPECT_EQ(pin.threadCreates, 2);
    EXPECT_EQ(pin.threadDestroys, 2);
    EXPECT_EQ(pin.threadStartPlays, 0);
    EXPECT_TRUE(chain.sink->Pin().ReceivedSamples().empty());
    // The allocator was given back: nothing can be taken from it.
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(chain.sink->Pin().ConnectionAllocator()->GetBuffer(sample.Put(), 0),
              VFW_E_NOT_COMMITTED);
}

TEST(SourceStreamTest, StartsAndStopsRepeatedlyWithEveryRunFromTheStart) {
    Chain chain(Numbers(20), {});
    ASSERT_EQ(chain.Connect(), S_OK);
    constexpr int kRounds = 25;
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_EQ(chain.Run(), S_OK);
        // Every other run streams to its end; the others are cut off anywhere.
        if (round % 2 == 0) {
            ASSERT_TRUE(chain.sink->Pin().WaitForEndOfStream(kWaitMs, round / 2));
        }
        ExpectReturns([&] { chain.Stop(); });
    }
    EXPECT_EQ(chain.source->Pin().threadCreates, kRounds);
    EXPECT_EQ(chain.source->Pin().threadDestroys, kRounds);
    // Each run counts up from 0 without a gap.
    const std::vector<Received> received = chain.sink->Pin().ReceivedSamples();
    ASSERT_GE(received.size(), 20u * (kRounds / 2));
    for (std::size_t i = 1; i < received.size(); ++i) {
        const std::uint32_t number = received[i].number;
        EXPECT_TRUE(number == 0 || number == received[i - 1].number + 1) << i;
    }
}

}  // namespace
}  // namespace velvica::testing
