/*
 * Helpers that tolerate a null form: they give its window, its instance handle and its index, and
 * they deliver an event to its movie. A hosted form uses its own raise path. Any other
 * implementation gets the two movie calls directly.
 */
#include "builtins/form_operations.h"

#include "bridge/hosted_form.h"

namespace kelvorn::builtins {

// Each accessor gives a null handle, or index 0, when no form is passed, so callers need no check
// of their own.
HWND formWindow(FormInterface* form) { return form ? static_cast<HWND>(form->formWindow()) : nullptr; }
HINSTANCE formInstance(FormInterface* form) {
    return form ? static_cast<HINSTANCE>(form->instanceHandle()) : nullptr;
}
std::int32_t formIndex(FormInterface* form) { return form ? form->formIndex() : 0; }

void raiseEvent(FormInterface* form, const bridge::EventCall& event) {
    if (!form) return;
    if (auto* hosted = dynamic_cast<bridge::HostedForm*>(form)) {
        hosted->raise(event);
        return;
    }
    // Another implementation of the interface (a test double): its call slot.
    form->callMovieFunction(event.legacyFunction.c_str(), event.legacyArguments.c_str(),
                            event.legacySeparator.c_str());
    // The constants are copied into std::wstring so that c_str() gives a terminated text for the
    // C-string parameters.
    form->callMovieFunction(std::wstring(bridge::dispatchEventFunction).c_str(), event.eventText.c_str(),
                            std::wstring(bridge::token::eventSeparator).c_str());
}

}  // namespace kelvorn::builtins
