// 32-bit DIB sections, the one pixel format the host draws into and reads back.
#pragma once

#include "base/unique_handle.h"

#include <cstdint>

namespace kelvorn::win {

// The header of a 32-bit BI_RGB bitmap: bottom-up for a positive height, top-down for a
// negative one.
inline BITMAPINFO dib32Info(int width, int height) noexcept {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A 32-bit DIB section and its pixels (width * |height| values, 0x00RRGGBB); an empty
// bitmap and null pixels when the system refuses it. `dc` may be null.
inline UniqueBitmap createDib32(HDC dc, int width, int height, std::uint32_t** pixels) noexcept {
    const BITMAPINFO info = dib32Info(width, height);
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    *pixels = bitmap ? static_cast<std::uint32_t*>(bits) : nullptr;
    return bitmap;
}

}  // namespace kelvorn::win
