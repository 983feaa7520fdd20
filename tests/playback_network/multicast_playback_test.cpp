// A channel tuned from a multicast group on loopback through the real graph: the tables
// arrive as event 800000 through the main window, the streams are chosen and rendered, the
// pictures reach the presenter in time order and the display, the sound plays into the dummy
// driver, pause holds the picture and resumes it, and the volume reaches the audio renderer.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_guids.h"
#include "platform/media/reference_clock.h"
#include "tests/filter/stream_sender.h"
#include "tests/playback_network/network_playback_harness.h"
#include "tests/playback_network/presentation_recorder.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

using namespace std::chrono_literals;
using player::graph::CPlaybackGraph;

constexpr const char* kGroup = "239.62.0.1";
constexpr std::uint16_t kPort = 6401;

// The graph's filter that plays the sound (the one answering IBasicAudio).
ComPtr<IBaseFilter> AudioRenderer(const CPlaybackGraph& graph) {
    for (int i = 0;; ++i) {
        ComPtr<IBaseFilter> filter;
        if (graph.Graph()->EnumFilter(i, filter.Put()) != S_OK || !filter)
            return {};
        ComPtr<player::graph::IBasicAudio> audio;
        if (SUCCEEDED(filter.As(&audio)))
            return filter;
    }
}

REFERENCE_TIME ClockTime(IBaseFilter* filter) {
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME time = 0;
    if (SUCCEEDED(ComPtr<IBaseFilter>(filter).As(&clock)))
        clock->GetTime(&time);
    return time;
}

TEST(MulticastPlayback, AChannelPlaysPausesResumesAndTakesTheVolume) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    StreamSender sender(kGroup, kPort, ChannelStream(), {.bitsPerSecond = kChannelBitsPerSecond});
    ASSERT_TRUE(sender.Ready());
    PlayerParts parts;
    ASSERT_TRUE(parts.Ready());

    CPlaybackGraph graph(parts.state, parts.settings);
    graph.SetDisplay(parts.display.get(), false);
    graph.channels.resize(1);
    parts.state.navigation.currentChannel = 0;
    graph.SetVolume(50);
    ASSERT_EQ(graph.OpenChannel(&parts.window, kGroup, kPort), S_OK);
    ASSERT_NE(graph.Renderer(), nullptr);
    const std::uint64_t sentBefore = sender.BytesSent();
    const ComPtr<PresentationRecorder> recorder = PresentationRecorder::Install(
        graph.Renderer(), player::graph::kAllocatorUserId, graph.Allocator());
    ASSERT_TRUE(recorder);

    // Event 800000 sets the streams up and runs the graph; pictures follow. About three
    // seconds of pictures, so that the sender's loop comes round at least once.
    ASSERT_TRUE(parts.PumpUntil(
        graph,
        [&] {
            return PlayerParts::Running(graph) &&
                   PlayerParts::RendererCounts(graph).presented >= 75;
        },
        30s))
        << "notifications " << parts.window.notifications.load() << ", running "
        << PlayerParts::Running(graph) << ", presented "
        << PlayerParts::RendererCounts(graph).presented;

    const player::DisplayState shown =
        parts.state.WithDisplay([](player::DisplayState& d) { return d; });
    const std::array<std::string, player::kStreamTextCount> expected = {
        "MPEG-1",   "2Ch ", "48000Hz ", "deu ", "2/2", "MPEG-2 ",
        "720x576 ", "4:3 ", "25fps",    "",     "",    ""};
    EXPECT_EQ(shown.streamTexts, expected);
    EXPECT_TRUE(shown.videoPresenting);
    EXPECT_EQ(shown.videoPixelWidth, 720);
    EXPECT_EQ(shown.videoPixelHeight, 576);
    EXPECT_EQ(graph.channels[0].streamInfo.videoPid, 0x100);
    EXPECT_EQ(graph.channels[0].streamInfo.audioCount, 2);
    EXPECT_GE(parts.framesReady.load(), 75);

    // The presenter got the pictures in stream-time order. The sender's loop puts the
    // stream two seconds back each time round; that is within what the source takes as
    // steady time, so the times step back there (at most twice per turn: the decoder may
    // hand out one picture between the two timelines), and nowhere else.
    const std::vector<REFERENCE_TIME> starts = recorder->StartTimes();
    const std::uint64_t sentAfter = sender.BytesSent();
    ASSERT_GE(starts.size(), 75u);
    std::size_t stepsBack = 0;
    for (std::size_t i = 1; i < starts.size(); ++i)
        stepsBack += starts[i] <= starts[i - 1] ? 1 : 0;
    const std::uint64_t turns = (sentAfter - sentBefore) / ChannelStream().size() + 1;
    EXPECT_LE(stepsBack, 2 * turns) << "over " << starts.size() << " pictures";

    // The sound: decoded PCM reaches the audio renderer, which has had sound (no longer
    // intermediate), runs, and is the clock that advances.
    const ComPtr<IBaseFilter> audio = AudioRenderer(graph);
    ASSERT_TRUE(audio);
    FILTER_STATE audioState = State_Stopped;
    EXPECT_EQ(audio->GetState(2000, &audioState), S_OK);
    EXPECT_EQ(audioState, State_Running);
    ComPtr<IPin> audioInput;
    ASSERT_EQ(audio->EnumPin(0, audioInput.Put()), S_OK);
    CMediaType sound;
    ASSERT_EQ(audioInput->ConnectionMediaType(&sound), S_OK);
    EXPECT_EQ(sound.subtype, MEDIASUBTYPE_PCM);
    const REFERENCE_TIME clockBefore = ClockTime(audio.Get());
    std::this_thread::sleep_for(200ms);
    const REFERENCE_TIME clockAfter = ClockTime(audio.Get());
    EXPECT_GT(clockAfter - clockBefore, 150 * kUnitsPerMillisecond);

    // Pause holds the picture: after the still, nothing more is presented or shown.
    ASSERT_TRUE(SUCCEEDED(graph.TogglePause()));
    FILTER_STATE graphState = State_Stopped;
    EXPECT_TRUE(SUCCEEDED(graph.MediaControl()->GetState(2000, &graphState)));
    EXPECT_EQ(graphState, State_Paused);
    std::this_thread::sleep_for(200ms);
    const std::uint64_t pausedAt = PlayerParts::RendererCounts(graph).presented;
    const int framesPausedAt = parts.framesReady.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(PlayerParts::RendererCounts(graph).presented, pausedAt);
    EXPECT_EQ(parts.framesReady.load(), framesPausedAt);

    // Run again: pictures come again.
    ASSERT_TRUE(SUCCEEDED(graph.TogglePause()));
    EXPECT_TRUE(parts.PumpUntil(
        graph, [&] { return PlayerParts::RendererCounts(graph).presented >= pausedAt + 10; }, 10s));
    EXPECT_TRUE(PlayerParts::Running(graph));

    // The volume goes through the graph's IBasicAudio in hundredths of a decibel.
    graph.SetVolume(55);
    ComPtr<player::graph::IBasicAudio> graphAudio;
    ASSERT_TRUE(SUCCEEDED(ComPtr<player::graph::IGraphBuilder>(graph.Graph()).As(&graphAudio)));
    std::int32_t volume = 0;
    EXPECT_EQ(graphAudio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -4500);

    graph.Shutdown();
    EXPECT_FALSE(graph.GraphCreated());
    EXPECT_EQ(graph.Renderer(), nullptr);
}

}  // namespace
}  // namespace velvica::testing
