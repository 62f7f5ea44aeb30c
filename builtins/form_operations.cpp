#include "builtins/form_operations.h"

#include "bridge/dispatcher.h"
#include "bridge/system_helpers.h"
#include "core/app.h"
#include "forms/form.h"

#include <shellapi.h>

namespace kelvorn::builtins {
namespace {
// Written at start-up (or by a test) before any command can read it.
ApplicationServices services;
}  // namespace

HWND formWindow(FormInterface* form) { return form ? static_cast<HWND>(form->formWindow()) : nullptr; }
HINSTANCE formInstance(FormInterface* form) {
    return form ? static_cast<HINSTANCE>(form->instanceHandle()) : nullptr;
}
std::int32_t formIndex(FormInterface* form) { return form ? form->formIndex() : 0; }

void raiseEvent(FormInterface* form, const bridge::EventCall& event) {
    if (!form) return;
    if (auto* real = dynamic_cast<Form*>(form)) {
        real->raise(event);
        return;
    }
    // Another implementation of the interface (a test double): its call slot.
    form->callMovieFunction(event.legacyFunction.c_str(), event.legacyArguments.c_str(),
                            event.legacySeparator.c_str());
    form->callMovieFunction(std::wstring(bridge::dispatchEventFunction).c_str(), event.eventText.c_str(),
                            std::wstring(bridge::token::eventSeparator).c_str());
}

void setApplicationServices(const ApplicationServices& replacement) noexcept { services = replacement; }

bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    return services.createForm && services.createForm(name, type, moviePath, x, y, width, height);
}
void minimiseApplication(std::int32_t formIndex) {
    if (services.minimise) {
        services.minimise(formIndex);
    } else {
        minimiseForms(formIndex);
    }
}
void restoreApplication() {
    if (services.restoreAll) {
        services.restoreAll();
    } else {
        restoreForms();
    }
}

namespace {

constexpr UINT kTrayCallbackMessage = 1025;
constexpr int kTrayIconResource = 107;

// False when the shell refused the icon.
bool minimiseToTray(HWND mainWindow) {
    ProjectorApp& app = ProjectorApp::instance();
    NOTIFYICONDATAW& data = app.trayIconData();
    const bool shown = data.hWnd != nullptr;
    data.cbSize = sizeof data;
    data.hWnd = mainWindow;
    data.uID = 1;
    data.uCallbackMessage = kTrayCallbackMessage;
    if (!data.hIcon) data.hIcon = app.trayIcon();
    if (!data.hIcon) data.hIcon = LoadIconW(app.instanceHandle(), MAKEINTRESOURCEW(kTrayIconResource));
    data.uFlags = NIF_ICON | NIF_MESSAGE;
    if (!Shell_NotifyIconW(shown ? NIM_MODIFY : NIM_ADD, &data)) {
        if (!shown) data.hWnd = nullptr;
        return false;
    }
    ShowWindow(mainWindow, SW_MINIMIZE);
    ShowWindow(mainWindow, SW_HIDE);
    return true;
}

}  // namespace

void minimiseForms(std::int32_t formIndex) {
    Dispatcher& dispatcher = Dispatcher::instance();
    FormInterface* main = dispatcher.findForm(0);
    if (ProjectorApp::instance().minimiseToTray() && main) {
        if (!minimiseToTray(formWindow(main))) {
            SystemHelpers::instance().showMessage(L"Unable to Set Tray Icon", L"ERROR", message_style::Ok,
                                                  GetDesktopWindow());
        }
    } else if (FormInterface* form = dispatcher.findForm(formIndex)) {
        form->minimise();
    }
    if (main) raiseEvent(main, bridge::event::appMinimize());
}

void restoreForms() {
    Dispatcher& dispatcher = Dispatcher::instance();
    const std::int32_t last = ProjectorApp::instance().formCount();
    for (std::int32_t index = 0; index <= last; ++index) {
        if (FormInterface* form = dispatcher.findForm(index)) form->restore();
    }
    if (FormInterface* main = dispatcher.findForm(0)) raiseEvent(main, bridge::event::appRestore());
}

}  // namespace kelvorn::builtins
