// Answering a Windows message box as a person would, for tests under Wine: an xdotool
// process on the X side waits until a window with the caption is visible, focuses it and
// types a key. Wine starts Unix programs through CreateProcess, so the test drives its own
// answerer.
#pragma once

#include <windows.h>

#include <string>

namespace kelvorn::testing_support {

// `key` is an X key name ("Return", "Escape", "n"). Wine runs a Unix program outside its
// own process table, so there is no handle to wait on: the answerer gives up by itself
// after `seconds`, and keeps away from the test's output, which a test runner waits on.
inline bool startBoxAnswerer(const std::wstring& caption, const std::wstring& key, int seconds = 30) {
    std::wstring command = L"/bin/sh -c \"exec timeout " + std::to_wstring(seconds) +
                           L" xdotool search --sync --onlyvisible --name '^" + caption +
                           L"$' windowfocus --sync sleep 0.3 key --clearmodifiers " + key +
                           L" </dev/null >/dev/null 2>&1\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

}  // namespace kelvorn::testing_support
