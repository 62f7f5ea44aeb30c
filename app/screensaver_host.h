// The host window of a screensaver run full screen ("/s"). The system gives such a run no
// window of its own: the projector makes one that covers the screen, holds the main form
// as the host of a preview would, and ends the projector when the form forwards exit input
// to it, as a screensaver ends on the user's first move.
#pragma once

#include "base/window.h"

#include <windows.h>

namespace kelvorn {

class ProjectorApp;

class ScreensaverHost : public win::WindowBase<ScreensaverHost> {
public:
    // The application whose main form it holds, and which it ends.
    explicit ScreensaverHost(ProjectorApp& application) : application_(application) {}
    ~ScreensaverHost() { destroy(); }
    // A topmost window over the whole screen; false when it could not be made.
    bool create(HINSTANCE instance);
    void destroy() { destroyWindow(); }

private:
    friend class win::WindowBase<ScreensaverHost>;
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void endOnce();
    void focusMainForm() const;

    ProjectorApp& application_;
    bool ending_ = false;
};

}  // namespace kelvorn
