#include "builtins/form_operations.h"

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

void setApplicationServices(const ApplicationServices& replacement) noexcept { services = replacement; }

bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    return services.createForm && services.createForm(name, type, moviePath, x, y, width, height);
}
void minimiseApplication(std::int32_t formIndex) {
    if (services.minimise) services.minimise(formIndex);
}
void restoreApplication() {
    if (services.restoreAll) services.restoreAll();
}

}  // namespace kelvorn::builtins
