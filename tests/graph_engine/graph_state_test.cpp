// State changes: renderers first and sources last, the intermediate state while a renderer
// waits for its first sample, the clock the graph picks and hands out, and the start times
// Run gives (the stream time goes on after a pause where it stood).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "player/graph/engine/filter_graph.h"
#include "player/graph/engine/graph_walk.h"
#include "tests/graph_engine/fake_filters.h"

namespace velvica::player::graph {
namespace {

using fakes::AcceptSubtypes;
using fakes::CallLog;
using fakes::FakeClock;
using fakes::FakeSink;
using fakes::FakeSource;
using fakes::FakeTransform;
using fakes::TypeOf;

// source -> decoder -> renderer, added upstream first as the player does.
class ChainTest : public ::testing::Test {
protected:
    void Build(int samples, bool hold) {
        // The subtypes force the full chain: the source offers MPEG-2 video, which the renderer
        // refuses, and the decoder turns it into the IYUV that the renderer takes.
        source_ = ComPtr<FakeSource>(new FakeSource(
            "source", {{"Out", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), samples, hold}}));
        decoder_ = ComPtr<FakeTransform>(new FakeTransform(
            fakes::kFakeTransformClsid, "decoder", AcceptSubtypes({MEDIASUBTYPE_MPEG2_VIDEO}),
            TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV)));
        sink_ = ComPtr<FakeSink>(
            new FakeSink("renderer", {{"In", AcceptSubtypes({MEDIASUBTYPE_IYUV})}}));
        ASSERT_EQ(graph_->AddFilter(source_.Get(), "Source"), S_OK);
        ASSERT_EQ(graph_->AddFilter(decoder_.Get(), "Decoder"), S_OK);
        ASSERT_EQ(graph_->AddFilter(sink_.Get(), "Renderer"), S_OK);
        // Pin 0 of the transform is its input and pin 1 its output.
        IPin* decoderIn = decoder_->GetPin(0);
        ASSERT_EQ(graph_->ConnectDirect(source_->Pin(0), decoderIn, nullptr), S_OK);
        IPin* decoderOut = decoder_->GetPin(1);
        ASSERT_EQ(graph_->ConnectDirect(decoderOut, sink_->Input(0), nullptr), S_OK);
        // The log is one shared instance, so calls made by earlier tests or during this setup must
        // not count in the orders compared later.
        CallLog::Instance().Clear();
    }

    ComPtr<CFilterGraph> graph_{new CFilterGraph};
    ComPtr<FakeSource> source_;
    ComPtr<FakeTransform> decoder_;
    ComPtr<FakeSink> sink_;
};

