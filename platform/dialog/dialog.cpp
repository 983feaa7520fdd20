/*
 * Builds a dialog window and its controls from a template and routes messages to the caller's
 * procedure before the default handling. The dialog owns its controls, while the template is only
 * pointed at and must outlive it.
 */
#include "platform/dialog/dialog.h"

#include <utility>

#include "platform/dialog/dialog_controls.h"

namespace velvica {

DialogPixels DialogSize(const DialogTemplate& resource) {
    return {DialogUnitsToPixelsX(resource.bounds.cx), DialogUnitsToPixelsY(resource.bounds.cy)};
}

Dialog::Dialog(const DialogTemplate& resource, HWND parent, Procedure procedure)
    : Window(parent, 0, "#32770", resource.style & ~WS_VISIBLE,
             RECT{0, 0, DialogSize(resource).cx, DialogSize(resource).cy}, resource.caption),
      template_(&resource),
      procedure_(std::move(procedure)) {}

Dialog::~Dialog() {
    // The controls go first, while the dialog they are registered with still exists.
    controls_.clear();
}

std::unique_ptr<Dialog> Dialog::Create(const DialogTemplate& resource, HWND parent,
                                       Procedure procedure, std::intptr_t initParam) {
    std::unique_ptr<Dialog> dialog(new Dialog(resource, parent, std::move(procedure)));
    for (const ControlTemplate& line : resource.controls) {
        std::unique_ptr<Window> control = CreateControl(dialog.get(), line);
        // Returning here destroys the partly built dialog with the controls made so far; the
        // procedure has received no WM_INITDIALOG.
        if (!control)
            return nullptr;
        dialog->controls_.push_back(std::move(control));
    }
    const std::uintptr_t first = dialog->controls_.empty()
                                     ? 0
                                     : reinterpret_cast<std::uintptr_t>(dialog->controls_[0].get());
    // Sent once all the controls exist, so the procedure can look up each of them. The result is
    // ignored, and the caller does not hold the dialog yet.
    dialog->WindowProc(WM_INITDIALOG, first, initParam);
    return dialog;
}

std::intptr_t Dialog::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    if (procedure_) {
        // A procedure can't answer 0 as a final result, because 0 hands the message on to the
        // default handling.
        const std::intptr_t handled = procedure_(this, message, wParam, lParam);
        if (handled != 0)
            return handled;
    }
    return Window::WindowProc(message, wParam, lParam);
}

}  // namespace velvica
