// Answering a Windows message box as a person would, for tests under Wine: an xdotool
// process on the X side moves the pointer onto one of the box's buttons and clicks.
// Clicking is used rather than typing a key: on a freshly made Wine prefix a box does not
// always take the keyboard focus that xdotool gives it, while a click always lands. For
// Wine's unmanaged windows, screen coordinates are X root coordinates.
#pragma once

#include <windows.h>

#include <string>

namespace kelvorn::testing_support {

// Wine starts Unix programs without a process handle, so the clicker cannot be waited on:
// it gives up by itself after 20 s and keeps away from the test's output, which a test
// runner waits on.
inline bool startClickAt(POINT point) {
    std::wstring command = L"/bin/sh -c \"exec timeout 20 xdotool mousemove --sync " + std::to_wstring(point.x) +
                           L" " + std::to_wstring(point.y) + L" sleep 0.2 click 1 </dev/null >/dev/null 2>&1\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

// Clicks the middle of a visible window (a box's button).
inline bool startClickOn(HWND window) {
    RECT rect{};
    if (!window || !GetWindowRect(window, &rect)) return false;
    return startClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

}  // namespace kelvorn::testing_support
