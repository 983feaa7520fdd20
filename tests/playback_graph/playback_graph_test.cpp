// The player's graph object against recording fakes of the graph, the capture graph builder,
// the video renderer, the source filter and the AAC decoder: opening a channel and its
// failures, rendering after the tables are complete, the filter's events, pause, volume, the
// subtitle placement and poll thread, teardown and shutdown.

#include "player/graph/playback_graph.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/display/display.h"
#include "player/graph/engine/running_object_table.h"
#include "tests/playback_graph/graph_fakes.h"

namespace velvica::player::graph {
namespace {

using testing::AudioStream;
using testing::FakeStream;
using testing::SubtitleStream;
using testing::TheWorld;
using testing::VideoStream;
using testing::World;

// These strings match how the fakes log a call, and the same text keys TheWorld().results, so
// kAddSource both finds the call in the log and, in the failure table below, makes it fail.
const std::string kAddSource = std::string("graph.AddFilter ") + kSourceFilterName;
const std::string kAddRenderer = std::string("graph.AddFilter ") + kRendererFilterName;
const std::string kRemoveSource = std::string("graph.RemoveFilter ") + kSourceFilterName;
const std::string kRemoveRenderer = std::string("graph.RemoveFilter ") + kRendererFilterName;

// Each entry appears in the log after the one before it (from `from` on).
void ExpectInOrder(const std::vector<std::string>& entries, int from = 0) {
    // The search resumes one past the last hit, so unrelated calls may lie between two entries,
    // while an entry listed twice needs two separate calls in the log. A missing entry ends only
    // this helper, because ASSERT returns from the function it stands in; the calling test carries
    // on.
    int at = from;
    for (const std::string& entry : entries) {
        const int found = TheWorld().Find(entry, at);
        ASSERT_GE(found, 0) << "\"" << entry << "\" missing (or out of order)";
        at = found + 1;
    }
}

// The result is the index the next log entry will get. Taken before a step and passed to
// ExpectInOrder or Find as the start, it keeps calls from an earlier channel from satisfying the
// check.
int LogSize() {
    return static_cast<int>(TheWorld().Log().size());
}

// Polls the predicate every 5 ms and returns as soon as it holds, so the limit costs time only
// when the condition fails. No lock is held around the predicate; one that reads what the poll
// thread also changes must take the world's lock itself.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stands in for the overlay that shows subtitle pictures. The counters are atomic because the poll
// thread calls the sink while the test thread reads them.
class RecordingSink final : public SubtitlePictureSink {
public:
    bool StagePicture(const std::uint8_t* pixels) override {
        // One byte is enough to tell that the fake's picture came through. It is stored before
        // either counter moves, so a test that has seen the commit can read it.
        firstByte = pixels[0];
        ++staged;
        return true;
    }
    void CommitPicture() override { ++committed; }

    std::atomic<int> staged{0};
    std::atomic<int> committed{0};
    std::atomic<int> firstByte{0};
};

// Each test gets a fresh world and an unopened graph. Settings, fake results and programs are
// changed first, then Open() is called, and TablesComplete() drives the rendering step.
class PlaybackGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ResetWorld();
        // With the custom mixer on, a subtitle stream starts the poll thread, so tests that want
        // it switch it on themselves.
        settings_.dvbcustommixer = false;
        graph_ = std::make_unique<CPlaybackGraph>(state_, settings_);
        graph_->SetDisplay(&display_, false);
    }
    void TearDown() override {
        // Tests that have already shut the graph down pass through here again, which relies on a
        // second Shutdown changing nothing.
        graph_->Shutdown();
        graph_.reset();
    }

    // Calling this a second time in a test is a channel change: the graph first tears down the old
    // filters and then builds new ones.
    HRESULT Open() { return graph_->OpenChannel(&window_, "239.1.2.3", 1234); }

    // This only queues the event. Nothing reacts until HandleGraphEvents() is called, so several
    // events can be queued and handled in one go.
    static void Post(std::int32_t code, std::intptr_t param1 = 0, std::intptr_t param2 = 0) {
        std::lock_guard<std::mutex> guard(TheWorld().lock);
        TheWorld().events.push_back({code, param1, param2});
    }
    // Any Program() call has to come before this one, since the streams are selected and rendered
    // while this event is handled.
    void TablesComplete() {
        Post(kEventTablesComplete);
        graph_->HandleGraphEvents();
    }
    static void Program(std::vector<FakeStream> streams) {
        TheWorld().programs.push_back(std::move(streams));
    }
    // The ids 100, 200 and 300 are the ones tests later expect in World::selected, in the order
    // video, audio, subtitles.
    static void StandardProgram() {
        Program({VideoStream(100), AudioStream(200, "eng"), SubtitleStream(300, "eng", 0x20)});
    }
    // Returns a copy, so the result can be compared with a later state.
    std::array<std::string, kStreamTextCount> Texts() {
        return state_.WithDisplay([](DisplayState& d) { return d.streamTexts; });
    }
    DisplayState Display() {
        return state_.WithDisplay([](DisplayState& d) { return d; });
    }

    // The order of the members matters. display_ is built from state_, and graph_ comes last so
    // that it is destroyed before the window, display, settings and state it was given.
    testing::FakeClasses classes_;
    PlayerState state_;
    config::PlayerSettings settings_;
    display::Display display_{state_, display::DisplayOptions{}};
    testing::RecordingWindow window_;
    std::unique_ptr<CPlaybackGraph> graph_;
};

