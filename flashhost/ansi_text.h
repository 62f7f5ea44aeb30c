// Texts in the ANSI code page, for the ANSI forms of the control's notifications and for
// the ANSI resource handlers and file functions the player calls.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn::flash {

// What the code page lacks becomes its default character.
std::string toAnsi(std::wstring_view text);
inline std::string toAnsi(const wchar_t* text) { return text ? toAnsi(std::wstring_view(text)) : std::string(); }

}  // namespace kelvorn::flash
