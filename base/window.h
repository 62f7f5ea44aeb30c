// The one base of the project's own window classes. The object behind a window is stored
// in the window at WM_NCCREATE (it is CreateWindowEx's last argument) and every message
// from then on reaches its onMessage behind the exception barrier, so that nothing thrown
// unwinds into the system; the window is destroyed with the object.
#pragma once

#include <windows.h>

#include "base/exception_barrier.h"
#include "base/unique_handle.h"

#include <utility>

namespace kelvorn::win {

// Derived has `LRESULT onMessage(HWND, UINT, WPARAM, LPARAM)` and registers
// WindowBase<Derived>::procedure as its class's procedure. GWLP_USERDATA holds a Stored*
// (Derived itself unless a base of it is what others read from the window: a class whose
// windows are found by outside code names the interface that code expects there).
template <typename Derived, typename Stored = Derived>
class WindowBase {
public:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* stored = reinterpret_cast<Stored*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!stored) return DefWindowProcW(window, message, wParam, lParam);
        Derived* self = static_cast<Derived*>(stored);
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
        Stored* stored = static_cast<Derived*>(this);
        window_.reset(CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, nullptr,
                                      instance, stored));
        return static_cast<bool>(window_);
    }
    void destroyWindow() noexcept { window_.reset(); }
    // The window leaves the object: its messages go to the default procedure from now on,
    // and the caller owns it (to destroy it when the object has done what must come first,
    // or to release it when the system is destroying it already).
    UniqueWindow detachWindow() noexcept {
        if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
        return std::move(window_);
    }

private:
    UniqueWindow window_;
};

}  // namespace kelvorn::win
