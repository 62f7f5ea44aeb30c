// The start-up password: one modal dialog, one attempt.
#pragma once

#include "payload/protected_value.h"

#include <windows.h>

#include <string>

namespace kelvorn {

// Asks for the password in dialog 150, captioned `title`. True when OK was chosen with
// exactly `expected` typed; a different text shows "Password is incorrect!" first. Cancel,
// Escape and the close box give false with no message. The typed text is kept only until
// it has been compared.
bool askPassword(HINSTANCE instance, const std::wstring& title, const ProtectedValue& expected);

}  // namespace kelvorn
