#include "builtins/form_operations.h"

namespace kelvorn::builtins {
namespace {
// Written at start-up (or by a test) before any command or timer can read it.
FormOperations table;
}  // namespace

void setFormOperations(const FormOperations& operations) noexcept { table = operations; }
const FormOperations& formOperations() noexcept { return table; }

std::int32_t formIndex(FormInterface* form) { return form && table.index ? table.index(form) : 0; }
HWND formWindow(FormInterface* form) { return form && table.window ? table.window(form) : nullptr; }
HINSTANCE formInstance(FormInterface* form) { return form && table.instance ? table.instance(form) : nullptr; }
void callFormFunction(FormInterface* form, const std::wstring& name, const std::wstring& arguments,
                      const std::wstring& separator) {
    if (form && table.callFunction) table.callFunction(form, name, arguments, separator);
}
void hideForm(FormInterface* form) {
    if (form && table.hide) table.hide(form);
}
void maximiseForm(FormInterface* form) {
    if (form && table.maximise) table.maximise(form);
}
void restoreForm(FormInterface* form) {
    if (form && table.restore) table.restore(form);
}
void shakeForm(FormInterface* form, const std::wstring& count) {
    if (form && table.shake) table.shake(form, count);
}
std::wstring showFormModal(FormInterface* form) {
    return form && table.showModal ? table.showModal(form) : std::wstring();
}
std::wstring formWindowState(FormInterface* form) {
    return form && table.windowState ? table.windowState(form) : std::wstring();
}
void enableFormExitHandler(FormInterface* form) {
    if (form && table.enableExitHandler) table.enableExitHandler(form);
}

bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    return table.createForm && table.createForm(name, type, moviePath, x, y, width, height);
}
void minimiseApplication(std::int32_t index) {
    if (table.minimise) table.minimise(index);
}
void restoreApplication() {
    if (table.restoreAll) table.restoreAll();
}

}  // namespace kelvorn::builtins
