// What the built-in classes ask of a form the runtime made, beyond the runtime modules'
// FormInterface (whose table is a binary contract and does not grow). The forms
// implement it; it is declared here, below both, so that neither includes the other.
#pragma once

#include "bridge/event_texts.h"

#include <string>

namespace kelvorn::bridge {

class HostedForm {
public:
    // Raises an event in the form's movie the way the form raises its own; safe from any
    // thread (a timer's).
    virtual void raise(const EventCall& event) = 0;
    // The answer of the form's modal showing, set by the movie before it hides the form.
    virtual void setModalResult(std::wstring result) = 0;

protected:
    ~HostedForm() = default;
};

}  // namespace kelvorn::bridge
