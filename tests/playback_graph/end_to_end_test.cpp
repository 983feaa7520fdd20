// The graph object with the real parts: the graph engine, the capture graph builder, the
// decoders, both renderers and the source filter, which reads a fixture file instead of the
// network. A channel is opened, the tables arrive as an event through the window, the streams
// are chosen and rendered, and pictures reach an offscreen display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "filter/shell/push_source_udp.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "player/display/display.h"
#include "player/graph/graph_classes.h"
#include "player/graph/playback_graph.h"

namespace velvica::player::graph {
namespace {

std::string FixturePath(const std::string& name) {
    const char* source = std::getenv("VELVICA_SOURCE_DIR");
    return (source != nullptr ? std::string(source) : std::string("../..")) + "/tests/fixtures/" +
           name;
}

// The source filter, reading `path` whatever address it is given.
class FileSourceFactory final : public ComObject<IClassFactory> {
public:
    explicit FileSourceFactory(std::string path) : path_(std::move(path)) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        ComPtr<IUdpMulticast> control;
        HRESULT hr = CreateComObject<CPushSourceUdp>(IID_IUdpMulticast, control.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        hr = control->SetSourceFile(path_.c_str());
        if (FAILED(hr)) {
            return hr;
        }
        return control->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    std::string path_;
};

// A main window: counts the graph's notifications (posted from the graph's threads).
class CountingWindow final : public MessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        if (message == kGraphNotifyMessage) {
            ++notifications;
        }
        return true;
    }
    std::atomic<int> notifications{0};
};

TEST(PlaybackGraphEndToEnd, AChannelFromAFilePlaysIntoTheDisplay) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    GraphClasses classes;
    ASSERT_TRUE(classes.Registered());
    std::uint32_t sourceCookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(
            CLSID_Kestrane,
            ComPtr<IClassFactory>(new FileSourceFactory(FixturePath("mpeg2_sd_4x3.ts"))).Get(),
            &sourceCookie),
        S_OK);

    PlayerState state;
    config::PlayerSettings settings;
    settings.audlang = "deu";
    settings.dvbcustommixer = false;
    display::DisplayOptions options;
    options.overscan = false;
    display::Display display(state, options);
    ASSERT_TRUE(display.InitOffscreenDisplay(720, 576));
    std::atomic<int> frames{0};
    display.SetFrameReadyCallback([&frames] { ++frames; });

    CountingWindow window;
    {
        CPlaybackGraph graph(state, settings);
        graph.SetDisplay(&display, false);
        graph.channels.resize(1);
        state.navigation.currentChannel = 0;
        graph.SetVolume(50);
        ASSERT_EQ(graph.OpenChannel(&window, "239.255.0.1", 5000), S_OK);

        // The main loop: each notification drains the queue.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int handled = 0;
        while (std::chrono::steady_clock::now() < end && frames.load() < 5) {
            if (window.notifications.load() > handled) {
                handled = window.notifications.load();
                graph.HandleGraphEvents();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GT(window.notifications.load(), 0);
        EXPECT_GE(frames.load(), 5);

        const DisplayState shown = state.WithDisplay([](DisplayState& d) { return d; });
        const std::array<std::string, kStreamTextCount> expected = {
            "MPEG-1",   "2Ch ", "48000Hz ", "deu ", "2/2", "MPEG-2 ",
            "720x576 ", "4:3 ", "25fps",    "",     "",    ""};
        EXPECT_EQ(shown.streamTexts, expected);
        EXPECT_TRUE(shown.videoPresenting);
        EXPECT_EQ(shown.videoPixelWidth, 720);
        EXPECT_EQ(shown.videoPixelHeight, 576);
        EXPECT_EQ(graph.channels[0].streamInfo.videoPid, 0x100);
        EXPECT_EQ(graph.channels[0].streamInfo.audioCount, 2);
        EXPECT_EQ(graph.channels[0].streamInfo.audioIndex, 1);

        // The display composes what was presented: the bars' grey at the left.
        state.WithDisplay([](DisplayState& d) { d.screen = kScreenTelevision; });
        display.RenderFrame();
        ASSERT_NE(display.Resources(), nullptr);
        EXPECT_TRUE(display.Resources()->video.Exists());

        EXPECT_TRUE(SUCCEEDED(graph.TogglePause()));
        graph.Shutdown();
        EXPECT_FALSE(graph.GraphCreated());
    }
    display.ReleaseDisplay();
    CoRevokeClassObject(sourceCookie);
}

}  // namespace
}  // namespace velvica::player::graph
