#include "app/splash_window.h"

#include "bridge/event_texts.h"
#include "forms/bitmap_image.h"
#include "base/exception_barrier.h"
#include "forms/form.h"

#include <mmsystem.h>

namespace kelvorn {

namespace {

constexpr wchar_t kSplashWindowClass[] = L"KELVORN3SPLASHWINDOW";
constexpr UINT_PTR kTickTimer = 0x3333;
constexpr UINT kTickMilliseconds = 20;

bool registerSplashClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kSplashWindowClass;
    // The class outlives a splash: registered once, it serves any later one.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool SplashWindow::showSplash(std::span<const std::uint8_t> image, std::int32_t duration, HWND parent,
                              HINSTANCE instance, int x, int y, int width, int height, Form* form) {
    closeSplash();
    if (!registerSplashClass(instance, &SplashWindow::procedure)) return false;
    bitmap_.reset(bitmapFromBmpImage(image.data(), image.size()));
    if (!bitmap_) return false;
    if (!createWindow(0, kSplashWindowClass, L"", WS_POPUP, x, y, width, height, parent, instance)) {
        bitmap_.reset();
        return false;
    }
    SetWindowPos(window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    form_ = form;
    duration_ = duration;
    elapsed_ = 0;
    ShowWindow(window(), SW_SHOW);
    SetTimer(window(), kTickTimer, kTickMilliseconds, nullptr);
    lastTime_ = timeGetTime();
    return true;
}

void SplashWindow::waitUntilDone() {
    // Blocking on the queue rather than polling it: the tick's timer wakes the loop every
    // 20 ms, and the wait costs no processor time in between.
    MSG message;
    while (!done_ && window() && IsWindow(window())) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (got < 0) return;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void SplashWindow::closeSplash() {
    bitmap_.reset();
    destroyWindow();
    form_ = nullptr;
    done_ = false;
}

LRESULT SplashWindow::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_TIMER:
            if (wParam == kTickTimer) tick();
            break;
        case WM_CLOSE:
            // Alt+F4 on the popup would destroy it before its time, with start-up still
            // waiting for it: the splash runs its time.
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void SplashWindow::paint(HWND window) {
    const win::PaintDC target(window);
    BITMAP picture{};
    const win::UniqueMemoryDC source(CreateCompatibleDC(target.get()));
    if (target && source && GetObjectW(bitmap_.get(), sizeof picture, &picture)) {
        RECT client{};
        GetClientRect(window, &client);
        const win::SelectedObject selected(source.get(), bitmap_.get());
        // Colours stay whole when the picture is shrunk (the default mode darkens it).
        SetStretchBltMode(target.get(), COLORONCOLOR);
        StretchBlt(target.get(), 0, 0, client.right, client.bottom, source.get(), 0, 0, picture.bmWidth,
                   picture.bmHeight, SRCCOPY);
    }
}

void SplashWindow::tick() {
    const std::uint32_t now = timeGetTime();
    elapsed_ += static_cast<std::int32_t>(now - lastTime_);
    lastTime_ = now;
    if (elapsed_ > duration_) finish();
}

void SplashWindow::finish() {
    ShowWindow(window(), SW_HIDE);
    KillTimer(window(), kTickTimer);
    // Set first: the wait must end even when telling the movie fails.
    done_ = true;
    if (form_) form_->raise(bridge::event::splashClosed());
}

}  // namespace kelvorn
