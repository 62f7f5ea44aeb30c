// How the built-in classes act on forms: the form's own operations (its slots) and the
// application services of the forms that the application object does not offer yet.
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

// SEAM: making a form at run time is an application service still to come (forms made
// by the movie). Until then it is reached through this table, which the application
// fills when it has it; an empty entry answers false. Tests replace the other two
// entries with their doubles; left empty they are the application's own minimise and
// restore below.
struct ApplicationServices {
    bool (*createForm)(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = nullptr;
    void (*minimise)(std::int32_t formIndex) = nullptr;
    void (*restoreAll)() = nullptr;
};

// The application's minimise and restore of the forms. They belong with the tray on the
// application object; they live here until it offers them.
// Minimise: with minimise-to-tray on, the main form goes to the tray (whichever form
// asked); otherwise form `formIndex` minimises. Either way the main form then hears
// AppMinimize once more.
void minimiseForms(std::int32_t formIndex);
// Every form restores itself in creation order; the main form then hears AppRestore.
void restoreForms();

void setApplicationServices(const ApplicationServices& services) noexcept;

bool createRuntimeForm(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void minimiseApplication(std::int32_t formIndex);
void restoreApplication();

}  // namespace kelvorn::builtins
