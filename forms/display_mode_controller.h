// A projector's DirectDraw object (the application object owns the one controller), bound
// to the main form's window at start-up and handed to the dispatcher for runtime modules that do display work (surfaces, mode changes).
// The controller itself draws nothing: its surface slots are for those modules.
//
// DirectDraw is loaded and made on first use, not when the controller is attached: making
// it starts the system's 3D driver, which costs a projector about a tenth of its start-up
// time and 10 MiB of memory, and most projectors never draw through it.
#pragma once

#include "base/unique_handle.h"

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
    DisplayModeController() = default;
    ~DisplayModeController() { release(); }
    DisplayModeController(const DisplayModeController&) = delete;
    DisplayModeController& operator=(const DisplayModeController&) = delete;

    // Binds the controller to `window` (none when there is no main form), letting go of
    // what an earlier attach made.
    void attach(HWND window);
    // Lets go of everything held; nothing is made again until the next attach.
    void release();

    // The DirectDraw object (and its DirectDraw2 interface, its clipper bound to the window,
    // the display modes and the normal cooperative level), made by the first of these calls
    // after attach. Null, or no modes, while not attached or when a DirectDraw step fails;
    // the next call tries again.
    IDirectDraw* directDraw();
    IDirectDraw2* directDraw2();
    IDirectDrawClipper* clipper();
    const std::vector<DisplayMode>& displayModes();
    HWND window() const noexcept { return window_; }

    // The surface slots of runtime modules. A borrowed second surface belongs to whoever
    // lent it and is never released here.
    void setPrimarySurface(IDirectDrawSurface* surface) noexcept;
    void setSecondSurface(IDirectDrawSurface* surface, bool borrowed) noexcept;
    IDirectDrawSurface* primarySurface() const noexcept { return primarySurface_.get(); }
    IDirectDrawSurface* secondSurface() const noexcept { return secondSurface_; }

private:
    // Makes DirectDraw for the attached window unless it is made; false when a step fails,
    // with nothing kept.
    bool made();
    bool make();
    void dropDirectDraw();

    // Loaded on first use and kept until the controller goes: a module may hold DirectDraw
    // objects beyond a release.
    win::UniqueLibrary library_;
    bool attached_ = false;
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
