#pragma once
// EventTranslator: SDL events as the window messages of the key and mouse tables. Keys become
// WM_KEYDOWN with the virtual-key code, mouse buttons and motion carry the key-state word
// (buttons held, Shift, Ctrl) and client coordinates, a second click within the double-click
// time becomes WM_LBUTTONDBLCLK, the wheel gives WM_MOUSEWHEEL with 120 per notch and the
// pointer in screen coordinates, a size change WM_SIZE, and closing the window (or a quit
// request such as SIGINT) WM_DESTROY, once. Messages posted to the window arrive as SDL user
// events of the window's message type and come out as they were posted.

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "player/shell/shell_ports.h"

namespace velvica::player {

struct WindowMessage {
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    bool operator==(const WindowMessage&) const = default;
};

// What a translation needs from the moment it is made.
struct TranslationContext {
    Point clientOrigin;           // screen position of the client area's top-left corner
    std::uint16_t modifiers = 0;  // SDL_Keymod of the keyboard
};

// Wheel travel of one notch.
inline constexpr std::int32_t kWheelDelta = 120;

// The virtual-key code of a key of the key table (letters, digits, keypad digits, plus and
// minus, F1 to F12, arrows, Home, End, Page Up, Page Down, Insert, Delete, Enter, keypad Enter,
// Esc, Space); 0 for any other key. Letters follow the keyboard layout and fall back to the
// key's position for layouts without Latin letters; the digit row always gives its digits.
std::uint32_t VirtualKeyOf(const SDL_Keysym& key);

class EventTranslator {
public:
    // `messageEventType`: the SDL event type that carries posted messages.
    explicit EventTranslator(std::uint32_t messageEventType) : messageEvent_(messageEventType) {}

    // The message for `event`, or nothing for events without one.
    std::optional<WindowMessage> Translate(const SDL_Event& event,
                                           const TranslationContext& context);

private:
    std::uint32_t KeyState(const TranslationContext& context) const;
    std::optional<WindowMessage> Destroy();

    std::uint32_t messageEvent_;
    std::uint32_t buttons_ = 0;  // MK_ bits of the mouse buttons held
    bool destroyed_ = false;
};

}  // namespace velvica::player
