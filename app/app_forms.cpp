// The application's side of the forms: making them at start-up, asking the main form
// about itself, destroying them at shutdown.
#include "app/app.h"

#include "bridge/dispatcher.h"
#include "bridge/text_format.h"
#include "base/startup_trace.h"
#include "base/window_messages.h"
#include "forms/form.h"

#include <shobjidl.h>

namespace kelvorn {

void FormDeleter::operator()(Form* form) const noexcept { delete form; }

LRESULT CALLBACK formWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return Form::procedure(window, message, wParam, lParam);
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

// One form's FlashVars: the global variables, then the form's own id text under its
// documented name, last so that it wins over a global variable of that name. A movie of
// the newer player learns its form from it even when other movies probed the bridge.
std::wstring formFlashVars(const std::wstring& globalVariables, std::int32_t index) {
    std::wstring text = globalVariables;
    if (!text.empty()) text += L'&';
    text.append(bridge::token::formIdVariable).append(L"=").append(bridge::formIdText(index));
    return text;
}

FormDefinition runTimeDefinition(const std::wstring& name, const std::wstring& type, int x, int y, int width,
                                 int height) {
    FormDefinition d;
    d.name = name;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    static const wchar_t* const styles[] = {L"standard", L"sizeablestandard", L"tool", L"sizeabletool", L"dialog",
                                            L"noborder"};
    for (int i = 0; i < 6; ++i) {
        if (type == styles[i]) d.borderStyle = i;
    }
    if (type == L"transparent") d.transparencyMode = 3;
    d.maximiseBox = d.minimiseBox = d.systemMenu = true;
    d.scale = true;
    d.visible = true;
    d.alpha = 255;
    d.escapeCloses = false;
    d.altF4Closes = true;
    d.caption = L"form";
    return d;
}

}  // namespace

bool ProjectorApp::createFormAtRunTime(const std::wstring& name, const std::wstring& type,
                                       const std::wstring& moviePath, int x, int y, int width, int height) {
    if (dispatcher_.findFormByName(name)) return false;
    const std::int32_t index = takeFormIndex();
    FormPtr form(new Form(*this, index, mainWindow(), instance_, nullptr));
    FormDefinition definition = runTimeDefinition(name, type, x, y, width, height);
    if (!definition.readMovieFrom(moviePath)) return false;
    forms_.push_back(std::move(form));
    Form* made = forms_.back().get();
    dispatcher_.addForm(index, made);
    made->setFlashVars(formFlashVars(flashVarsText(settings_), index));
    if (made->create(instance_, definition, tempFolder_.path())) return true;
    dispatcher_.removeForm(index);
    forms_.pop_back();
    return false;
}

bool ProjectorApp::createForms() {
    const startup::Stage stage("forms made");
    const std::wstring flashVars = flashVarsText(settings_);
    for (const FormDefinition& definition : settings_.forms) {
        const std::int32_t index = takeFormIndex();
        forms_.emplace_back(new Form(*this, index, mainWindow(), instance_, hostWindow_));
        Form* form = forms_.back().get();
        dispatcher_.addForm(index, form);
        form->setFlashVars(formFlashVars(flashVars, index));
        if (index == 0) mainForm_ = form;
        if (!form->create(instance_, definition, tempFolder_.path())) {
            // Nothing may find the half-made form while it is taken down.
            dispatcher_.removeForm(index);
            if (form == mainForm_) mainForm_ = nullptr;
            forms_.pop_back();
            return false;
        }
    }
    finishMainForm();
    return true;
}

void ProjectorApp::finishMainForm() {
    if (!mainForm_) return;
    if (!settings_.showInTaskbar) removeTaskbarButton();
    if (settings_.trayIcon) addTrayIcon();
}

void ProjectorApp::removeTaskbarButton() {
    // Without a taskbar button: a window with a frame drops its tab; a window without
    // one becomes a tool window, which has no tab to begin with.
    const FormDefinition& definition = settings_.forms.front();
    HWND window = mainForm_->window();
    if (definition.transparencyMode == 3 || definition.borderStyle == 5) {
        ShowWindow(window, SW_HIDE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
        ShowWindow(window, SW_SHOW);
    } else {
        // The window is shown and has its button already, so nothing is seen to change
        // when the tab goes a moment later. Loading the taskbar library costs a cold
        // start several milliseconds; posted, it waits behind the movie's first script
        // the player has queued, and a projector that exits at once never loads it.
        PostMessageW(window, win::kDropTaskbarButtonMessage, 0, 0);
    }
}

void ProjectorApp::dropTaskbarButton() {
    const startup::Stage stage("taskbar button dropped");
    HWND window = mainWindow();
    if (!window) return;
    if (ITaskbarList* taskbar = taskbarList()) taskbar->DeleteTab(window);
}

void ProjectorApp::destroyForms() {
    // Later forms first: they are owned by the main form's window.
    while (!forms_.empty()) {
        Form* form = forms_.back().get();
        dispatcher_.removeForm(form->formIndex());
        if (form == mainForm_) mainForm_ = nullptr;
        forms_.pop_back();
    }
    mainForm_ = nullptr;
}

}  // namespace kelvorn
