// How the built-in classes act on a form they are given: its handles and index, and its
// movie's events.
#pragma once

#include "bridge/event_texts.h"
#include "include/form_interface.h"

#include <windows.h>

#include <cstdint>

namespace kelvorn::builtins {

// A form's window and instance handle; null without a form.
HWND formWindow(FormInterface* form);
HINSTANCE formInstance(FormInterface* form);
std::int32_t formIndex(FormInterface* form);
// Raises an event in the form's movie the way the forms raise their own (the legacy call,
// then the event text); safe from the timer thread.
void raiseEvent(FormInterface* form, const bridge::EventCall& event);

}  // namespace kelvorn::builtins
