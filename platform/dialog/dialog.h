#pragma once
// Dialog: a live dialog built from a DialogTemplate: the dialog window and its controls as
// children, each control found by its identifier. Messages sent to the dialog, and the
// WM_COMMAND and WM_NOTIFY notifications its controls send, go to its dialog procedure
// first; what the procedure answers 0 to gets the default window handling (the dialog's
// text is its caption).
//
// A dialog starts hidden, at (0, 0) of its parent with the template's size in pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dialog/dialog_template.h"
#include "platform/dialog/window.h"

namespace velvica {

class Dialog final : public Window {
public:
    using Procedure = std::function<std::intptr_t(HWND dialog, std::uint32_t message,
                                                  std::uintptr_t wParam, std::intptr_t lParam)>;

    // Builds the dialog and its controls as a child of `parent` (may be null), then sends
    // WM_INITDIALOG to the procedure (wParam: the first control, lParam: `initParam`). Null
    // when the template names a control class this model does not have.
    static std::unique_ptr<Dialog> Create(const DialogTemplate& resource, HWND parent,
                                          Procedure procedure, std::intptr_t initParam = 0);
    ~Dialog() override;

    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override;

    const DialogTemplate& Template() const { return *template_; }

private:
    Dialog(const DialogTemplate& resource, HWND parent, Procedure procedure);

    const DialogTemplate* template_;
    Procedure procedure_;
    std::vector<std::unique_ptr<Window>> controls_;
};

// The size of a dialog built from `resource`, in pixels.
struct DialogPixels {
    int cx = 0;
    int cy = 0;
};
DialogPixels DialogSize(const DialogTemplate& resource);

}  // namespace velvica
