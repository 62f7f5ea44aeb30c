// The application's side of the forms: making them at start-up, asking the main form
// about itself, destroying them at shutdown. Everything here goes through the Form type
// of the forms subsystem; until that exists no form is made, a payload's form
// definitions are passed over, and a projector without forms runs until WM_QUIT.
#include "core/app.h"

namespace kelvorn {

void FormDeleter::operator()(Form*) const noexcept {
    // Deletes the form once its type is known here; no form can exist before.
}

LRESULT CALLBACK formWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND ProjectorApp::mainWindow() const noexcept { return nullptr; }

bool ProjectorApp::mainFormExitRequested() const noexcept { return false; }

void ProjectorApp::hideMainForm() {}

bool ProjectorApp::createForms() {
    // For each form definition: a Form with the next index, owned by the main form's
    // window, registered with the dispatcher, given the FlashVars of the global
    // variables, then created; the first becomes the main form.
    finishMainForm();
    return true;
}

void ProjectorApp::finishMainForm() {
    // With a main form: its taskbar button (show-in-taskbar flag) and the tray icon.
}

void ProjectorApp::destroyForms() {
    mainForm_ = nullptr;
    forms_.clear();
}

}  // namespace kelvorn
