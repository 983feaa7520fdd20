#pragma once
// InputHandler: the key table (WM_KEYDOWN by virtual-key code) and the mouse table (button,
// move and wheel messages with their key-state word) of the main window.

#include <cstdint>

#include "player/shell/channel_navigation.h"
#include "player/shell/digit_entry.h"
#include "player/shell/input_commands.h"
#include "player/shell/recording_control.h"
#include "player/shell/shell_context.h"

namespace velvica::player {

// The window-wide commands input triggers: the full-screen switch and shutdown.
class WindowCommands {
public:
    virtual void ToggleFullScreen() = 0;
    virtual void ExitPlayer() = 0;

protected:
    ~WindowCommands() = default;
};

class InputHandler {
public:
    InputHandler(ShellContext& context, ChannelNavigation& navigation, DigitEntry& digits,
                 RecordingControl& recording, InputCommands& commands, WindowCommands& window);

    // WM_KEYDOWN with virtual-key code `key`.
    void KeyDown(std::uint32_t key);
    // A mouse message of the mouse table (WM_MOUSEMOVE, button messages, WM_MOUSEWHEEL).
    void Mouse(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

private:
    void MouseMove(std::int32_t x, std::int32_t y);
    void LeftButtonDown(std::uintptr_t keyState, std::int32_t x, std::int32_t y);
    void RightButtonDown(std::uintptr_t keyState);
    void MiddleButtonDown(std::uintptr_t keyState);
    void Wheel(std::uintptr_t wparam, std::intptr_t lparam);
    // Exit from the main menu: shutdown, then the quit message once more.
    void ExitFromMenu();
    bool CustomMixer();

    ShellContext& context_;
    ChannelNavigation& navigation_;
    DigitEntry& digits_;
    RecordingControl& recording_;
    InputCommands& commands_;
    WindowCommands& window_;
};

}  // namespace velvica::player
