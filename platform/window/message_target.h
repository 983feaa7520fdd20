#pragma once
// MessageTarget: a window, or anything standing in for one, that accepts posted messages
// from other threads and modules. Components are handed a pointer to one where they notify
// the program (for example the recorder's end-of-recording message); the program decides how
// a posted message reaches its main loop.
//
// Like a component interface it is an abstract class without a virtual destructor: the
// component never owns the target, and the program keeps it alive for as long as a
// component may post to it.

#include <cstdint>

namespace velvica {

// Message numbers keep the values of the original windowing system: WM_USER and above are
// private to a window class, WM_APP and above private to the application.
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

class MessageTarget {
public:
    // Queues `message` with its two parameters and returns at once; false when the target
    // cannot take it (closed, out of memory). May be called from any thread.
    virtual bool PostMessage(std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) = 0;

protected:
    MessageTarget() = default;
    MessageTarget(const MessageTarget&) = default;
    MessageTarget& operator=(const MessageTarget&) = default;
    ~MessageTarget() = default;
};

}  // namespace velvica
