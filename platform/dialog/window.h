#pragma once
// Window: one window of a dialog, the dialog itself or one of its controls, without a
// screen. A window has an identifier, a class name, style bits, a rectangle in pixels
// relative to its parent, a text, and children. What it does with a message is its window
// procedure (WindowProc), which the control classes override; a HWND is a pointer to it.
//
// A window registers itself with its parent while it lives; a parent that goes first leaves
// its children without one. Windows are used from one thread at a time.
//
// The base procedure keeps the text (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH) and answers 0
// to everything else. A disabled window (WS_DISABLED) takes no input.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog/dialog_messages.h"
#include "platform/dialog/dialog_template.h"
#include "platform/media/format_blocks.h"

namespace velvica {

class Window {
public:
    Window(Window* parent, int id, std::string_view className, std::uint32_t style, RECT rect,
           std::string_view text);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

    int Id() const { return id_; }
    const std::string& ClassName() const { return className_; }
    std::uint32_t Style() const { return style_; }
    Window* Parent() const { return parent_; }
    // In creation order.
    const std::vector<Window*>& Children() const { return children_; }
    // The first child with this identifier, or null.
    Window* Child(int id) const;

    // What WM_GETTEXT answers.
    virtual std::string Text() const { return text_; }
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    bool IsVisible() const;
    void SetVisible(bool visible);
    const RECT& Rect() const { return rect_; }
    void SetRect(const RECT& rect) { rect_ = rect; }

protected:
    // Stores the text (WM_SETTEXT); false refuses it.
    virtual bool SetText(std::string_view text);
    // Sends WM_COMMAND with this window's identifier and `code` to the parent.
    std::intptr_t NotifyParent(std::uint16_t code);
    void SetStyle(std::uint32_t style) { style_ = style; }

private:
    void Detach(Window* child);

    Window* parent_ = nullptr;
    int id_ = 0;
    std::string className_;
    std::uint32_t style_ = 0;
    RECT rect_;
    std::string text_;
    std::vector<Window*> children_;
};

// Class names compare without regard to case.
bool SameClassName(std::string_view a, std::string_view b);
bool IsWindowClass(const Window& window, std::string_view className);

}  // namespace velvica
