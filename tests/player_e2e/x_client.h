#pragma once
// XClient: drives a program's window on an X server the way a user would, through Xlib: finds
// the window by its title, types keys through the XTEST extension (real key events from the
// server, as from a keyboard), resizes the window, asks it to close as a window manager does
// (WM_DELETE_WINDOW), and reads its pixels (XGetImage).
//
// X errors (a window that went away) are recorded instead of ending the process.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace velvica::testing {

using XWindowId = unsigned long;

// A window's pixels, 8-bit red, green and blue per pixel, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* At(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x)) *
                                3;
    }
};

class XClient {
public:
    // Connects to `display` (e.g. ":3"); throws std::runtime_error when it cannot, or when the
    // server has no XTEST extension.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // A mapped top-level window whose title (_NET_WM_NAME or WM_NAME) is `title`.
    std::optional<XWindowId> FindWindow(std::string_view title);
    std::optional<XWindowId> WaitForWindow(std::string_view title,
                                           std::chrono::milliseconds timeout);
    // `window` while it exists, otherwise the window with `title` found anew (up to `timeout`):
    // SDL replaces a program's first window by a new one when its renderer needs OpenGL.
    std::optional<XWindowId> Refresh(XWindowId window, std::string_view title,
                                     std::chrono::milliseconds timeout);

    // Moves the pointer to a point of the screen (root coordinates).
    void MovePointer(int x, int y);
    // Gives `window` the keyboard focus.
    void Focus(XWindowId window);
    // Presses and releases the key of a key symbol name ("Return", "Escape", "F1", "Down",
    // "1", "g", ...); false when the name or its key is unknown.
    bool PressKey(const std::string& keysymName);

    // The window's size, or nothing when it is gone.
    std::optional<std::pair<int, int>> WindowSize(XWindowId window);
    void Resize(XWindowId window, int width, int height);
    // Sends the WM_DELETE_WINDOW request a window manager sends when the user closes a window.
    void RequestClose(XWindowId window);
    // The window's pixels, or nothing when it is gone or not viewable.
    std::optional<Screenshot> Capture(XWindowId window);

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace velvica::testing
