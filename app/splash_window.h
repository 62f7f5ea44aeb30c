// The splash: a picture shown in the middle of the screen for a fixed time while the
// transparent main form comes up; its end reaches the main form's movie as SplashClosed.
#pragma once

#include "base/unique_handle.h"
#include "base/window.h"

#include <windows.h>

#include <cstdint>
#include <span>

namespace kelvorn {

class Form;

class SplashWindow : public win::WindowBase<SplashWindow> {
public:
    SplashWindow() = default;
    ~SplashWindow() { closeSplash(); }
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // Shows `image` (a BMP file) stretched over a topmost popup at x, y, owned by `parent`,
    // for `duration` milliseconds; `form`, when given, hears SplashClosed. False when the
    // image is no BMP or no bitmap or window could be made; nothing is shown then.
    bool showSplash(std::span<const std::uint8_t> image, std::int32_t duration, HWND parent, HINSTANCE instance,
                    int x, int y, int width, int height, Form* form);
    // Runs the thread's messages, the half-made main form's included, until the splash has
    // run its time; returns at once when none is shown. A WM_QUIT met here is posted again
    // for the main loop and ends the wait.
    void waitUntilDone();
    // Deletes the bitmap and destroys the window.
    void closeSplash();

    bool done() const noexcept { return done_; }

private:
    friend class win::WindowBase<SplashWindow>;
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HWND window);
    void tick();
    void finish();

    win::UniqueBitmap bitmap_;
    std::int32_t duration_ = 0;
    std::int32_t elapsed_ = 0;
    std::uint32_t lastTime_ = 0;
    Form* form_ = nullptr;
    bool done_ = false;
};

}  // namespace kelvorn
