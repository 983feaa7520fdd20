// Graph events: the queue, the notify message each event posts to the host's window, waiting
// for an event, and completion (one EC_COMPLETE once every renderer reported the end of its
// stream; an abort ends the wait too).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/com/com_ptr.h"
#include "platform/window/message_queue.h"
#include "player/graph/engine/filter_graph.h"
#include "tests/graph_engine/fake_filters.h"

namespace velvica::player::graph {
namespace {

using fakes::AcceptMajor;
using fakes::FakeSink;
using fakes::FakeSource;
using fakes::TypeOf;

// WM_APP is 0x8000, so this is the 0x8001 that the posted message is compared with below.
constexpr std::uint32_t kGraphNotify = WM_APP + 1;

struct Event {
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
};

// Takes every event queued now.
std::vector<std::int32_t> DrainCodes(IMediaEventEx* events) {
    std::vector<std::int32_t> codes;
    Event e;
    // A zero timeout makes GetEvent return at once, and the loop ends when the queue is empty. The
    // events are taken out, so a second drain returns just what was queued since.
    while (events->GetEvent(&e.code, &e.param1, &e.param2, 0) == S_OK)
        codes.push_back(e.code);
    return codes;
}

class EventsTest : public ::testing::Test {
protected:
    // The default plan has no samples and no hold, so such a pin would end its stream as soon as
    // it runs. Tests that must not see a completion set hold to true.
    struct PinPlan {
        int samples = 0;
        bool hold = false;
    };
    // A source with one pin per plan (pushing its samples, then ending or holding), each into
    // a sink of its own.
    void Build(std::vector<PinPlan> plans) {
        std::vector<fakes::SourcePinLayout> specs;
        for (std::size_t i = 0; i < plans.size(); ++i)
            specs.push_back({"Out" + std::to_string(i), TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV),
                             plans[i].samples, plans[i].hold});
        // The source gets all its pins at construction, so they are described first and connected
        // afterwards.
        source_ = ComPtr<FakeSource>(new FakeSource("source", specs));
        ASSERT_EQ(graph_->AddFilter(source_.Get(), "Source"), S_OK);
        for (std::size_t i = 0; i < plans.size(); ++i) {
            sinks_.emplace_back(new FakeSink("sink", {{"In", AcceptMajor(MEDIATYPE_Video)}}));
            // The number keeps the names apart. Two sinks called "Sink" would give
            // VFW_S_DUPLICATE_NAME for the second and fail the S_OK check.
            const std::string name = "Sink " + std::to_string(i);
            ASSERT_EQ(graph_->AddFilter(sinks_.back().Get(), name.c_str()), S_OK);
            // Pin i goes to sink i, so sinks_[i] counts the samples of plans[i].
            ASSERT_EQ(graph_->ConnectDirect(source_->Pin(static_cast<int>(i)),
                                            sinks_.back()->Input(0), nullptr),
                      S_OK);
        }
    }

    // Declared first and so destroyed last: the fixture's own filter references go before the
    // graph's.
    ComPtr<CFilterGraph> graph_{new CFilterGraph};
    ComPtr<FakeSource> source_;
    std::vector<ComPtr<FakeSink>> sinks_;
};

TEST_F(EventsTest, EachEventPostsTheNotifyMessageAndWaitsInTheQueue) {
    Build({{0, true}});
    MessageQueue window;
    ASSERT_EQ(graph_->SetNotifyWindow(&window, kGraphNotify, 42), S_OK);

    ASSERT_EQ(source_->NotifyEvent(800000, 7, 9), S_OK);
    ASSERT_EQ(source_->NotifyEvent(800049, 720, 576), S_OK);
    // Two events were sent, so two messages were posted; taking one leaves the single message
    // counted below.
    const std::optional<PostedMessage> posted = window.Take(1000);
    ASSERT_TRUE(posted.has_value());
    // The message carries the number and the 42 given to SetNotifyWindow, not the event's 7 and 9.
    // The host has to fetch those with GetEvent.
    EXPECT_EQ(*posted, (PostedMessage{0x8001, 0, 42}));
    EXPECT_EQ(window.Size(), 1u);  // one message per event

    Event e;
    ASSERT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 0), S_OK);
    EXPECT_EQ(e.code, 800000);
    EXPECT_EQ(e.param1, 7);
    EXPECT_EQ(e.param2, 9);
    EXPECT_EQ(graph_->FreeEventParams(e.code, e.param1, e.param2), S_OK);
    ASSERT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 0), S_OK);
    EXPECT_EQ(e.code, 800049);
    EXPECT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 0), E_ABORT);
    // An empty queue ends in E_ABORT whether the caller asks without waiting or waits out its 30
    // ms.
    EXPECT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 30), E_ABORT);
    // The queue is empty here too, but the null pointer is reported in preference to E_ABORT.
    EXPECT_EQ(graph_->GetEvent(nullptr, &e.param1, &e.param2, 0), E_POINTER);

    // No window: the events still queue, and nothing is posted.
    ASSERT_EQ(graph_->SetNotifyWindow(nullptr, 0, 0), S_OK);
    // This takes the message left over from the second event, so that the size checked next counts
    // new messages alone.
    window.Take(0);
    ASSERT_EQ(source_->NotifyEvent(800050, 2, 0), S_OK);
    EXPECT_EQ(window.Size(), 0u);
    EXPECT_EQ(DrainCodes(graph_.Get()), std::vector<std::int32_t>{800050});
}

