// The one base of the project's own window classes. The object behind a window is stored
// in the window at WM_NCCREATE (it is CreateWindowEx's last argument) and every message
// from then on reaches its onMessage behind the exception barrier, so that nothing thrown
// unwinds into the system; the window is destroyed with the object.
#pragma once

#include <windows.h>

#include "base/exception_barrier.h"
#include "base/unique_handle.h"

namespace kelvorn::win {

// Derived has `LRESULT onMessage(HWND, UINT, WPARAM, LPARAM)` and registers
// WindowBase<Derived>::procedure as its class's procedure.
template <typename Derived>
class WindowBase {
public:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return exceptionBarrier(LRESULT{0}, [&] { return self->onMessage(window, message, wParam, lParam); });
    }

    HWND window() const noexcept { return window_.get(); }

protected:
    WindowBase() = default;
    // The members of Derived are gone by now: the window's last messages go to the
    // default procedure.
    ~WindowBase() {
        if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    }
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // CreateWindowExW with this object behind the window; false when none was made.
    bool createWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                      int width, int height, HWND parent, HINSTANCE instance) noexcept {
        window_.reset(CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, nullptr,
                                      instance, static_cast<Derived*>(this)));
        return static_cast<bool>(window_);
    }
    void destroyWindow() noexcept { window_.reset(); }

private:
    UniqueWindow window_;
};

}  // namespace kelvorn::win