// Going downstream first means that a receiving filter is ready before the one feeding it starts
// to push samples.
TEST_F(ChainTest, EveryStateChangeGoesDownstreamFirst) {
    Build(0, true);
    const std::vector<std::string> order = {"renderer", "decoder", "source"};

    // One Run from the stopped state gives each filter a Pause and then a Run, and both passes use
    // the same order.
    ASSERT_EQ(graph_->Run(), S_OK);  // passes through Paused
    EXPECT_EQ(CallLog::Instance().Calls("Pause"), order);
    EXPECT_EQ(CallLog::Instance().Calls("Run"), order);

    // Without clearing, the Pause calls from the run above would be listed again, six entries
    // instead of three.
    CallLog::Instance().Clear();
    ASSERT_EQ(graph_->Pause(), S_OK);
    EXPECT_EQ(CallLog::Instance().Calls("Pause"), order);

    CallLog::Instance().Clear();
    ASSERT_EQ(graph_->Stop(), S_OK);
    EXPECT_EQ(CallLog::Instance().Calls("Stop"), order);

    FILTER_STATE state = State_Running;
    EXPECT_EQ(graph_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(ChainTest, GetStateIsIntermediateUntilTheRendererHasASample) {
    Build(0, true);  // nothing ever arrives
    ASSERT_EQ(graph_->Pause(), S_OK);
    FILTER_STATE state = State_Stopped;
    // The code is a success code and the state is still filled in with the one being entered, so a
    // caller must check for S_OK to know that the change is complete.
    EXPECT_EQ(graph_->GetState(30, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(graph_->GetState(0, nullptr), E_POINTER);
    ASSERT_EQ(graph_->Stop(), S_OK);
    // Stopping needs no sample, so the same 30 ms call now answers S_OK.
    EXPECT_EQ(graph_->GetState(30, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(ChainTest, GetStateWaitsForTheFirstSample) {
    Build(3, true);
    ASSERT_EQ(graph_->Pause(), S_OK);
    FILTER_STATE state = State_Stopped;
    // The timeout is an upper limit: the call comes back once the renderer has its first sample.
    EXPECT_EQ(graph_->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // At least one, not exactly one, because the source has three to give and may have delivered
    // more by now.
    EXPECT_GE(sink_->Samples(), 1);
    ASSERT_EQ(graph_->Run(), S_OK);
    EXPECT_EQ(graph_->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
}

TEST_F(ChainTest, TheFirstClockFilterIsEveryonesClock) {
    Build(0, true);
    ComPtr<FakeClock> clock(new FakeClock);
    ASSERT_EQ(graph_->AddFilter(clock.Get(), "Clock"), S_OK);
    // Pausing is enough for the graph to pick its clock and hand it out; no run is needed.
    ASSERT_EQ(graph_->Pause(), S_OK);

    ComPtr<IReferenceClock> graphClock;
    ASSERT_EQ(graph_->GetSyncSource(graphClock.Put()), S_OK);
    // The clock and the filter are two interfaces of one object with different pointer values, so
    // SameObject compares the identity behind them.
    EXPECT_TRUE(SameObject(graphClock.Get(), static_cast<IBaseFilter*>(clock.Get())));
    // The clock filter is in the list as well: it is given itself as its clock, which leaves it
    // holding a reference to itself until the graph takes it back.
    for (IBaseFilter* filter :
         {static_cast<IBaseFilter*>(source_.Get()), static_cast<IBaseFilter*>(decoder_.Get()),
          static_cast<IBaseFilter*>(sink_.Get()), static_cast<IBaseFilter*>(clock.Get())}) {
        ComPtr<IReferenceClock> own;
        ASSERT_EQ(filter->GetSyncSource(own.Put()), S_OK);
        EXPECT_EQ(own.Get(), graphClock.Get());
    }

    // The clock leaving takes itself away from everyone.
    ASSERT_EQ(graph_->RemoveFilter(clock.Get()), S_OK);
    EXPECT_EQ(graph_->GetSyncSource(graphClock.Put()), S_OK);
    // The graph's clock reference held by this test is gone too, so the count below is not
    // inflated by it.
    EXPECT_EQ(graphClock.Get(), nullptr);
    ComPtr<IReferenceClock> own;
    ASSERT_EQ(sink_->GetSyncSource(own.Put()), S_OK);
    EXPECT_EQ(own.Get(), nullptr);
    // AddRef and Release read the count: 1 is the test's own reference. A self-reference left
    // behind would make it 2, and the object could never be freed.
    clock->AddRef();
    EXPECT_EQ(clock->Release(), 1u);  // no reference to itself is left
}

TEST_F(ChainTest, WithoutAClockFilterTheSystemClockIsUsed) {
    Build(0, true);
    ASSERT_EQ(graph_->Run(), S_OK);
    ComPtr<IReferenceClock> graphClock;
    ASSERT_EQ(graph_->GetSyncSource(graphClock.Put()), S_OK);
    ASSERT_NE(graphClock.Get(), nullptr);
    for (IBaseFilter* filter :
         {static_cast<IBaseFilter*>(source_.Get()), static_cast<IBaseFilter*>(sink_.Get())}) {
        // Neither filter offers a clock, so the graph's clock has to be a separate object.
        EXPECT_FALSE(SameObject(graphClock.Get(), filter));
        ComPtr<IReferenceClock> own;
        ASSERT_EQ(filter->GetSyncSource(own.Put()), S_OK);
        EXPECT_EQ(own.Get(), graphClock.Get());
    }
    // Stream time has begun (just about) on the system clock.
    REFERENCE_TIME now = 0;
    ASSERT_EQ(graphClock->GetTime(&now), S_OK);
    ASSERT_EQ(source_->RunStarts().size(), 1u);
    // A run at time t gives the start t plus the lead. The clock is read after that, so the
    // distance still to go can be at most the lead; read 5 units later, it is the lead minus 5.
    EXPECT_LE(source_->RunStarts()[0] - now, CFilterGraph::kRunLead);
}

// The clock is set by hand, so the start times can be compared exactly. The first start is
// 1,000,000 + lead, and at the pause the stream time is 4,000,000 minus that, or 3,000,000 - lead.
// To be there again at 11,000,000 + lead, the second start must be 8,000,000 + 2 * lead: the pause
// is cut out and the lead added once more.
TEST_F(ChainTest, StreamTimeGoesOnAfterAPause) {
    Build(0, true);
    ComPtr<FakeClock> clock(new FakeClock);
    ASSERT_EQ(graph_->AddFilter(clock.Get(), "Clock"), S_OK);
    const REFERENCE_TIME lead = CFilterGraph::kRunLead;

    clock->now = 1'000'000;
    ASSERT_EQ(graph_->Run(), S_OK);
    clock->now = 4'000'000;
    ASSERT_EQ(graph_->Pause(), S_OK);
    clock->now = 11'000'000;
    ASSERT_EQ(graph_->Run(), S_OK);
    clock->now = 20'000'000;
    ASSERT_EQ(graph_->Stop(), S_OK);
    // This run follows a stop, not a pause, so no earlier stream time is carried over.
    ASSERT_EQ(graph_->Run(), S_OK);

    for (auto* filter : {static_cast<fakes::FakeFilter<>*>(source_.Get()),
                         static_cast<fakes::FakeFilter<>*>(decoder_.Get()),
                         static_cast<fakes::FakeFilter<>*>(sink_.Get())}) {
        SCOPED_TRACE(filter->Label());
        const std::vector<REFERENCE_TIME> starts = filter->RunStarts();
        // An ASSERT, because the indexes below need all three entries.
        ASSERT_EQ(starts.size(), 3u);
        EXPECT_EQ(starts[0], 1'000'000 + lead);
        // Stream time when paused, and when running again (the lead later): the same.
        EXPECT_EQ(4'000'000 - starts[0], 11'000'000 + lead - starts[1]);
        // After a stop the stream starts afresh.
        EXPECT_EQ(starts[2], 20'000'000 + lead);
    }
    // The clock filter has no connections, yet it is run with the others each time.
    EXPECT_EQ(clock->RunStarts().size(), 3u);
}

TEST_F(ChainTest, RunningTwiceDoesNothingMore) {
    Build(0, true);
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    // The second Run succeeds without passing on a new start time, which would have shifted the
    // stream time of a playing graph.
    EXPECT_EQ(source_->RunStarts().size(), 1u);
}

}  // namespace
}  // namespace velvica::player::graph