TEST_F(PlaybackGraphTest, OpenChannelStartsTheSourceAlone) {
    ASSERT_EQ(Open(), S_OK);
    // The filters are in the graph and configured before the source runs. The graph itself stays
    // still at this point, because the streams are not known until the tables arrive.
    ExpectInOrder({"create.graph", "graph.SetNotifyWindow 32769 0 window", "create.source",
                   kAddSource, "create.renderer", "renderer.SetRenderingMode 4",
                   "renderer.SetNumberOfStreams 2", "renderer.AdviseSurfaceAllocator",
                   "renderer.SetD3DDevice", "renderer.SetMixingPrefs", kAddRenderer,
                   "source.SetMulticastIp", "source.SetPort", "source.SetNicIp", "source.Run 0"});
    World& w = TheWorld();
    EXPECT_EQ(w.notifyWindow, &window_);
    // The address is handed over in the byte order inet_addr produces, while the port below is the
    // plain number.
    EXPECT_EQ(w.multicastIp, inet_addr("239.1.2.3"));
    EXPECT_EQ(w.port, 1234);
    EXPECT_EQ(w.nicIp, 0u);
    EXPECT_EQ(w.allocatorUserId, 0xACDCACDCu);
    EXPECT_EQ(w.advisedAllocator, graph_->Allocator());
    EXPECT_EQ(w.presenterDevice, &display_);
    // Render-target bits other than RGB cleared, RGB set.
    EXPECT_EQ(w.mixerPrefs, 0x00001020u);
    // Nothing is rendered or run before the tables are complete.
    EXPECT_FALSE(w.Logged("graph.Run"));
    EXPECT_TRUE(w.renderCalls.empty());
    EXPECT_TRUE(graph_->GraphCreated());

    // A cookie of zero means not registered. The lookup that follows builds the name from the
    // graph pointer and the process id, so it finds this graph's entry and not that of another
    // one.
    ASSERT_NE(graph_->RotCookie(), 0u);
    ComPtr<IUnknown> registered;
    EXPECT_EQ(RunningObjectTable::Instance().GetObject(
                  FilterGraphItemName(graph_->Graph(), static_cast<std::uint32_t>(getpid())),
                  registered.Put()),
              S_OK);
    EXPECT_NE(registered.Get(), nullptr);
}

// Only the exact text "ANY" becomes address 0. The comparison is case-sensitive: "any" goes
// through inet_addr like other text and comes out as 0xFFFFFFFF, its failure value, and the
// channel still opens.
TEST_F(PlaybackGraphTest, NicAddress) {
    const std::vector<std::string> addresses = {"ANY", "any", "10.0.0.7", "", "not an address"};
    for (const std::string& address : addresses) {
        SCOPED_TRACE("\"" + address + "\"");
        testing::ResetWorld();
        CPlaybackGraph graph(state_, settings_);
        graph.SetDisplay(&display_, false);
        graph.SetNicAddress(address);
        ASSERT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), S_OK);
        const std::uint32_t expected =
            address == "ANY" ? 0u : static_cast<std::uint32_t>(inet_addr(address.c_str()));
        EXPECT_EQ(TheWorld().nicIp, expected);
        // The graph is shut down inside the loop so that its filters are released before the next
        // round resets the world.
        graph.Shutdown();
    }
}

TEST_F(PlaybackGraphTest, TheNicAddressStartsAsTheSetting) {
    // The setting is in place before the local graph is constructed, which then takes it as its
    // starting address without a call to SetNicAddress. The fixture's own graph was built earlier,
    // with the default.
    settings_.mip = "192.168.7.1";
    CPlaybackGraph graph(state_, settings_);
    graph.SetDisplay(&display_, false);
    ASSERT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), S_OK);
    EXPECT_EQ(TheWorld().nicIp, inet_addr("192.168.7.1"));
    graph.Shutdown();
}

TEST_F(PlaybackGraphTest, OpenChannelStopsAtTheFirstFailingStep) {
    // One step is made to fail with a given answer. OpenChannel must return that answer unchanged,
    // must not get as far as notReached, and must leave GraphCreated() as stated.
    struct Case {
        std::string failing;
        HRESULT answer;
        std::string notReached;
        bool graphCreated;
    };
    // The graph counts as created only once its notify window is set. If SetNotifyWindow answers
    // E_UNEXPECTED, the graph object has been made but GraphCreated() is still false; if
    // create.source fails one step later, it is true and the graph is kept.
    const std::vector<Case> cases = {
        {"create.graph", REGDB_E_CLASSNOTREG, "create.source", false},
        {"graph.SetNotifyWindow", E_UNEXPECTED, "create.source", false},
        {"create.source", REGDB_E_CLASSNOTREG, "create.renderer", true},
        {kAddSource, E_OUTOFMEMORY, "create.renderer", true},
        {"create.renderer", E_FAIL, "source.SetMulticastIp", true},
        {"renderer.SetRenderingMode", E_INVALIDARG, "renderer.AdviseSurfaceAllocator", true},
        {"renderer.SetNumberOfStreams", E_INVALIDARG, "renderer.AdviseSurfaceAllocator", true},
        {"renderer.GetMixingPrefs", E_NOTIMPL, kAddRenderer, true},
        {"renderer.SetMixingPrefs", E_NOTIMPL, kAddRenderer, true},
        {kAddRenderer, E_FAIL, "source.SetMulticastIp", true},
        {"source.SetMulticastIp", E_INVALIDARG, "source.SetPort", true},
        {"source.SetPort", E_INVALIDARG, "source.SetNicIp", true},
        {"source.SetNicIp", E_INVALIDARG, "source.Run 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        testing::ResetWorld();
        // The result is scripted before OpenChannel, and a fresh world each round keeps the
        // previous round's failure from stopping this one earlier.
        TheWorld().results[c.failing] = c.answer;
        CPlaybackGraph graph(state_, settings_);
        graph.SetDisplay(&display_, false);
        EXPECT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), c.answer);
        EXPECT_FALSE(TheWorld().Logged(c.notReached));
        EXPECT_EQ(graph.GraphCreated(), c.graphCreated);
        // Registration comes after the source has started, so none of these failures leaves an
        // entry behind.
        EXPECT_EQ(graph.RotCookie(), 0u);
        graph.Shutdown();
    }
}

