#pragma once
// GraphPlaybackControl: the shell's PlaybackControl over the player's one CPlaybackGraph. The
// graph posts its notifications to the main window.

#include "platform/window/message_target.h"
#include "player/graph/playback_graph.h"
#include "player/shell/shell_ports.h"

namespace velvica::player {

class GraphPlaybackControl final : public PlaybackControl {
public:
    // Both outlive the control.
    GraphPlaybackControl(graph::CPlaybackGraph& graph, MessageTarget& window)
        : graph_(graph), window_(window) {}

    HRESULT OpenChannel(const std::string& address, std::uint16_t port) override;
    void HandleGraphEvents() override;
    HRESULT TogglePause() override;
    void SetVolume(int volume) override;
    void MoveSubtitles(bool up) override;
    void ResizeSubtitles(bool smaller) override;
    void SetSubtitleAspect(float aspect) override;
    bool IsRunning() override;
    bool SetSubtitlePid(std::uint16_t pid) override;
    std::vector<config::ChannelRecord>& Channels() override;
    Mutex& SwitchMutex() override;
    void Shutdown() override;
    void ReleaseFreedMemory() override;

private:
    graph::CPlaybackGraph& graph_;
    MessageTarget& window_;
};

}  // namespace velvica::player
