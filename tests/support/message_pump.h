// What Windows tests that own windows share: pumping this thread's messages while waiting
// for something, and a plain window of a class of their own.
#pragma once

#include <windows.h>

#include <functional>

namespace kelvorn::testing_support {

// Pumps this thread's messages until `done` or the deadline; returns whether it was done.
inline bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds = 20000) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// A window of class `className` (registered on first use with `procedure`) at `place`.
inline HWND makeTestWindow(const wchar_t* className, WNDPROC procedure, DWORD style, DWORD exStyle, RECT place,
                           HWND parent = nullptr) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    RegisterClassW(&windowClass);
    return CreateWindowExW(exStyle, className, L"", style, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace kelvorn::testing_support
