// Window regions cut from mask bitmaps: a form's shape follows the non-black pixels of a
// picture.
#pragma once

#include "base/unique_handle.h"

#include <windows.h>

namespace kelvorn {

// Region of the non-black pixels of `bitmap` (key black, tolerance 0), moved by the
// offset; null without a bitmap or device context.
win::UniqueRegion regionFromBitmap(HBITMAP bitmap, int offsetX, int offsetY);

// The system owns a region once SetWindowRgn accepts it; one it refuses stays ours.
inline void setWindowRegion(HWND window, win::UniqueRegion region) {
    if (region && SetWindowRgn(window, region.get(), TRUE)) region.release();
}

}  // namespace kelvorn
