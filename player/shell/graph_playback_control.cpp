// The shell's playback control over CPlaybackGraph.

#include "player/shell/graph_playback_control.h"

#include <malloc.h>

namespace velvica::player {

HRESULT GraphPlaybackControl::OpenChannel(const std::string& address, std::uint16_t port) {
    return graph_.OpenChannel(&window_, address, port);
}

void GraphPlaybackControl::HandleGraphEvents() {
    graph_.HandleGraphEvents();
}

HRESULT GraphPlaybackControl::TogglePause() {
    return graph_.TogglePause();
}

void GraphPlaybackControl::SetVolume(int volume) {
    graph_.SetVolume(volume);
}

void GraphPlaybackControl::MoveSubtitles(bool up) {
    graph_.MoveSubtitles(up);
}

void GraphPlaybackControl::ResizeSubtitles(bool smaller) {
    graph_.ResizeSubtitles(smaller);
}

void GraphPlaybackControl::SetSubtitleAspect(float aspect) {
    graph_.SetSubtitleAspect(aspect);
}

bool GraphPlaybackControl::IsRunning() {
    graph::IMediaControl* control = graph_.MediaControl();
    if (control == nullptr) {
        return false;
    }
    FILTER_STATE state = State_Stopped;
    return SUCCEEDED(control->GetState(0, &state)) && state == State_Running;
}

bool GraphPlaybackControl::SetSubtitlePid(std::uint16_t pid) {
    IUdpMulticast* control = graph_.Control();
    if (graph_.Source() == nullptr || control == nullptr) {
        return false;
    }
    control->SetSubtitlePid(pid);
    return true;
}

std::vector<config::ChannelRecord>& GraphPlaybackControl::Channels() {
    return graph_.channels;
}

Mutex& GraphPlaybackControl::SwitchMutex() {
    return graph_.SwitchMutex();
}

void GraphPlaybackControl::Shutdown() {
    graph_.Shutdown();
}

void GraphPlaybackControl::ReleaseFreedMemory() {
    // glibc keeps freed pages inside its arenas unless they lie at an arena's top; a paused
    // channel's store is hundreds of megabytes of such blocks. malloc_trim gives back every
    // free page of every arena.
    malloc_trim(0);
}

}  // namespace velvica::player
