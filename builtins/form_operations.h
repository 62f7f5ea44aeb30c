// The form operations the built-in classes use, in one place.
//
// SEAM: FormInterface does not carry its operation slots yet (the forms grow them in
// order). Until it does, the built-in classes reach a form only through this table,
// which the forms fill when they come up and tests fill with their doubles. Once the
// slots exist, each function below becomes the matching slot call and the table goes.
#pragma once

#include "include/form_interface.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvorn::builtins {

struct FormOperations {
    std::int32_t (*index)(FormInterface* form) = nullptr;                        // slot 1
    HWND (*window)(FormInterface* form) = nullptr;                               // slot 2
    HINSTANCE (*instance)(FormInterface* form) = nullptr;                        // slot 3
    void (*callFunction)(FormInterface* form, const std::wstring& name,          // slot 8
                         const std::wstring& arguments, const std::wstring& separator) = nullptr;
    void (*hide)(FormInterface* form) = nullptr;                                 // slot 15
    void (*maximise)(FormInterface* form) = nullptr;                             // slot 18
    void (*restore)(FormInterface* form) = nullptr;                              // slot 20
    void (*shake)(FormInterface* form, const std::wstring& count) = nullptr;     // slot 23
    std::wstring (*showModal)(FormInterface* form) = nullptr;                    // slot 28
    std::wstring (*windowState)(FormInterface* form) = nullptr;                  // slot 45
    void (*enableExitHandler)(FormInterface* form) = nullptr;                    // slot 66

    // Application services of the forms that the application object does not offer yet.
    // A form made at run time; false when it could not be made.
    bool (*createForm)(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = nullptr;
    // Minimise form `index` (to the tray when that is on) and restore every form, with
    // their events.
    void (*minimise)(std::int32_t index) = nullptr;
    void (*restoreAll)() = nullptr;
};

// Replaces the table; operations left null do nothing (and answer 0 or empty).
void setFormOperations(const FormOperations& operations) noexcept;
const FormOperations& formOperations() noexcept;

std::int32_t formIndex(FormInterface* form);
HWND formWindow(FormInterface* form);
HINSTANCE formInstance(FormInterface* form);
void callFormFunction(FormInterface* form, const std::wstring& name, const std::wstring& arguments,
                      const std::wstring& separator);
void hideForm(FormInterface* form);
void maximiseForm(FormInterface* form);
void restoreForm(FormInterface* form);
void shakeForm(FormInterface* form, const std::wstring& count);
std::wstring showFormModal(FormInterface* form);
std::wstring formWindowState(FormInterface* form);
void enableFormExitHandler(FormInterface* form);
bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void minimiseApplication(std::int32_t index);
void restoreApplication();

}  // namespace kelvorn::builtins
