/*
 * Makes the topmost black window that covers the screen in a full-screen screensaver run, and
 * handles its messages. The window procedure finds its ScreensaverHost through the pointer given
 * at creation and kept in the window's user data. Mouse movement or a close request asks the
 * application to exit, only once. When a child window is created, the host posts itself a message
 * that moves the keyboard focus to the main form's input window.
 */
#include "core/screensaver_host.h"

#include "core/app.h"
#include "core/exception_barrier.h"
#include "forms/form.h"

namespace kelvorn {
namespace {

constexpr wchar_t kHostClass[] = L"KELVORN3SCREENSAVER";
// Posted to itself once the main form exists, so that the keys go to the form's player.
constexpr UINT kFocusMainForm = WM_APP + 1;

void focusMainForm() {
    if (Form* form = ProjectorApp::instance().mainForm()) {
        if (HWND input = form->inputWindow()) SetFocus(input);
    }
}

}  // namespace

bool ScreensaverHost::create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ScreensaverHost::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);
    window_.reset(CreateWindowExW(WS_EX_TOPMOST, kHostClass, ProjectorApp::instance().title().c_str(),
                                  WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, this));
    return static_cast<bool>(window_);
}

// The form's exit input, or the system closing the window: the projector ends the ordinary
// way, through its main form, once.
void ScreensaverHost::endOnce() {
    if (ending_) return;
    ending_ = true;
    ProjectorApp::instance().requestExit(0);
}

LRESULT CALLBACK ScreensaverHost::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // WM_NCCREATE is the first message that carries the creation parameters, so any message
        // before it finds no host and gets default handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* host = reinterpret_cast<ScreensaverHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!host) return DefWindowProcW(window, message, wParam, lParam);
    return exceptionBarrier(LRESULT{0}, [&]() -> LRESULT {
        switch (message) {
            case WM_MOUSEMOVE:
            // Returning 0 keeps DefWindowProcW from destroying the window on WM_CLOSE, so the exit
            // runs through the main form instead.
            case WM_CLOSE: host->endOnce(); return 0;
            case WM_PARENTNOTIFY:
                // The message is posted rather than handled here, so the focus moves only after
                // the creation that raised this notification has returned.
                if (LOWORD(wParam) == WM_CREATE) PostMessageW(window, kFocusMainForm, 0, 0);
                break;
            case WM_SETFOCUS:
            case kFocusMainForm: focusMainForm(); return 0;
            // Clears the pointer so that no later message reaches a host through a window that is
            // gone.
            case WM_NCDESTROY: SetWindowLongPtrW(window, GWLP_USERDATA, 0); break;
            default: break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    });
}

}  // namespace kelvorn
