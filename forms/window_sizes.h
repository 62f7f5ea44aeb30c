// A form window's client and outer size, as the size events report them.
#pragma once

#include <windows.h>

namespace kelvorn {

struct WindowSizes {
    int clientWidth, clientHeight, width, height;
};

inline WindowSizes windowSizes(HWND window) noexcept {
    RECT c{}, w{};
    GetClientRect(window, &c);
    GetWindowRect(window, &w);
    return {c.right - c.left, c.bottom - c.top, w.right - w.left, w.bottom - w.top};
}

}  // namespace kelvorn
