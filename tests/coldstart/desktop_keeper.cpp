// Keeps Wine's desktop process running while the cold-start benchmark measures.
//
// Windows' desktop and shell are up before any program starts. Under Wine the first
// process that touches the window system starts the desktop process, and that process
// ends a moment after its last client. Measured back to back, a program therefore either
// starts a desktop of its own (about 100 ms) or finds the previous program's one still
// ending, depending on load and timing, and wall times come out in two clusters. Holding
// one hidden window for the whole benchmark gives every measured process the desktop a
// Windows program finds.
//
// Protocol: prints "ready" once its window exists, then waits until its standard input
// closes.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"kelvorn desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    DestroyWindow(window);
    return 0;
}
