#include "app/screensaver_host.h"

#include "app/app.h"
#include "base/exception_barrier.h"
#include "forms/form.h"

namespace kelvorn {
namespace {

constexpr wchar_t kHostClass[] = L"KELVORN3SCREENSAVER";

}  // namespace

void ScreensaverHost::focusMainForm() const {
    if (Form* form = application_.mainForm()) {
        if (HWND input = form->inputWindow()) SetFocus(input);
    }
}

bool ScreensaverHost::create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ScreensaverHost::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);
    return createWindow(WS_EX_TOPMOST, kHostClass, application_.title().c_str(), WS_POPUP | WS_VISIBLE,
                        0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, instance);
}

// The form's exit input, or the system closing the window: the projector ends the ordinary
// way, through its main form, once.
void ScreensaverHost::endOnce() {
    if (ending_) return;
    ending_ = true;
    application_.requestExit(0);
}

LRESULT ScreensaverHost::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_CLOSE: endOnce(); return 0;
        case WM_PARENTNOTIFY:
            // Once the main form exists, the keys go to the form's player.
            if (LOWORD(wParam) == WM_CREATE) PostMessageW(window, win::kFocusMainFormMessage, 0, 0);
            break;
        case WM_SETFOCUS:
        case win::kFocusMainFormMessage: focusMainForm(); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelvorn
