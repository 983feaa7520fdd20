#pragma once
// Window message numbers, virtual-key codes and mouse key-state bits. They keep the values of
// the original windowing system, so that the key and mouse tables read as they always have;
// the SDL event translation produces them and the window procedure consumes them.

#include <cstdint>

#include "platform/window/message_target.h"

namespace velvica::player {

inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
// The graph's notification (posted by the graph's event queue) and the recorder's
// end-of-recording notification.
inline constexpr std::uint32_t WM_GRAPHNOTIFY = WM_APP + 1;
inline constexpr std::uint32_t WM_RECORDING_ENDED = WM_USER;

// WM_POWERBROADCAST events.
inline constexpr std::uintptr_t PBT_APMSUSPEND = 0x0004;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC = 0x0012;
inline constexpr std::intptr_t kPowerBroadcastHandled = 1;  // TRUE

// Key-state word of mouse messages (low 16 bits of wparam).
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;

// Virtual-key codes of the key table.
inline constexpr std::uint32_t VK_RETURN = 13;
inline constexpr std::uint32_t VK_ESCAPE = 27;
inline constexpr std::uint32_t VK_SPACE = 32;
inline constexpr std::uint32_t VK_PRIOR = 33;
inline constexpr std::uint32_t VK_NEXT = 34;
inline constexpr std::uint32_t VK_END = 35;
inline constexpr std::uint32_t VK_HOME = 36;
inline constexpr std::uint32_t VK_LEFT = 37;
inline constexpr std::uint32_t VK_UP = 38;
inline constexpr std::uint32_t VK_RIGHT = 39;
inline constexpr std::uint32_t VK_DOWN = 40;
inline constexpr std::uint32_t VK_INSERT = 45;
inline constexpr std::uint32_t VK_DELETE = 46;
inline constexpr std::uint32_t VK_0 = 48;        // '0' to '9' are 48 to 57
inline constexpr std::uint32_t VK_A = 65;        // 'A' to 'Z' are 65 to 90
inline constexpr std::uint32_t VK_NUMPAD0 = 96;  // keypad 0 to 9 are 96 to 105
inline constexpr std::uint32_t VK_ADD = 107;
inline constexpr std::uint32_t VK_SUBTRACT = 109;
inline constexpr std::uint32_t VK_F1 = 112;  // F1 to F12 are 112 to 123
inline constexpr std::uint32_t VK_F7 = 118;
inline constexpr std::uint32_t VK_F8 = 119;

// Packing of coordinates and words into message parameters.
inline constexpr std::intptr_t MakeLParam(std::int32_t low, std::int32_t high) {
    return static_cast<std::intptr_t>(
        static_cast<std::int32_t>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                                  static_cast<std::uint32_t>(low & 0xFFFF)));
}
// Signed coordinates of a mouse message's lparam.
inline constexpr std::int32_t XFromLParam(std::intptr_t lparam) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(lparam) & 0xFFFF);
}
inline constexpr std::int32_t YFromLParam(std::intptr_t lparam) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(lparam) >> 16) & 0xFFFF);
}
// The wheel's wparam: the signed delta (120 per notch) in the high word, the key state low.
inline constexpr std::uintptr_t MakeWheelWParam(std::int32_t delta, std::uint32_t keyState) {
    return static_cast<std::uintptr_t>((static_cast<std::uint32_t>(delta & 0xFFFF) << 16) |
                                       (keyState & 0xFFFF));
}

// Timer identifiers on the main window.
enum TimerId : std::uint32_t {
    kTimerLabels = 1,          // aspect and zoom labels, 2500 ms
    kTimerClock = 2,           // clock, 1000 ms
    kTimerDigits = 4,          // end of digit entry, 1000 ms
    kTimerInfo = 5,            // information bar
    kTimerVolume = 6,          // volume bar, 5500 ms
    kTimerChannelList = 7,     // channel list, 10000 ms
    kTimerSelection = 8,       // selection flash, 300 ms
    kTimerTune = 9,            // deferred tuning, 300 ms
    kTimerCursor = 10,         // cursor in full screen, 5000 ms
    kTimerStopCheck = 11,      // recording stop time, 5000 ms
    kTimerReleaseMemory = 12,  // freed memory back to the system, 5000 ms after a tune
};

}  // namespace velvica::player
