#pragma once
// ShellContext: what every part of the shell's logic works on: the player state, the settings
// with their lock, the three ports, and the clock. PlayerShell owns one and hands it by
// reference to its parts.

#include <cstdint>
#include <ctime>
#include <functional>

#include "platform/sync/critical_section.h"
#include "player/config/player_settings.h"
#include "player/shell/player_state.h"
#include "player/shell/shell_ports.h"

namespace velvica::player {

struct ShellContext {
    PlayerState& state;
    const config::PlayerSettings& settings;
    // Taken alone, for single reads of the settings.
    CriticalSection& settingsLock;
    ShellWindow& window;
    PlaybackControl& playback;
    ShellDisplay& display;
    // Seconds since 1970.
    std::function<std::int64_t()> now = [] {
        return static_cast<std::int64_t>(std::time(nullptr));
    };

    // Runs `fn(const PlayerSettings&)` under the settings lock.
    template <typename Fn>
    decltype(auto) WithSettings(Fn&& fn) {
        AutoLock lock(settingsLock);
        return std::forward<Fn>(fn)(settings);
    }
};

}  // namespace velvica::player
