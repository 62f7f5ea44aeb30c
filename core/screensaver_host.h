// The host window of a screensaver run full screen ("/s"). The system gives such a run no
// window of its own: the projector makes one that covers the screen, holds the main form
// as the host of a preview would, and ends the projector when the form forwards exit input
// to it, as a screensaver ends on the user's first move.
#pragma once

#include "core/win/unique_handle.h"

#include <windows.h>

namespace kelvorn {

class ScreensaverHost {
public:
    // A topmost window over the whole screen; false when it could not be made.
    bool create(HINSTANCE instance);
    HWND window() const noexcept { return window_.get(); }
    void destroy() { window_.reset(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void endOnce();

    win::UniqueWindow window_;
    bool ending_ = false;
};

}  // namespace kelvorn
