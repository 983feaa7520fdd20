/*
 * Drives a window from outside through its own connection to the X server: finds it by title,
 * sends it input and reads its pixels. The window belongs to another program and may vanish
 * between any two requests, so most requests on it are enclosed in a helper that turns X errors
 * into a result. That helper relies on an error handler and a variable shared by the whole
 * process, so calls made from several threads at once could mix up their errors. Input requests
 * end with a round trip, so the server has handled them before the method returns.
 */
#include "tests/player_e2e/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <bit>
#include <stdexcept>
#include <thread>

namespace velvica::testing {
namespace {

// Xlib calls the error handler without any user data, so the code has to be passed on through a
// global.
std::atomic<int> lastError{0};

// Takes the place of Xlib's default handler, which would end the process on the first error, such
// as a window that has just closed.
int RecordError(Display*, XErrorEvent* event) {
    lastError.store(event->error_code);
    return 0;
}

// Makes a request that may fail with an X error and says whether it did.
template <typename Request>
bool WithoutErrors(Display* display, Request request) {
    // Requests are buffered and their errors arrive later. This round trip brings in errors of
    // earlier requests before the code is cleared, so they aren't blamed on this one.
    XSync(display, False);
    lastError.store(0);
    request();
    // Waits until the server has handled the request, so that its error, if any, has been
    // recorded.
    XSync(display, False);
    return lastError.load() == 0;
}

std::string TextProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts units of 32 bits, so at most 4096 bytes are read. A missing property or
    // one of another type leaves the text empty.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        // Format 8 means single bytes; in other formats the count would be of larger items, not of
        // characters.
        if (format == 8)
            text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// The channel value of a pixel under a colour mask, scaled to 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // Without this, a zero mask would lead to a shift by the full width of the type and a division
    // by zero.
    if (mask == 0)
        return 0;
    // For the mask 0xF800 the shift is 11 and the maximum 31, so a stored 16 becomes 16 * 255 / 31
    // = 131. With an 8-bit mask the value stays as it is.
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

XClient::XClient(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("cannot connect to the X server " + display);
    // The handler holds for every Xlib connection in the process and stays in place after this
    // object is gone.
    XSetErrorHandler(RecordError);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
        // The destructor doesn't run when the constructor throws, so the connection is closed
        // here.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server " + display + " has no XTEST extension");
    }
}

XClient::~XClient() {
    XCloseDisplay(display_);
}

// Looks only at direct children of the root window, so a window that a window manager has put into
// a frame is not found. The title must match exactly, and the first viewable match wins.
std::optional<XWindowId> XClient::FindWindow(std::string_view title) {
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<XWindowId> found;
    const bool listed = WithoutErrors(display_, [&] {
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    });
    if (!listed || children == nullptr)
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        // A window may have closed since the list was made; it is passed over like one that isn't
        // shown.
        if (!WithoutErrors(display_,
                           [&] { XGetWindowAttributes(display_, children[i], &attributes); }) ||
            attributes.map_state != IsViewable) {
            continue;
        }
        std::string name = TextProperty(display_, children[i], netName, utf8);
        // Falls back to the older title property for windows that don't set the UTF-8 one.
        if (name.empty())
            name = TextProperty(display_, children[i], XA_WM_NAME, XA_STRING);
        if (name == title)
            found = children[i];
    }
    XFree(children);
    return found;
}

std::optional<XWindowId> XClient::WaitForWindow(std::string_view title,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::optional<XWindowId> window = FindWindow(title))
            return window;
        // Checked after the search, so even a timeout of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Keeps the known window as long as it is viewable. Otherwise it searches by title again, which
// finds the new window if the program has replaced its old one, under a different id.
std::optional<XWindowId> XClient::Refresh(XWindowId window, std::string_view title,
                                          std::chrono::milliseconds timeout) {
    XWindowAttributes attributes{};
    if (WithoutErrors(display_, [&] { XGetWindowAttributes(display_, window, &attributes); }) &&
        attributes.map_state == IsViewable) {
        return window;
    }
    return WaitForWindow(title, timeout);
}

// The coordinates are relative to the screen, not to a window.
void XClient::MovePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void XClient::Focus(XWindowId window) {
    // The server refuses the focus for a window that isn't viewable. That error is absorbed and
    // not reported to the caller.
    WithoutErrors(display_, [&] { XSetInputFocus(display_, window, RevertToParent, CurrentTime); });
}

// The key goes to whichever window has the focus, so Focus belongs before it. Only the key itself
// is pressed, without Shift, so "a" and "A" normally have the same effect. False means that the
// name is unknown or that no key on the server's keyboard produces it.
bool XClient::PressKey(const std::string& keysymName) {
    const KeySym symbol = XStringToKeysym(keysymName.c_str());
    if (symbol == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // Without the release the server would regard the key as held down.
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    return true;
}

std::optional<std::pair<int, int>> XClient::WindowSize(XWindowId window) {
    XWindowAttributes attributes{};
    if (!WithoutErrors(display_, [&] { XGetWindowAttributes(display_, window, &attributes); }))
        return std::nullopt;
    return std::make_pair(attributes.width, attributes.height);
}

// Reports no outcome; WindowSize tells which size the window really has afterwards.
void XClient::Resize(XWindowId window, int width, int height) {
    WithoutErrors(display_, [&] {
        XResizeWindow(display_, window, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    });
}

// Asks the program to close the window, as a window manager's close button does, so the program
// can shut down in its own way. It doesn't wait for that to happen.
void XClient::RequestClose(XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    // Format 32 selects the data.l fields that are filled in below.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    WithoutErrors(display_, [&] { XSendEvent(display_, window, False, NoEventMask, &event); });
}

std::optional<Screenshot> XClient::Capture(XWindowId window) {
    XWindowAttributes attributes{};
    // XGetImage fails on a window that isn't viewable, so this is settled first; the size for the
    // request comes from the same answer.
    if (!WithoutErrors(display_, [&] { XGetWindowAttributes(display_, window, &attributes); }) ||
        attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    XImage* image = nullptr;
    // The window can still shrink or close after its size was read, and the request then fails
    // because the area reaches outside it.
    if (!WithoutErrors(display_,
                       [&] {
                           image = XGetImage(
                               display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
                       }) ||
        image == nullptr) {
        // An image can exist even though an error was recorded, and it has to be freed in that
        // case too.
        if (image != nullptr)
            XDestroyImage(image);
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = image->width;
    shot.height = image->height;
    // Three bytes per pixel in the order red, green, blue, row by row from the top and without
    // padding between rows.
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) *
                    3);
    std::uint8_t* out = shot.rgb.data();
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // XGetPixel deals with the image's byte order and row padding, and the masks tell
            // where each colour lies, so other pixel layouts than 24-bit work as well.
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = Channel(pixel, image->red_mask);
            *out++ = Channel(pixel, image->green_mask);
            *out++ = Channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

}  // namespace velvica::testing
