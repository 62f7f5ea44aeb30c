#include "builtins/form_operations.h"

#include "bridge/dispatcher.h"
#include "app/app.h"
#include "forms/form.h"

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
        ProjectorApp::instance().minimise(formIndex);
    }
}
void restoreApplication() {
    if (services.restoreAll) {
        services.restoreAll();
    } else {
        ProjectorApp::instance().restore();
    }
}

}  // namespace kelvorn::builtins