TEST_F(PlaybackGraphTest, ASourceThatDoesNotRunIsNotRegistered) {
    // Running the source is the last step before registration. Its failure is the answer of
    // OpenChannel, and the cookie stays zero.
    TheWorld().results["source.Run"] = E_FAIL;
    EXPECT_EQ(Open(), E_FAIL);
    EXPECT_EQ(graph_->RotCookie(), 0u);
}

TEST_F(PlaybackGraphTest, WithoutADisplayThereIsNoPresenter) {
    // Replaces the display given in SetUp. The presenter uses the display as its device, so
    // without one no allocator is made and opening fails before anything is advised to the
    // renderer.
    graph_->SetDisplay(nullptr, false);
    EXPECT_EQ(Open(), E_FAIL);
    EXPECT_FALSE(TheWorld().Logged("renderer.AdviseSurfaceAllocator"));
    EXPECT_EQ(graph_->Allocator(), nullptr);
}

TEST_F(PlaybackGraphTest, SetupStreamsStepsInOrder) {
    // "ANY" accepts the English subtitle stream, which produces the second video render in the
    // list below.
    settings_.sublang = "ANY";
    ASSERT_EQ(Open(), S_OK);
    StandardProgram();
    const int from = LogSize();
    TablesComplete();
    // The source is stopped while streams are chosen and pins connected, and the outputs are
    // enabled before the graph runs. The mask 28 is 4 for video plus 8 for audio plus 16 for
    // subtitles. The volume goes out after Run; -10000 is the level for volume 0.
    ExpectInOrder(
        {"source.Stop", "create.builder", "builder.SetFiltergraph", "source.SelectStreams",
         "renderer.GetNumberOfDeinterlaceModes", "builder.RenderStream Video none renderer",
         "builder.RenderStream Audio none none", "builder.RenderStream Video none renderer",
         "source.EnableOutputs 28", "graph.Run", "graph.put_Volume -10000"},
        from);
    // The slots hold the video, audio and subtitle ids and a last flag, which turns 1 when the
    // custom mixer fetches the subtitles.
    EXPECT_EQ(TheWorld().selected, (std::array<int, 4>{100, 200, 300, 0}));
}

TEST_F(PlaybackGraphTest, RenderingAndThePinMask) {
    // renderAnswers scripts the RenderStream results in call order, and an empty list leaves the
    // fake's default. Each entry of renders reads as media type, intermediate filter, sink.
    struct Case {
        std::string name;
        std::vector<FakeStream> streams;
        std::string sublang;
        bool customMixer;
        std::vector<HRESULT> renderAnswers;
        std::vector<std::string> renders;
        int mask;
        std::array<int, 4> selected;
        bool polling;
    };
    const std::vector<FakeStream> standard = {VideoStream(100), AudioStream(200, "eng"),
                                              SubtitleStream(300, "eng")};
    // Each stream that renders adds its bit: audio alone gives 8, video and audio 12, all three
    // 28. Subtitles travel as a second video stream into the renderer. With "deu" no subtitle id
    // is selected, yet the pin is still rendered and its bit set; with "NONE" or the custom mixer
    // it is not rendered at all. In the last case video answers S_FALSE and audio E_FAIL, so only
    // the subtitle bit remains, 16, and a failed render does not stop the ones after it.
    const std::vector<Case> cases = {
        {"everything into the renderer",
         standard,
         "ANY",
         false,
         {},
         {"Video none renderer", "Audio none none", "Video none renderer"},
         28,
         {100, 200, 300, 0},
         false},
        {"custom mixer polls instead",
         standard,
         "ANY",
         true,
         {},
         {"Video none renderer", "Audio none none"},
         12,
         {100, 200, 300, 1},
         true},
        {"subtitles off",
         standard,
         "NONE",
         false,
         {},
         {"Video none renderer", "Audio none none"},
         12,
         {100, 200, 0, 0},
         false},
        {"no matching subtitle language still renders the pin",
         standard,
         "deu",
         false,
         {},
         {"Video none renderer", "Audio none none", "Video none renderer"},
         28,
         {100, 200, 0, 0},
         false},
        {"audio only",
         {AudioStream(200, "eng")},
         "ANY",
         false,
         {},
         {"Audio none none"},
         8,
         {0, 200, 0, 0},
         false},
        {"AAC through its own decoder",
         {VideoStream(100), AudioStream(200, "eng", 0x11)},
         "ANY",
         false,
         {},
         {"Video none renderer", "Audio aac none"},
         12,
         {100, 200, 0, 0},
         false},
        {"Dolby chosen by the graph",
         {VideoStream(100), AudioStream(200, "eng", 0x81)},
         "ANY",
         false,
         {},
         {"Video none renderer", "Audio none none"},
         12,
         {100, 200, 0, 0},
         false},
        {"only exactly S_OK counts",
         standard,
         "ANY",
         false,
         {S_FALSE, E_FAIL, S_OK},
         {"Video none renderer", "Audio none none", "Video none renderer"},
         16,
         {100, 200, 300, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ResetWorld();
        settings_.sublang = c.sublang;
        settings_.dvbcustommixer = c.customMixer;
        CPlaybackGraph graph(state_, settings_);
        graph.SetDisplay(&display_, false);
        ASSERT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), S_OK);
        Program(c.streams);
        // The answers are installed after OpenChannel and before the event, as the renders happen
        // while the event is handled.
        TheWorld().renderAnswers.assign(c.renderAnswers.begin(), c.renderAnswers.end());
        Post(kEventTablesComplete);
        graph.HandleGraphEvents();

        std::vector<std::string> renders;
        for (const testing::RenderCall& call : TheWorld().renderCalls) {
            renders.push_back(std::string(call.type == MEDIATYPE_Video ? "Video" : "Audio") + " " +
                              call.intermediate + " " + call.sink);
        }
        EXPECT_EQ(renders, c.renders);
        EXPECT_EQ(TheWorld().enabledMask, c.mask);
        EXPECT_EQ(TheWorld().selected, c.selected);
        // The poll thread runs only where the custom mixer has a subtitle stream to fetch, and in
        // that case the subtitle pin is left out of the mask.
        EXPECT_EQ(graph.SubtitlePollRunning(), c.polling);
        ExpectInOrder({"source.EnableOutputs " + std::to_string(c.mask), "graph.Run"});
        if (c.name == "AAC through its own decoder") {
            ExpectInOrder(
                {"create.aac", "graph.AddFilter Monogram", "builder.RenderStream Audio aac none"});
        } else {
            // The decoder is made only for the stream of type 0x11. Type 0x81 and the default
            // audio are rendered with no intermediate filter, which leaves the choice of decoder
            // to the graph.
            EXPECT_FALSE(TheWorld().Logged("create.aac"));
        }
        graph.Shutdown();
    }
}

