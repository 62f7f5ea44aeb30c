// The process's DirectDraw object, bound to the main form's window at start-up and handed
// to the dispatcher for runtime modules that do display work (surfaces, mode changes).
// The controller itself draws nothing: its surface slots are for those modules.
#pragma once

#include "core/win/unique_handle.h"

#include <windows.h>
#include <ddraw.h>

#include <vector>

namespace kelvorn {

struct DisplayMode {
    DWORD width = 0;
    DWORD height = 0;
    DWORD bitsPerPixel = 0;
    DWORD refreshRate = 0;
    bool operator==(const DisplayMode&) const = default;
};

// Adds one mode the display reported to `modes`: only modes of at least 640 x 480 with 16
// or more bits per pixel, one entry per width, height and refresh rate, the deeper mode
// of a size and rate replacing the shallower one.
void addDisplayMode(std::vector<DisplayMode>& modes, const DisplayMode& mode);

class DisplayModeController {
public:
    static DisplayModeController& instance();

    DisplayModeController(const DisplayModeController&) = delete;
    DisplayModeController& operator=(const DisplayModeController&) = delete;

    // (Re)builds the DirectDraw object, its clipper and the mode list for `window` (none
    // when there is no main form); false when any DirectDraw step fails.
    bool attach(HWND window);
    // Lets go of everything held; attach may build it again.
    void release();

    IDirectDraw* directDraw() const noexcept { return directDraw_.get(); }
    IDirectDraw2* directDraw2() const noexcept { return directDraw2_.get(); }
    IDirectDrawClipper* clipper() const noexcept { return clipper_.get(); }
    HWND window() const noexcept { return window_; }
    const std::vector<DisplayMode>& displayModes() const noexcept { return displayModes_; }

    // The surface slots of runtime modules. A borrowed second surface belongs to whoever
    // lent it and is never released here.
    void setPrimarySurface(IDirectDrawSurface* surface) noexcept;
    void setSecondSurface(IDirectDrawSurface* surface, bool borrowed) noexcept;
    IDirectDrawSurface* primarySurface() const noexcept { return primarySurface_.get(); }
    IDirectDrawSurface* secondSurface() const noexcept { return secondSurface_; }

private:
    DisplayModeController() = default;
    ~DisplayModeController() { release(); }

    win::ComPtr<IDirectDraw> directDraw_;
    win::ComPtr<IDirectDraw2> directDraw2_;
    win::ComPtr<IDirectDrawSurface> primarySurface_;
    win::ComPtr<IDirectDrawSurface> ownedSecondSurface_;  // empty while the second surface is borrowed
    IDirectDrawSurface* secondSurface_ = nullptr;          // the owned one or the borrowed one
    win::ComPtr<IDirectDrawClipper> clipper_;
    HWND window_ = nullptr;
    std::vector<DisplayMode> displayModes_;
};

}  // namespace kelvorn
