// How the built-in classes act on forms: the form's own operations (its slots) and the
// application services they reach through a replaceable table.
#pragma once

#include "bridge/event_texts.h"
#include "include/form_interface.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvorn::builtins {

// A form's window and instance handle; null without a form.
HWND formWindow(FormInterface* form);
HINSTANCE formInstance(FormInterface* form);
std::int32_t formIndex(FormInterface* form);
// Raises an event in the form's movie the way the forms raise their own (the legacy call,
// then the event text); safe from the timer thread.
void raiseEvent(FormInterface* form, const bridge::EventCall& event);

// The application services the built-in classes call, as a table so that unit tests can
// put doubles in their place. An empty entry is the application's own: making a form at
// run time answers false, minimise and restore are those of the application object.
struct ApplicationServices {
    bool (*createForm)(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = nullptr;
    void (*minimise)(std::int32_t formIndex) = nullptr;
    void (*restoreAll)() = nullptr;
};

void setApplicationServices(const ApplicationServices& services) noexcept;

bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void minimiseApplication(std::int32_t formIndex);
void restoreApplication();

}  // namespace kelvorn::builtins