TEST_F(PlaybackGraphTest, AacDecoderThatCannotBeMadeIsLeftOut) {
    // Losing the decoder does not lose the channel: the audio is rendered as if no decoder had
    // been asked for, nothing is added to the graph, and the mask still has both bits, 4 + 8 = 12.
    TheWorld().results["create.aac"] = REGDB_E_CLASSNOTREG;
    ASSERT_EQ(Open(), S_OK);
    Program({VideoStream(100), AudioStream(200, "eng", 0x11)});
    TablesComplete();
    EXPECT_TRUE(TheWorld().Logged("builder.RenderStream Audio none none"));
    EXPECT_FALSE(TheWorld().Logged("graph.AddFilter Monogram"));
    EXPECT_EQ(TheWorld().enabledMask, 12);
}

TEST_F(PlaybackGraphTest, NoProgramsRunsTheGraphWithNothingEnabled) {
    ASSERT_EQ(Open(), S_OK);
    std::array<std::string, kStreamTextCount> before;
    // "kept" marks texts that must survive. With no program there is nothing to describe, so the
    // texts on display stay as they were instead of being blanked.
    before.fill("kept");
    state_.SetStreamTexts(before);
    TablesComplete();
    EXPECT_FALSE(TheWorld().Logged("source.SelectStreams"));
    EXPECT_TRUE(TheWorld().renderCalls.empty());
    // Deinterlacing is still set up and the graph still runs, with an explicit mask of 0.
    ExpectInOrder({"renderer.GetNumberOfDeinterlaceModes", "source.EnableOutputs 0", "graph.Run"});
    EXPECT_EQ(Texts(), before);
}

TEST_F(PlaybackGraphTest, WithoutACaptureGraphBuilderNothingIsRenderedOrRun) {
    // Having no builder at all and having one that refuses the graph lead to the same result.
    for (const std::string failing : {"create.builder", "builder.SetFiltergraph"}) {
        SCOPED_TRACE(failing);
        testing::ResetWorld();
        TheWorld().results[failing] = E_FAIL;
        CPlaybackGraph graph(state_, settings_);
        graph.SetDisplay(&display_, false);
        ASSERT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), S_OK);
        StandardProgram();
        Post(kEventTablesComplete);
        graph.HandleGraphEvents();
        // Stream selection and deinterlacing do not need the builder and are done regardless;
        // rendering, enabling outputs and running are skipped together.
        EXPECT_TRUE(TheWorld().Logged("source.SelectStreams"));
        EXPECT_TRUE(TheWorld().Logged("renderer.GetNumberOfDeinterlaceModes"));
        EXPECT_TRUE(TheWorld().renderCalls.empty());
        // The value -1 is what the world holds when EnableOutputs has not been called, as opposed
        // to the mask 0 sent when there are no programs.
        EXPECT_EQ(TheWorld().enabledMask, -1);
        EXPECT_FALSE(TheWorld().Logged("graph.Run"));
        graph.Shutdown();
    }
}

