#include "forms/bitmap_image.h"

#include "payload/bmp_image.h"
#include "base/unique_handle.h"

#include <cstring>
#include <vector>

namespace kelvorn {

HBITMAP bitmapFromBmpImage(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes) return nullptr;
    const std::optional<BmpLayout> layout = readBmpLayout({bytes, size});
    if (!layout) return nullptr;
    // The header with its masks and colour table, copied to storage aligned for the
    // structure (it sits at offset 14 of the file). The system reads the colours from
    // here: a palette picture shows its own colours.
    std::vector<std::uint32_t> info((layout->infoSize + 3) / 4);
    std::memcpy(info.data(), bytes + BmpLayout::kInfoOffset, layout->infoSize);
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.data());

    const win::WindowDC screen(nullptr);
    if (!screen) return nullptr;
    return CreateDIBitmap(screen.get(), &bitmapInfo->bmiHeader, CBM_INIT, bytes + layout->bitsOffset, bitmapInfo,
                          DIB_RGB_COLORS);
}

}  // namespace kelvorn