// A host that sets its window late would otherwise never hear of an event queued before, since the
// message is normally posted when the event arrives.
TEST_F(EventsTest, EventsWaitingWhenTheWindowIsSetAreAnnounced) {
    Build({{0, true}});
    ASSERT_EQ(source_->NotifyEvent(800000, 0, 0), S_OK);
    MessageQueue window;
    ASSERT_EQ(graph_->SetNotifyWindow(&window, kGraphNotify, 0), S_OK);
    EXPECT_EQ(window.Size(), 1u);
    // The window is a local and dies before the fixture's graph, so the graph must let go of it
    // first.
    graph_->SetNotifyWindow(nullptr, 0, 0);
}

TEST_F(EventsTest, GetEventWaitsForAnEventFromAnotherThread) {
    Build({{0, true}});
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        source_->NotifyEvent(800017, 0, 0);
    });
    Event e;
    // The event comes after about 30 ms, far inside the 10 second limit. This is an EXPECT so that
    // a failure still reaches the join; a thread destroyed while joinable terminates the process.
    EXPECT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 10000), S_OK);
    EXPECT_EQ(e.code, 800017);
    poster.join();
}

// Two renderers each get three samples and each report their end, yet the host sees one
// EC_COMPLETE and one message. WaitForCompletion returns the code without taking the event, which
// is why the drain afterwards still finds it.
TEST_F(EventsTest, OneCompleteOnceEveryRendererEnded) {
    Build({{3, false}, {3, false}});
    MessageQueue window;
    graph_->SetNotifyWindow(&window, kGraphNotify, 0);
    ASSERT_EQ(graph_->Run(), S_OK);
    std::int32_t code = 0;
    ASSERT_EQ(graph_->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    for (const ComPtr<FakeSink>& sink : sinks_)
        EXPECT_EQ(sink->Samples(), 3);
    EXPECT_EQ(DrainCodes(graph_.Get()), std::vector<std::int32_t>{EC_COMPLETE});
    EXPECT_EQ(window.Size(), 1u);
    graph_->SetNotifyWindow(nullptr, 0, 0);

    // A fresh run waits for every renderer again.
    ASSERT_EQ(graph_->Stop(), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    // The queue was emptied above, so the EC_COMPLETE found next belongs to this second run.
    ASSERT_EQ(graph_->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(DrainCodes(graph_.Get()), std::vector<std::int32_t>{EC_COMPLETE});
}

TEST_F(EventsTest, CompletionWaitsForEveryRenderer) {
    Build({{2, false}, {1, true}});
    ASSERT_EQ(graph_->Run(), S_OK);
    // Polls for up to 10 seconds (1000 times 10 ms) until the first sink has both samples, so the
    // wait below starts when that stream is at or near its end.
    for (int i = 0; i < 1000 && sinks_[0]->Samples() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sinks_[0]->Samples(), 2);
    std::int32_t code = 0;
    // E_ABORT means the 100 ms passed with the graph still running; a stopped graph would give
    // VFW_E_WRONG_STATE.
    EXPECT_EQ(graph_->WaitForCompletion(100, &code), E_ABORT);
    EXPECT_TRUE(DrainCodes(graph_.Get()).empty());  // one renderer ended, the other did not
}

TEST_F(EventsTest, WaitForCompletionOnAStoppedGraphAnswersAtOnce) {
    Build({{0, true}});
    std::int32_t code = 0;
    EXPECT_EQ(graph_->WaitForCompletion(60000, &code), VFW_E_WRONG_STATE);

    // A stop during the wait ends it.
    ASSERT_EQ(graph_->Run(), S_OK);
    // The async policy starts the wait on a thread of its own. A deferred call would not begin
    // until get, and wait_for would never report it ready.
    auto waiting =
        std::async(std::launch::async, [&] { return graph_->WaitForCompletion(60000, &code); });
    // Gives the other thread time to enter the wait before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(graph_->Stop(), S_OK);
    // Ten seconds is well under the 60 second timeout, so being ready by then shows that the stop
    // ended the wait.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VFW_E_WRONG_STATE);
}

TEST_F(EventsTest, AnAbortIsQueuedAndEndsTheWait) {
    // The pin holds, so no EC_COMPLETE can compete with the abort.
    Build({{0, true}});
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_EQ(sinks_[0]->NotifyEvent(EC_ERRORABORT, E_FAIL, 0), S_OK);
    std::int32_t code = 0;
    // The wait itself succeeds even though playback failed, so the caller has to look at the code.
    // As with a completion, the event stays queued for GetEvent.
    ASSERT_EQ(graph_->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    Event e;
    ASSERT_EQ(graph_->GetEvent(&e.code, &e.param1, &e.param2, 0), S_OK);
    EXPECT_EQ(e.code, EC_ERRORABORT);
    EXPECT_EQ(e.param1, E_FAIL);
}

// NotifyEvent still answers S_OK, so the filter is not told of the drop. Other codes do queue
// while stopped, as the tests above that never run the graph show.
TEST_F(EventsTest, ACompleteWhileStoppedIsDropped) {
    Build({{0, true}});
    ASSERT_EQ(sinks_[0]->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
    EXPECT_TRUE(DrainCodes(graph_.Get()).empty());
}

}  // namespace
}  // namespace velvica::player::graph
