/*
 * Plays a file through the player's graph by registering, under CLSID_Kestrane, a class factory
 * whose source filters already have the file set. Open registers the classes, opens the display,
 * builds the graph on it and then opens the channel; after that the caller keeps calling
 * HandleGraphEvents and ComposeIfReady. Two atomics carry the signals to those calls: a count of
 * graph notifications and a flag for a new picture. The destructor takes down whatever part of
 * this Open reached.
 */
#include "bench/offscreen_playback.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "filter/shell/push_source_udp.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

namespace velvica::bench {
namespace {

// The source filter, reading `path` whatever address it is given.
class FileSourceFactory final : public ComObject<IClassFactory> {
public:
    explicit FileSourceFactory(std::string path) : path_(std::move(path)) {}

    // Makes a new filter per call and sets its file before the caller sees it. The caller's
    // reference comes from the final QueryInterface; control gives up its own on return.
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        ComPtr<IUdpMulticast> control;
        HRESULT hr = CreateComObject<CPushSourceUdp>(IID_IUdpMulticast, control.PutVoid());
        if (FAILED(hr))
            return hr;
        hr = control->SetSourceFile(path_.c_str());
        if (FAILED(hr))
            return hr;
        return control->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    std::string path_;
};

player::display::DisplayOptions OffscreenOptions() {
    player::display::DisplayOptions options;
    options.overscan = false;
    options.textureFolder = VELVICA_TEXTURE_DIR;
    return options;
}

}  // namespace

// Only counts, leaving the work to HandleGraphEvents on the caller's thread. Other messages are
// accepted and dropped.
bool OffscreenPlayback::NotifyWindow::PostMessage(std::uint32_t message, std::uintptr_t,
                                                  std::intptr_t) {
    if (message == player::graph::kGraphNotifyMessage)
        ++notifications;
    return true;
}

OffscreenPlayback::OffscreenPlayback(std::string file, std::int32_t width, std::int32_t height)
    : file_(std::move(file)),
      width_(width),
      height_(height),
      display_(state_, OffscreenOptions()) {}

// Each step checks its own state, so this also works after Open failed halfway. The diagnostics
// pointer came from the graph's renderer, so it is released before the graph is destroyed.
OffscreenPlayback::~OffscreenPlayback() {
    if (graph_) {
        graph_->Shutdown();
        diagnostics_.Reset();
        graph_.reset();
    }
    if (displayOpen_)
        display_.ReleaseDisplay();
    if (sourceCookie_ != 0)
        CoRevokeClassObject(sourceCookie_);
}

std::string OffscreenPlayback::Open() {
    // The audio renderer plays into SDL's dummy driver unless another one is asked for.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (std::FILE* probe = std::fopen(file_.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return "cannot read " + file_;
    }
    if (!classes_.Registered())
        return "the graph's classes could not be registered";
    if (CoRegisterClassObject(CLSID_Kestrane,
                              ComPtr<IClassFactory>(new FileSourceFactory(file_)).Get(),
                              &sourceCookie_) != S_OK) {
        sourceCookie_ = 0;
        return "the source filter's class could not be registered";
    }
    if (!display_.InitOffscreenDisplay(width_, height_))
        return "no offscreen display";
    // Set at once, so that the destructor releases the display even when a later step fails.
    displayOpen_ = true;
    state_.WithDisplay([](player::DisplayState& d) { d.screen = player::kScreenTelevision; });
    // The callback only raises a flag; the drawing happens in ComposeIfReady, on the thread that
    // calls it.
    display_.SetFrameReadyCallback([this] { frameReady_.store(true); });

    graph_.emplace(state_, settings_);
    graph_->SetDisplay(&display_, false);
    graph_->channels.resize(1);
    state_.navigation.currentChannel = 0;
    graph_->SetVolume(50);
    const HRESULT opened = graph_->OpenChannel(&window_, "239.255.0.1", 5000);
    if (FAILED(opened) || graph_->Renderer() == nullptr ||
        FAILED(graph_->Renderer()->QueryInterface(player::graph::IVideoRendererDiagnostics::kIid,
                                                  diagnostics_.PutVoid()))) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "the channel did not open (0x%08x)",
                      static_cast<unsigned>(opened));
        return reason;
    }
    return {};
}

void OffscreenPlayback::HandleGraphEvents() {
    // Several notifications lead to one call: with 3 handled and 5 posted, the graph is called
    // once and handled_ becomes 5. The count is read before the call, so one posted meanwhile is
    // picked up next time.
    const int posted = window_.notifications.load();
    if (posted > handled_) {
        handled_ = posted;
        graph_->HandleGraphEvents();
    }
}

bool OffscreenPlayback::ComposeIfReady() {
    // The flag is cleared before rendering, so a picture announced during RenderFrame raises it
    // again and is composed by the next call.
    if (!frameReady_.exchange(false))
        return false;
    display_.RenderFrame();
    return true;
}

}  // namespace velvica::bench
