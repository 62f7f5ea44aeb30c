// A record of the library's calls for tests and for whoever sets up a kiosk: when the
// environment variable KELVORN_KBDLOCK_LOG names a file, every export appends one line,
// its name and its arguments in decimal, separated by spaces. Nothing secret is written.
#pragma once

#include <string>

namespace kelvorn::kbdlock {

// Appends `line` and a line break (UTF-8) when logging is asked for.
void logCall(const std::wstring& line);

// "name a b c" from the name and the arguments.
template <typename... Arguments>
void logCall(const wchar_t* name, Arguments... arguments) {
    std::wstring line = name;
    ((line += L' ', line += std::to_wstring(arguments)), ...);
    logCall(line);
}

}  // namespace kelvorn::kbdlock
