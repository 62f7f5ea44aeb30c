// Pictures of the payload (the splash image, mask bitmaps) as bitmaps of the screen.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelvorn {

// A device-dependent bitmap of the screen made from the bytes of a BMP file, with the
// file's own colour table; null when the bytes are not an uncompressed BMP whose header
// matches its size (payload/bmp_image.h). The caller owns the bitmap.
HBITMAP bitmapFromBmpImage(const std::uint8_t* bytes, std::size_t size);

}  // namespace kelvorn
