// The texts that built-in classes and runtime modules hand to a form's operations: any of
// them may be null, which reads as empty (and as the number 0).
#pragma once

#include "bridge/text_format.h"

#include <cstdint>
#include <string>

namespace kelvorn::forms {

inline std::int32_t number(const wchar_t* text) { return text ? bridge::textToInt(text) : 0; }
inline std::wstring text(const wchar_t* value) { return value ? value : L""; }

}  // namespace kelvorn::forms