TEST_F(PlaybackGraphTest, Deinterlacing) {
    // modes and countAnswer are what the renderer reports, hwdeint is the user's setting, and the
    // two lists name calls that must and must not appear.
    struct Case {
        std::string name;
        std::uint32_t modes;
        HRESULT countAnswer;
        bool hwdeint;
        std::vector<std::string> logged;
        std::vector<std::string> absent;
    };
    // With no mode on offer, deinterlacing is switched off explicitly unless hwdeint is set, in
    // which case the renderer is left to itself. A failed query counts as no mode, even though the
    // fake would offer 2. With two modes, the capabilities are read once for each, which is why
    // that entry is listed twice, and the first mode is then set on stream 0.
    const std::vector<Case> cases = {
        {"no mode, switched off", 0, S_OK, false, {"renderer.SetDeinterlaceMode 0 off"}, {}},
        {"no mode, the renderer's own fallback",
         0,
         S_OK,
         true,
         {},
         {"renderer.SetDeinterlaceMode 0 off"}},
        {"the query fails",
         2,
         E_FAIL,
         false,
         {"renderer.SetDeinterlaceMode 0 off"},
         {"renderer.SetDeinterlaceMode 0 mode1"}},
        {"the first mode offered",
         2,
         S_OK,
         false,
         {"renderer.GetDeinterlaceModes", "renderer.GetDeinterlaceModeCaps",
          "renderer.GetDeinterlaceModeCaps", "renderer.SetDeinterlaceMode 0 mode1",
          "renderer.SetDeinterlacePrefs 1", "renderer.GetActualDeinterlaceMode"},
         {"renderer.SetDeinterlaceMode 0 off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ResetWorld();
        TheWorld().deinterlaceModes = c.modes;
        TheWorld().results["renderer.GetNumberOfDeinterlaceModes"] = c.countAnswer;
        settings_.hwdeint = c.hwdeint;
        CPlaybackGraph graph(state_, settings_);
        graph.SetDisplay(&display_, false);
        ASSERT_EQ(graph.OpenChannel(&window_, "239.1.2.3", 1234), S_OK);
        StandardProgram();
        Post(kEventTablesComplete);
        graph.HandleGraphEvents();
        ExpectInOrder(c.logged);
        for (const std::string& entry : c.absent) {
            EXPECT_FALSE(TheWorld().Logged(entry)) << entry;
        }
        graph.Shutdown();
    }
}

TEST_F(PlaybackGraphTest, TablesCompletePublishesTextsAndStoresTheBlock) {
    settings_.dvbcustommixer = true;
    settings_.dvbsubhandling = 1;
    settings_.sublang = "ANY";
    // currentChannel is a zero-based index into this list, so the stream block must land in
    // channels[1] and leave channels[0] alone.
    graph_->channels.resize(3);
    state_.navigation.currentChannel = 1;
    ASSERT_EQ(Open(), S_OK);
    StandardProgram();
    TablesComplete();
    // Slots 0 to 4 describe the audio, 5 to 9 the video and 10 to 11 the subtitles. The trailing
    // blanks are part of the texts. Slot 9 is empty because no AFD event has arrived.
    const std::array<std::string, kStreamTextCount> expected = {
        "MPEG-1",   "2Ch ",  "48000Hz ", "eng ", "1/1",      "MPEG-2 ",
        "720x576 ", "16:9 ", "25fps",    "",     "DVB eng ", "1/1"};
    EXPECT_EQ(Texts(), expected);
    // Subtitling type 0x20 gives no aspect; handling 1 makes it 4:3.
    EXPECT_FLOAT_EQ(Display().subtitleAspect, 4.0f / 3.0f);
    EXPECT_FALSE(Display().subtitleStretch);
    EXPECT_EQ(graph_->channels[1].streamInfo.videoPid, 100);
    EXPECT_EQ(graph_->channels[1].streamInfo.audioPids[0], 200);
    EXPECT_EQ(graph_->channels[1].streamInfo.subtitleCount, 1);
    EXPECT_EQ(graph_->channels[0].streamInfo.videoPid, 0);
}

TEST_F(PlaybackGraphTest, TablesCompleteOutsideTheChannelListStoresNothing) {
    graph_->channels.resize(2);
    graph_->channels[1].streamInfo.videoPid = 77;
    // Index 2 is the first one past a list of two. The store is skipped, the 77 planted in the
    // last channel stays, and the graph runs all the same.
    state_.navigation.currentChannel = 2;
    ASSERT_EQ(Open(), S_OK);
    StandardProgram();
    TablesComplete();
    EXPECT_TRUE(TheWorld().Logged("graph.Run"));
    EXPECT_EQ(graph_->channels[0].streamInfo.videoPid, 0);
    EXPECT_EQ(graph_->channels[1].streamInfo.videoPid, 77);
}

TEST_F(PlaybackGraphTest, FilterEventsUpdateSingleTexts) {
    // Each event rewrites exactly one slot of the stream texts; slot is that index and text its
    // new content.
    struct Case {
        std::int32_t code;
        std::intptr_t param1;
        std::intptr_t param2;
        std::size_t slot;
        std::string text;
    };
    // In the second aspect case param1 is 65540, and only its low 16 bits reach the text, giving
    // 4. For the AFD events the value 8 shows the label, while 1 and 0 clear it.
    const std::vector<Case> cases = {
        {kEventAspectChanged, 16, 9, 7, "16:9 "},
        {kEventAspectChanged, 65536 + 4, 3, 7, "4:3 "},
        {kEventSizeChanged, 1920, 1080, 6, "1920x1080 "},
        {kEventAfdChanged, 8, 0, 9, "AFD"},
        {kEventAfdChanged, 1, 0, 9, ""},
        {kEventAfdChanged, 0, 0, 9, ""},
    };
    ASSERT_EQ(Open(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::array<std::string, kStreamTextCount> before;
        // Refilled for each case, so a write to a slot other than the expected one shows up in the
        // comparison.
        before.fill("kept");
        state_.SetStreamTexts(before);
        Post(c.code, c.param1, c.param2);
        graph_->HandleGraphEvents();
        std::array<std::string, kStreamTextCount> expected = before;
        expected[c.slot] = c.text;
        EXPECT_EQ(Texts(), expected);
    }
}

TEST_F(PlaybackGraphTest, OtherEventsAreDrainedAndFreed) {
    ASSERT_EQ(Open(), S_OK);
    std::array<std::string, kStreamTextCount> before;
    before.fill("kept");
    state_.SetStreamTexts(before);
    Post(EC_COMPLETE);
    Post(kEventContinuityBreak, 3, 1);
    Post(kEventFirstVideoSample);
    // The size event is last in the queue on purpose of the check: its text changes only if the
    // three before it did not end the loop.
    Post(kEventSizeChanged, 720, 576);
    graph_->HandleGraphEvents();
    EXPECT_TRUE(TheWorld().events.empty());
    // One free for each of the four events, including those the graph has no use for. Event
    // parameters can own memory, so an event that is fetched must also be freed.
    EXPECT_EQ(TheWorld().freedEvents, 4);
    std::array<std::string, kStreamTextCount> expected = before;
    expected[6] = "720x576 ";
    EXPECT_EQ(Texts(), expected);
    EXPECT_FALSE(TheWorld().Logged("graph.Run"));
}

TEST_F(PlaybackGraphTest, TogglePause) {
    // state is what the graph reports, pauseAnswer and stateAnswer script its replies, and call is
    // the log entry that must result.
    struct Case {
        std::string name;
        FILTER_STATE state;
        HRESULT pauseAnswer;
        HRESULT stateAnswer;
        HRESULT expected;
        std::string call;
    };
    // A running graph is paused, and a paused or stopped one is run. E_FAIL from Pause is treated
    // specially: the graph is asked for its state with a 1000 ms limit, and that answer is
    // returned, here VFW_S_STATE_INTERMEDIATE. Other failures, such as E_UNEXPECTED, are passed on
    // without asking.
    const std::vector<Case> cases = {
        {"running pauses", State_Running, S_OK, S_OK, S_OK, "graph.Pause"},
        {"a failed pause reports the state", State_Running, E_FAIL, VFW_S_STATE_INTERMEDIATE,
         VFW_S_STATE_INTERMEDIATE, "graph.GetState 1000"},
        {"another failure is returned", State_Running, E_UNEXPECTED, S_OK, E_UNEXPECTED,
         "graph.Pause"},
        {"paused runs", State_Paused, S_OK, S_OK, S_OK, "graph.Run"},
        {"stopped runs", State_Stopped, S_OK, S_OK, S_OK, "graph.Run"},
    };
    ASSERT_EQ(Open(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World& w = TheWorld();
        // Without clearing, a graph.Pause or graph.Run logged by an earlier case would satisfy the
        // check below.
        w.log.clear();
        w.graphState = c.state;
        w.results["graph.Pause"] = c.pauseAnswer;
        w.results["graph.GetState 1000"] = c.stateAnswer;
        EXPECT_EQ(graph_->TogglePause(), c.expected);
        EXPECT_TRUE(w.Logged(c.call));
        if (c.expected != VFW_S_STATE_INTERMEDIATE) {
            EXPECT_FALSE(w.Logged("graph.GetState 1000"));
        }
    }
}

TEST_F(PlaybackGraphTest, TogglePauseWithoutAGraphFails) {
    // No channel has been opened, so there is no graph to control.
    EXPECT_EQ(graph_->TogglePause(), E_FAIL);
}

TEST_F(PlaybackGraphTest, VolumeMapping) {
    ASSERT_EQ(Open(), S_OK);
    // The level is (volume - 100) * 100 in hundredths of a decibel: 55 gives -4500, and 100 gives
    // 0, full volume.
    const std::vector<std::pair<int, std::int32_t>> cases = {
        {0, -10000}, {55, -4500}, {100, 0}, {5, -9500}};
    for (const auto& [volume, hundredths] : cases) {
        graph_->SetVolume(volume);
        EXPECT_EQ(graph_->Volume(), volume);
        ASSERT_FALSE(TheWorld().volumes.empty());
        EXPECT_EQ(TheWorld().volumes.back(), hundredths) << volume;
    }
}

TEST_F(PlaybackGraphTest, VolumeWithoutAGraphIsAppliedWhenTheGraphRuns) {
    // The value is stored without a graph. Opening the channel does not send it either; it goes
    // out once the graph runs, as (55 - 100) * 100 = -4500.
    graph_->SetVolume(55);
    EXPECT_TRUE(TheWorld().volumes.empty());
    ASSERT_EQ(Open(), S_OK);
    EXPECT_TRUE(TheWorld().volumes.empty());
    StandardProgram();
    TablesComplete();
    ExpectInOrder({"graph.Run", "graph.put_Volume -4500"});
}

TEST_F(PlaybackGraphTest, VolumeOnAGraphWithoutAudioControlIsOnlyStored) {
    // The graph then offers no audio control. Setting the volume must not fail, and the value can
    // still be read back.
    TheWorld().basicAudio = false;
    ASSERT_EQ(Open(), S_OK);
    graph_->SetVolume(30);
    EXPECT_EQ(graph_->Volume(), 30);
    EXPECT_TRUE(TheWorld().volumes.empty());
}

TEST_F(PlaybackGraphTest, FitSubtitleRect) {
    struct Case {
        bool customMixer;
        unsigned height;
        bool placed;
        float top;
    };
    // The top edge is half the share of lines beyond 576: for 720 it is 0.5 * 144 / 720 = 0.1. The
    // rectangle stays one full height tall, so its bottom passes 1. At 576 lines or fewer there is
    // nothing to shift, and with the custom mixer the renderer's subtitle stream is not used.
    const std::vector<Case> cases = {
        {false, 1080, true, 0.5f * 504.0f / 1080.0f},
        {false, 720, true, 0.1f},
        {false, 577, true, 0.5f / 577.0f},
        {false, 576, false, 0},
        {false, 480, false, 0},
        {true, 1080, false, 0},
    };
    ASSERT_EQ(Open(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Emptied so that an entry for stream 1, the subtitles, can only come from this call.
        TheWorld().outputRects.clear();
        // The open graph sees this change at once, so the setting is read at the time of the call.
        settings_.dvbcustommixer = c.customMixer;
        graph_->FitSubtitleRect(c.height);
        ASSERT_EQ(TheWorld().outputRects.count(1), c.placed ? 1u : 0u);
        if (c.placed) {
            // Read only after the count was checked, since operator[] would insert an empty
            // rectangle.
            const VMR9NormalizedRect r = TheWorld().outputRects[1];
            EXPECT_FLOAT_EQ(r.left, 0.0f);
            EXPECT_FLOAT_EQ(r.right, 1.0f);
            EXPECT_FLOAT_EQ(r.top, c.top);
            EXPECT_FLOAT_EQ(r.bottom, c.top + 1.0f);
        }
    }
}

TEST_F(PlaybackGraphTest, ThePresenterFitsTheSubtitleRectWhenSurfacesAreMade) {
    ASSERT_EQ(Open(), S_OK);
    // Nobody calls FitSubtitleRect here. Making surfaces for a 1080-line picture has to trigger it
    // through the allocator, with the same top as in the test above.
    VMR9AllocationInfo info;
    info.dwWidth = 1920;
    info.dwHeight = 1080;
    info.Format = MakeFourCc("I420");
    info.szNativeSize = {1920, 1080};
    std::uint32_t buffers = 2;
    ASSERT_EQ(graph_->Allocator()->InitializeDevice(kAllocatorUserId, &info, &buffers), S_OK);
    ASSERT_EQ(TheWorld().outputRects.count(1), 1u);
    EXPECT_FLOAT_EQ(TheWorld().outputRects[1].top, 0.5f * 504.0f / 1080.0f);
}

TEST_F(PlaybackGraphTest, MoveAndResizeSubtitles) {
    struct Case {
        std::string name;
        bool move;
        bool flag;  // up / smaller
        VMR9NormalizedRect expected;
    };
    // Moving shifts top and bottom by 0.01 and keeps the size. Shrinking takes 0.02 off both width
    // and height, but unevenly in height: the top comes down 0.015 and the bottom goes up 0.005,
    // so the centre sinks by 0.005. Enlarging is the exact reverse.
    const std::vector<Case> cases = {
        {"up", true, true, {0.0f, -0.01f, 1.0f, 0.99f}},
        {"down", true, false, {0.0f, 0.01f, 1.0f, 1.01f}},
        {"smaller", false, true, {0.01f, 0.015f, 0.99f, 0.995f}},
        {"larger", false, false, {-0.01f, -0.015f, 1.01f, 1.005f}},
    };
    ASSERT_EQ(Open(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both calls work relative to the current rectangle, so each case starts again from the
        // full one.
        TheWorld().outputRects[1] = VMR9NormalizedRect{0.0f, 0.0f, 1.0f, 1.0f};
        if (c.move) {
            graph_->MoveSubtitles(c.flag);
        } else {
            graph_->ResizeSubtitles(c.flag);
        }
        const VMR9NormalizedRect r = TheWorld().outputRects[1];
        EXPECT_FLOAT_EQ(r.left, c.expected.left);
        EXPECT_FLOAT_EQ(r.top, c.expected.top);
        EXPECT_FLOAT_EQ(r.right, c.expected.right);
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom);
    }
    // The rectangle is only written back when it could be read.
    TheWorld().results["renderer.GetOutputRect"] = S_FALSE;
    // The cases above have logged SetOutputRect calls, which would hide the result of this check.
    // S_FALSE is a success code, so the read has to be tested for exactly S_OK.
    TheWorld().log.clear();
    graph_->MoveSubtitles(true);
    graph_->ResizeSubtitles(true);
    EXPECT_FALSE(TheWorld().Logged("renderer.SetOutputRect 1"));
}

TEST_F(PlaybackGraphTest, SubtitleKeysWithoutARendererDoNothing) {
    // The fixture's graph has no renderer before a channel is opened, so all three calls must
    // return without touching a rectangle.
    graph_->MoveSubtitles(true);
    graph_->ResizeSubtitles(false);
    graph_->FitSubtitleRect(1080);
    EXPECT_TRUE(TheWorld().outputRects.empty());
}

TEST_F(PlaybackGraphTest, PollThreadShowsAndHidesSubtitles) {
    settings_.dvbcustommixer = true;
    settings_.sublang = "ANY";
    RecordingSink sink;
    state_.SetSubtitleSink(&sink);
    // One answer per poll: a new picture is staged and committed, an unchanged one is left on
    // screen, and none hides the overlay.
    TheWorld().subtitleAnswers = {kSubtitleFrameNew, kSubtitleFrameCurrent, kSubtitleFrameNone};
    ASSERT_EQ(Open(), S_OK);
    StandardProgram();
    TablesComplete();
    ASSERT_TRUE(graph_->SubtitlePollRunning());
    ASSERT_TRUE(WaitFor([&] { return sink.committed.load() == 1; }));
    EXPECT_EQ(sink.firstByte.load(), 0x42);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(TheWorld().lock);
        return TheWorld().subtitlePolls >= 3;
    }));
    // Hiding follows the poll that reports no subtitle, so the count can reach 3 a moment before
    // the display changes; hence a second wait.
    EXPECT_TRUE(WaitFor([&] { return !Display().subtitleVisible; }));
    EXPECT_EQ(sink.staged.load(), 1);

    // A second "tables complete" keeps the one thread.
    Post(kEventTablesComplete);
    graph_->HandleGraphEvents();
    // Three more polls give a second thread, had one been started, time to show up among the
    // recorded threads.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(TheWorld().lock);
        return TheWorld().subtitlePolls >= 6;
    }));
    {
        // The inner scope releases the lock before the channel is changed below, which has to end
        // the poll thread.
        std::lock_guard<std::mutex> guard(TheWorld().lock);
        EXPECT_EQ(TheWorld().pollThreads.size(), 1u);
    }

    // The next channel ends it and hides the overlay.
    state_.WithDisplay([](DisplayState& d) { d.subtitleVisible = true; });
    ASSERT_EQ(Open(), S_OK);
    EXPECT_FALSE(graph_->SubtitlePollRunning());
    EXPECT_FALSE(Display().subtitleVisible);
    int polls = 0;
    {
        std::lock_guard<std::mutex> guard(TheWorld().lock);
        polls = TheWorld().subtitlePolls;
    }
    // A quiet quarter of a second with an unchanged count shows that the thread has really ended
    // and not just been flagged as stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::lock_guard<std::mutex> guard(TheWorld().lock);
    EXPECT_EQ(TheWorld().subtitlePolls, polls);
    // The sink lives on this test's stack, while state_ lasts until the fixture is destroyed, so
    // the pointer is withdrawn first.
    state_.SetSubtitleSink(nullptr);
}

