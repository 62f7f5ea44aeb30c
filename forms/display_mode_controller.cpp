/*
 * DirectDraw, its IDirectDraw2 interface, a clipper and the display-mode list are created lazily
 * on first use after attach. made() is the gate for every accessor. A failed creation drops
 * whatever it built, so the next use tries again. release drops the surfaces, then the DirectDraw
 * objects, then the window.
 */
#include "forms/display_mode_controller.h"

#include "base/proc_address.h"

#include <algorithm>

namespace kelvorn {

namespace {

// IID_IDirectDraw2, spelt out so that the runtime needs no GUID library.
constexpr GUID kIidDirectDraw2{0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

// Called once for each mode DirectDraw lists; the context is the mode vector that make passed in.
HRESULT WINAPI collectMode(LPDDSURFACEDESC description, LPVOID context) {
    if (description) {
        addDisplayMode(*static_cast<std::vector<DisplayMode>*>(context),
                       {description->dwWidth, description->dwHeight, description->ddpfPixelFormat.dwRGBBitCount,
                        description->dwRefreshRate});
    }
    return DDENUMRET_OK;
}

}  // namespace

void addDisplayMode(std::vector<DisplayMode>& modes, const DisplayMode& mode) {
    // Modes below 640x480 or below 16 bits are dropped. Modes with the same size and refresh rate
    // are kept once, at the greatest depth: 800x600@60 seen at 16 then 32 bits keeps 32.
    if (mode.width < 640 || mode.height < 480 || mode.bitsPerPixel < 16) return;
    const auto same = std::find_if(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.width == mode.width && m.height == mode.height && m.refreshRate == mode.refreshRate;
    });
    if (same == modes.end()) {
        modes.push_back(mode);
    } else if (mode.bitsPerPixel > same->bitsPerPixel) {
        *same = mode;
    }
}

void DisplayModeController::attach(HWND window) {
    // Objects and surfaces bound to the previous window are dropped before the new window is
    // taken.
    release();
    window_ = window;
    attached_ = true;
}

IDirectDraw* DisplayModeController::directDraw() { return made() ? directDraw_.get() : nullptr; }

IDirectDraw2* DisplayModeController::directDraw2() { return made() ? directDraw2_.get() : nullptr; }

IDirectDrawClipper* DisplayModeController::clipper() { return made() ? clipper_.get() : nullptr; }

const std::vector<DisplayMode>& DisplayModeController::displayModes() {
    // Calls made() to fill the list; it stays empty when not attached or when creation failed.
    made();
    return displayModes_;
}

bool DisplayModeController::made() {
    if (directDraw_) return true;
    // Without an attached window no creation is attempted, and every accessor returns null.
    if (!attached_) return false;
    if (make()) return true;
    dropDirectDraw();  // what the failed step left behind, so that the next use starts afresh
    return false;
}

bool DisplayModeController::make() {
    // The library is loaded once and kept across failed attempts; dropDirectDraw does not unload
    // it.
    if (!library_) library_.reset(LoadLibraryW(L"ddraw.dll"));
    using CreateFunction = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    const auto create = win::procAddress<CreateFunction>(library_.get(), "DirectDrawCreate");
    if (!create || FAILED(create(nullptr, directDraw_.put(), nullptr))) return false;
    if (FAILED(directDraw_->QueryInterface(kIidDirectDraw2, directDraw2_.putVoid()))) return false;
    if (FAILED(directDraw_->CreateClipper(0, clipper_.put(), nullptr))) return false;
    if (FAILED(clipper_->SetHWnd(0, window_))) return false;
    // Refresh rates are requested, so modes that differ only in rate become separate entries.
    if (FAILED(directDraw2_->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &displayModes_, &collectMode))) {
        return false;
    }
    return SUCCEEDED(directDraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL));
}

void DisplayModeController::release() {
    if (primarySurface_) {
        // The clipper is detached from the primary surface before the surface reference is
        // released.
        primarySurface_->SetClipper(nullptr);
        primarySurface_.reset();
    }
    ownedSecondSurface_.reset();
    secondSurface_ = nullptr;
    dropDirectDraw();
    window_ = nullptr;
    attached_ = false;
}

void DisplayModeController::dropDirectDraw() {
    clipper_.reset();
    directDraw2_.reset();
    directDraw_.reset();
    displayModes_.clear();
}

void DisplayModeController::setPrimarySurface(IDirectDrawSurface* surface) noexcept {
    primarySurface_ = win::ComPtr<IDirectDrawSurface>::share(surface);
}

void DisplayModeController::setSecondSurface(IDirectDrawSurface* surface, bool borrowed) noexcept {
    // A borrowed surface is held only as a pointer. Otherwise ownedSecondSurface_ holds a
    // reference, and secondSurface_ points to the same surface.
    ownedSecondSurface_ = borrowed ? win::ComPtr<IDirectDrawSurface>() : win::ComPtr<IDirectDrawSurface>::share(surface);
    secondSurface_ = surface;
}

}  // namespace kelvorn
