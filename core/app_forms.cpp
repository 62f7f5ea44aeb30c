// The application's side of the forms: making them at start-up, asking the main form
// about itself, destroying them at shutdown.
#include "core/app.h"

#include "bridge/dispatcher.h"
#include "forms/form.h"

#include <shobjidl.h>

namespace kelvorn {

void FormDeleter::operator()(Form* form) const noexcept { delete form; }

LRESULT CALLBACK formWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Form::windowProcedure(window, message, wParam, lParam);
}

HWND ProjectorApp::mainWindow() const noexcept { return mainForm_ ? mainForm_->window() : nullptr; }

bool ProjectorApp::mainFormExitRequested() const noexcept { return mainForm_ && mainForm_->exitRequested(); }

void ProjectorApp::hideMainForm() {
    if (mainForm_) mainForm_->dismiss();
}

namespace {

// The global variables as the movie's FlashVars: name=value pairs joined by "&", in key
// order, as the authoring tool stored them.
std::wstring flashVarsText(const ProjectorSettings& settings) {
    std::wstring text;
    for (const auto& [variable, value] : settings.globalVariables()) {
        if (!text.empty()) text += L'&';
        text += variable;
        text += L'=';
        text += value;
    }
    return text;
}

}  // namespace

bool ProjectorApp::createForms() {
    const std::wstring flashVars = flashVarsText(settings_);
    for (const FormDefinition& definition : settings_.forms) {
        const std::int32_t index = takeFormIndex();
        forms_.emplace_back(new Form(index, mainWindow(), instance_, hostWindow_));
        Form* form = forms_.back().get();
        Dispatcher::instance().addForm(index, form);
        if (!flashVars.empty()) form->setFlashVars(flashVars);
        if (index == 0) mainForm_ = form;
        if (!form->create(instance_, definition, tempFolder_)) {
            // Nothing may find the half-made form while it is taken down.
            Dispatcher::instance().removeForm(index);
            if (form == mainForm_) mainForm_ = nullptr;
            forms_.pop_back();
            return false;
        }
    }
    finishMainForm();
    return true;
}

void ProjectorApp::finishMainForm() {
    if (!mainForm_ || settings_.showInTaskbar) return;
    // Without a taskbar button: a window with a frame drops its tab; a window without
    // one becomes a tool window, which has no tab to begin with.
    const FormDefinition& definition = settings_.forms.front();
    HWND window = mainForm_->window();
    if (definition.transparencyMode == 3 || definition.borderStyle == 5) {
        ShowWindow(window, SW_HIDE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
        ShowWindow(window, SW_SHOW);
    } else if (ITaskbarList* taskbar = taskbarList()) {
        taskbar->DeleteTab(window);
    }
    // The tray icon of the settings is added here once the tray unit exists.
}

void ProjectorApp::destroyForms() {
    // Later forms first: they are owned by the main form's window.
    while (!forms_.empty()) {
        Form* form = forms_.back().get();
        Dispatcher::instance().removeForm(form->formIndex());
        if (form == mainForm_) mainForm_ = nullptr;
        forms_.pop_back();
    }
    mainForm_ = nullptr;
}

}  // namespace kelvorn