TEST_F(PlaybackGraphTest, NextChannelTearsDownInOrder) {
    ASSERT_EQ(Open(), S_OK);
    // Type 0x11 brings the AAC decoder into the graph, a third filter that the teardown has to
    // find and remove.
    Program({VideoStream(100), AudioStream(200, "eng", 0x11)});
    TablesComplete();
    const std::uint32_t firstCookie = graph_->RotCookie();
    // Both flags are set by hand so that their being false afterwards is the work of the teardown.
    state_.WithDisplay([](DisplayState& d) {
        d.presenterActive = true;
        d.subtitleVisible = true;
    });
    const int from = LogSize();
    ASSERT_EQ(Open(), S_OK);
    ExpectInOrder({"graph.GetState 0", "graph.Stop", kRemoveRenderer, kRemoveSource,
                   "graph.RemoveFilter Monogram", "create.source", kAddSource, "create.renderer",
                   kAddRenderer, "source.Run 0"},
                  from);
    // The graph object is kept from one channel to the next; only its filters are replaced.
    EXPECT_EQ(TheWorld().Find("create.graph", from), -1);
    EXPECT_EQ(TheWorld().filtersInGraph,
              (std::vector<std::string>{kSourceFilterName, kRendererFilterName}));
    EXPECT_FALSE(Display().presenterActive);
    EXPECT_FALSE(Display().subtitleVisible);
    // The old registration is gone, the new one stands alone.
    EXPECT_NE(graph_->RotCookie(), firstCookie);
    const std::string name =
        FilterGraphItemName(graph_->Graph(), static_cast<std::uint32_t>(getpid()));
    int registrations = 0;
    // The name depends on the graph pointer and the process id, so both channels register under
    // the same one. A lookup would succeed even with a stale entry present, and therefore the
    // entries are counted.
    for (const std::string& registered : RunningObjectTable::Instance().Names()) {
        registrations += registered == name ? 1 : 0;
    }
    EXPECT_EQ(registrations, 1);
}

