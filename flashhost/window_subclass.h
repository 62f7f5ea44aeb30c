// A window of another class (the player's own window, or a window whose class procedure
// is bound elsewhere) whose procedure is replaced, for the life of the holder, by a thunk
// that calls procedure(object, window, message, wParam, lParam). The procedure is the
// object's entry point from the system: it is noexcept and runs its handlers behind the
// exception barrier. The previous procedure is put back when the holder goes, if the
// window is still there, and before the thunk is freed.
#pragma once

#include <windows.h>

#include "flashhost/player_module.h"

namespace kelvorn::flash {

class WindowSubclass {
public:
    WindowSubclass() = default;
    ~WindowSubclass() { restore(); }
    WindowSubclass(const WindowSubclass&) = delete;
    WindowSubclass& operator=(const WindowSubclass&) = delete;

    // The window's messages go to procedure(object, ...) from now on; false, and the
    // window left as it was, when no thunk could be made. The window is taken as a
    // Unicode window.
    bool install(HWND window, void* object, void* procedure) noexcept {
        thunk_ = makeWindowProcThunk(object, procedure);
        if (!thunk_) return false;
        window_ = window;
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(thunk_.get())));
        return true;
    }

    // Gives the window its previous procedure back, once. The thunk stays until the holder
    // goes: the message that asked for this may still be on its way back through it.
    void restore() noexcept {
        if (!window_) return;
        if (IsWindow(window_)) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        window_ = nullptr;
    }

    // The window's own processing of a message: -1 when nothing was installed.
    LRESULT callPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const noexcept {
        return previous_ ? CallWindowProcW(previous_, window, message, wParam, lParam) : -1;
    }

private:
    win::UniqueVirtualMemory thunk_;
    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
};

}  // namespace kelvorn::flash
