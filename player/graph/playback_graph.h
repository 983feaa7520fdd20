#pragma once
// CPlaybackGraph: the player's one media graph. It plays one multicast channel at a time:
// OpenChannel discards the previous channel's filters, adds a fresh source filter and a fresh
// video renderer (renderless, with the player's presenter CAllocator), points the source at
// the channel and starts it alone. When the source has parsed the program tables it posts
// event 800000; HandleGraphEvents then runs SetupStreams, which chooses the streams, publishes
// the stream texts, renders the source's pins into decoders and renderers and runs the graph.
// Besides that: pause, volume, the filter's other events, the placement of the renderer's
// subtitle stream, the subtitle poll thread when the player mixes subtitles itself, the
// registration in the running object table, and the teardown at exit.
//
// Everything runs on the main thread, except FitSubtitleRect (called by the presenter on the
// renderer's threads) and the poll thread. Lock order: the graph lock, then the display lock.

#include <cstdint>
#include <string>
#include <vector>

#include "filter/shell/udp_multicast.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/mutex.h"
#include "platform/window/message_target.h"
#include "player/config/channel_record.h"
#include "player/config/player_settings.h"
#include "player/graph/allocator_presenter.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/subtitle_poll.h"
#include "player/graph/vmr_interfaces.h"
#include "player/shell/player_state.h"

namespace velvica::player {
namespace display {
class Display;
}  // namespace display

namespace graph {

// The message the graph posts to the main window for queued events.
inline constexpr std::uint32_t kGraphNotifyMessage = WM_APP + 1;
// The cookie the renderer hands back to the presenter.
inline constexpr std::uintptr_t kAllocatorUserId = 0xACDCACDC;

inline constexpr char kSourceFilterName[] = "UDP MPEG-TS Multicast Receiver";
inline constexpr char kRendererFilterName[] = "Video Mixing Renderer 9 (renderless)";
inline constexpr char kAacDecoderFilterName[] = "Monogram";
inline constexpr char kRendererVideoPinName[] = "VMR Input0";

// Pins EnableOutputs is asked to enable.
inline constexpr std::uint8_t kOutputVideo = 4;
inline constexpr std::uint8_t kOutputAudio = 8;
inline constexpr std::uint8_t kOutputSubtitles = 16;

// The name a graph is registered under in the running object table: the item delimiter "!",
// then "FilterGraph", the graph's address and the process id in hexadecimal.
std::string FilterGraphItemName(const void* graph, std::uint32_t processId);

class CPlaybackGraph {
public:
    // `state` and `settings` outlive the graph. The NIC address starts as the "mip" setting.
    CPlaybackGraph(PlayerState& state, const config::PlayerSettings& settings);
    ~CPlaybackGraph();
    CPlaybackGraph(const CPlaybackGraph&) = delete;
    CPlaybackGraph& operator=(const CPlaybackGraph&) = delete;

    // Start-up: the display the presenter hands pictures to, and whether its textures must
    // have power-of-two sizes.
    void SetDisplay(display::Display* display, bool powerOfTwoTextures);
    // The local interface for the multicast join: dotted IPv4 text, or "ANY".
    void SetNicAddress(std::string address);

    // Tunes the channel at `address` (dotted IPv4 text) and `port`: the graph is created on
    // first use (notifications go to `window` as kGraphNotifyMessage), otherwise the previous
    // channel's filters are torn down; then a source and a renderer are added and the source
    // starts alone. The first failing step's result, the filters added so far staying; the
    // registration in the running object table gives the final result.
    HRESULT OpenChannel(MessageTarget* window, const std::string& address, std::uint16_t port);
    // Drains the graph's event queue (for kGraphNotifyMessage).
    void HandleGraphEvents();
    // Chooses the streams, publishes the stream texts and the subtitle aspect, fills `block`
    // (zeroed by the caller), renders and runs the graph.
    HRESULT SetupStreams(config::StreamInfoBlock& block);
    // SPACE: pauses a running graph, runs it otherwise.
    HRESULT TogglePause();
    // 0 to 100; applied to the graph's audio at once when there is a graph, and again when
    // the next graph runs.
    void SetVolume(int volume);
    int Volume() const { return volume_; }
    // Places the overlay for a subtitle stream of aspect factor `f` ("dvbsubhandling").
    void SetSubtitleAspect(float f);
    // The renderer's subtitle stream: fitted into a picture taller than 576 lines, moved by
    // 1% up or down, made 1% smaller or larger.
    void FitSubtitleRect(unsigned videoHeight);
    void MoveSubtitles(bool up);
    void ResizeSubtitles(bool smaller);
    // Program exit: stops, waits for the renderers, tears down and releases the graph.
    void Shutdown();

    // The channel list; the tuned channel's record gets the streams found on event 800000.
    std::vector<config::ChannelRecord> channels;
    // Created unowned; taken by channel switching around OpenChannel.
    Mutex& SwitchMutex() { return switchMutex_; }

    // What is there, for the shell and for diagnostics.
    bool GraphCreated() const { return graphCreated_; }
    IGraphBuilder* Graph() const { return graph_.Get(); }
    IMediaControl* MediaControl() const { return mediaControl_.Get(); }
    IBaseFilter* Source() const { return source_.Get(); }
    IUdpMulticast* Control() const { return control_.Get(); }
    IBaseFilter* Renderer() const { return renderer_.Get(); }
    IVMRSurfaceAllocator9* Allocator() const { return allocator_.Get(); }
    bool SubtitlePollRunning() const { return poller_.Running(); }
    std::uint32_t RotCookie() const { return rotCookie_; }

private:
    HRESULT CreateGraph(MessageTarget* window);
    HRESULT AddRenderer(MessageTarget* window);
    HRESULT SetAllocatorPresenter(IBaseFilter* renderer, MessageTarget* window);
    HRESULT ConfigureDeinterlacing();
    // The rendering half of SetupStreams.
    void RenderStreams(ICaptureGraphBuilder2& builder, std::uint16_t videoPid,
                       std::uint16_t audioPid, const std::string& audioCodec, bool subtitlesWanted);
    void TearDown();
    HRESULT AddToRot(IUnknown* graph);
    // The mixer, read under its own lock (the presenter's threads use it too).
    ComPtr<IVMRMixerControl9> Mixer();

    PlayerState& state_;
    const config::PlayerSettings& settings_;
    display::Display* display_ = nullptr;
    bool powerOfTwoTextures_ = false;

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaEventEx> events_;
    ComPtr<IBaseFilter> renderer_;
    ComPtr<IVMRMixerControl9> mixer_;  // under mixerLock_
    ComPtr<CAllocator> allocator_;
    ComPtr<IBaseFilter> source_;
    ComPtr<IUdpMulticast> control_;
    const std::uintptr_t userId_ = kAllocatorUserId;
    bool graphCreated_ = false;
    CriticalSection lock_;
    CriticalSection mixerLock_;
    int volume_ = 0;
    SubtitlePoller poller_;
    std::uint32_t rotCookie_ = 0;
    std::string nicAddress_ = "ANY";
    ComPtr<IMediaControl> mediaControl_;
    Mutex switchMutex_{false};
};

}  // namespace graph
}  // namespace velvica::player