TEST_F(PlaybackGraphTest, ATeardownEndsWhenAFilterStaysInTheGraph) {
    ASSERT_EQ(Open(), S_OK);
    Program({VideoStream(100), AudioStream(200, "eng", 0x11)});
    TablesComplete();
    // The teardown keeps removing filters until none are left, and must give up on one that
    // refuses instead of trying it forever. The decoder then stays first in the list, with the new
    // source and renderer behind it.
    TheWorld().results["graph.RemoveFilter Monogram"] = E_FAIL;
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(TheWorld().filtersInGraph,
              (std::vector<std::string>{"Monogram", kSourceFilterName, kRendererFilterName}));
    // Lifts the scripted failure so that the Shutdown in TearDown can remove the decoder.
    TheWorld().results.clear();
}

TEST_F(PlaybackGraphTest, Shutdown) {
    ASSERT_EQ(Open(), S_OK);
    StandardProgram();
    TablesComplete();
    // Built before Shutdown, because Graph() is null afterwards and the name could no longer be
    // formed.
    const std::string name =
        FilterGraphItemName(graph_->Graph(), static_cast<std::uint32_t>(getpid()));
    const int from = LogSize();
    graph_->Shutdown();
    // The graph is stopped and waited for, and the notify window is withdrawn, before the filters
    // are taken out.
    ExpectInOrder({"graph.GetState 0", "graph.Stop", "graph.WaitForCompletion 5000",
                   "graph.SetNotifyWindow 0 0 null", kRemoveRenderer, kRemoveSource},
                  from);
    EXPECT_FALSE(graph_->GraphCreated());
    EXPECT_EQ(graph_->Graph(), nullptr);
    EXPECT_EQ(graph_->Source(), nullptr);
    ComPtr<IUnknown> registered;
    EXPECT_EQ(RunningObjectTable::Instance().GetObject(name, registered.Put()), MK_E_UNAVAILABLE);
    // Everything the graph made is gone.
    EXPECT_TRUE(TheWorld().tags.empty());
    // Once more, and events after it, change nothing.
    graph_->Shutdown();
    graph_->HandleGraphEvents();
    EXPECT_EQ(graph_->TogglePause(), E_FAIL);
}

// Unlike a plain channel change, which reuses the graph, opening after Shutdown has to create the
// graph again before the source.
TEST_F(PlaybackGraphTest, AChannelAfterShutdownMakesANewGraph) {
    ASSERT_EQ(Open(), S_OK);
    graph_->Shutdown();
    const int from = LogSize();
    ASSERT_EQ(Open(), S_OK);
    ExpectInOrder({"create.graph", "create.source"}, from);
}

}  // namespace
}  // namespace velvica::player::graph
