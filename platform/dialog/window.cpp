/*
 * Keeps a tree of windows with their style bits and texts, and answers the text messages from it.
 * Construction and destruction maintain the links between parent and children, which are raw
 * pointers without ownership. Text messages go through the virtual Text and SetText, so a control
 * changes what they do by overriding those, while notifications travel the other way, straight
 * into the parent's WindowProc.
 */
#include "platform/dialog/window.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

namespace velvica {

Window::Window(Window* parent, int id, std::string_view className, std::uint32_t style, RECT rect,
               std::string_view text)
    : parent_(parent), id_(id), className_(className), style_(style), rect_(rect), text_(text) {
    if (parent_ != nullptr)
        parent_->children_.push_back(this);
}

Window::~Window() {
    // Children are not deleted here. Clearing parent_ keeps their own destructors from calling
    // Detach on a parent that is gone.
    for (Window* child : children_)
        child->parent_ = nullptr;
    if (parent_ != nullptr)
        parent_->Detach(this);
}

void Window::Detach(Window* child) {
    std::erase(children_, child);
}

Window* Window::Child(int id) const {
    const auto found =
        std::find_if(children_.begin(), children_.end(), [id](Window* w) { return w->id_ == id; });
    return found != children_.end() ? *found : nullptr;
}

bool Window::IsEnabled() const {
    return (style_ & WS_DISABLED) == 0;
}

void Window::SetEnabled(bool enabled) {
    style_ = enabled ? style_ & ~WS_DISABLED : style_ | WS_DISABLED;
}

bool Window::IsVisible() const {
    return (style_ & WS_VISIBLE) != 0;
}

void Window::SetVisible(bool visible) {
    style_ = visible ? style_ | WS_VISIBLE : style_ & ~WS_VISIBLE;
}

bool Window::SetText(std::string_view text) {
    text_ = text;
    return true;
}

std::intptr_t Window::NotifyParent(std::uint16_t code) {
    if (parent_ == nullptr)
        return 0;
    // Only the low 16 bits of the identifier travel: IDC_STATIC (-1) arrives as 65535. The
    // parent's handler has finished when this returns.
    return parent_->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id_), code),
                               reinterpret_cast<std::intptr_t>(this));
}

std::intptr_t Window::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    switch (message) {
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            return SetText(text != nullptr ? std::string_view(text) : std::string_view()) ? 1 : 0;
        }
        case WM_GETTEXT: {
            // wParam is the buffer size including the terminating zero; the answer is the
            // number of characters copied.
            char* buffer = reinterpret_cast<char*>(lParam);
            if (buffer == nullptr || wParam == 0)
                return 0;
            const std::string text = Text();
            // One byte is kept for the terminating zero: size 4 with "hello" copies "hel" and
            // answers 3. The zero-size check above keeps wParam - 1 from wrapping around.
            const std::size_t count = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(buffer, text.data(), count);
            buffer[count] = '\0';
            return static_cast<std::intptr_t>(count);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<std::intptr_t>(Text().size());
        default:
            return 0;
    }
}

bool SameClassName(std::string_view a, std::string_view b) {
    // Without the size test, "EDIT" would match the start of "EDITOR".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsWindowClass(const Window& window, std::string_view className) {
    return SameClassName(window.ClassName(), className);
}

}  // namespace velvica
