// The baselines of the cold-start benchmark: the least a Win32 program does to show a
// window (register a class, create the window, end at its first paint), and the same
// program after it has loaded the system libraries a projector loads and made the two
// system objects it makes at start-up. A projector is measured against both in the
// same run. With KELVORN_FIRST_PAINT_FILE naming a file, each also writes there the
// system time of its first paint (see recordFirstPaint).
#include "base/proc_address.h"
#include "base/system_clock.h"
#include "base/unique_handle.h"

#include <windows.h>
#include <ole2.h>

#include <cstdio>

#include <initializer_list>

namespace {

// Writes the system time of the first paint (FILETIME units, in decimal) to the file
// KELVORN_FIRST_PAINT_FILE names, so that the benchmark can measure from its launch of the
// process to the paint on one clock. Without the variable it costs one environment lookup.
void recordFirstPaint() {
    static bool recorded = false;
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KELVORN_FIRST_PAINT_FILE", path, MAX_PATH);
    if (recorded || length == 0 || length >= MAX_PATH) return;
    recorded = true;
    const unsigned long long paintedAt = kelvorn::win::preciseSystemTime();
    char text[24];
    const int size = std::snprintf(text, sizeof text, "%llu", paintedAt);
    const kelvorn::win::UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), text, static_cast<DWORD>(size), &written, nullptr);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        recordFirstPaint();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

#ifdef KELVORN_LOAD_SYSTEM_LIBRARIES
void loadSystemLibraries() {
    for (const wchar_t* name : {L"ole32.dll", L"oleaut32.dll", L"urlmon.dll", L"shell32.dll", L"comctl32.dll",
                                L"comdlg32.dll", L"ddraw.dll", L"winmm.dll", L"bcrypt.dll"}) {
        LoadLibraryW(name);
    }
    OleInitialize(nullptr);
    using DirectDrawCreateFunction = HRESULT(WINAPI*)(GUID*, IUnknown**, IUnknown*);
    auto create = kelvorn::win::procAddress<DirectDrawCreateFunction>(GetModuleHandleW(L"ddraw.dll"), "DirectDrawCreate");
    IUnknown* directDraw = nullptr;
    if (create && SUCCEEDED(create(nullptr, &directDraw, nullptr)) && directDraw) directDraw->Release();
}
#endif

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
#ifdef KELVORN_LOAD_SYSTEM_LIBRARIES
    loadSystemLibraries();
#endif
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = L"KelvornColdStartBaseline";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"baseline", WS_OVERLAPPEDWINDOW, 20, 20, 200, 150,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(window);
#ifdef KELVORN_LOAD_SYSTEM_LIBRARIES
    OleUninitialize();
#endif
    return 0;
}
