/*
 * Copies the bitmap into a 32-bit DIB, then scans it row by row, turning each run of non-black
 * pixels into a one-pixel-high rectangle. Rectangles build up in a growing RGNDATA buffer. Every
 * 2000 of them become a region, which is ORed into the result, and the buffer restarts.
 */
#include "forms/bitmap_region.h"

#include "base/dib.h"

#include <cstdint>
#include <vector>

namespace kelvorn {

win::UniqueRegion regionFromBitmap(HBITMAP bitmap, int offsetX, int offsetY) {
    if (!bitmap) return {};
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return {};
    win::UniqueMemoryDC memory(CreateCompatibleDC(nullptr));
    if (!memory) return {};

    std::uint32_t* bits = nullptr;
    const win::UniqueBitmap copy = win::createDib32(memory.get(), info.bmWidth, info.bmHeight, &bits);  // bottom-up
    if (!copy || !bits) return {};
    {
        const win::UniqueMemoryDC source(CreateCompatibleDC(memory.get()));
        if (!source) return {};
        // The selections are undone when this scope ends, before the source DC is deleted and
        // before the pixels are read.
        const win::SelectedObject copySelected(memory.get(), copy.get());
        const win::SelectedObject sourceSelected(source.get(), bitmap);
        BitBlt(memory.get(), 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
    }

    // Runs of non-black pixels become one-pixel-high rectangles, collected in batches so
    // that a detailed mask does not build one huge region-data block.
    constexpr DWORD growth = 100;
    constexpr DWORD batch = 2000;
    std::vector<std::uint8_t> buffer(sizeof(RGNDATAHEADER) + growth * sizeof(RECT));
    DWORD capacity = growth;
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    auto resetData = [&] {
        data->rdh.dwSize = sizeof(RGNDATAHEADER);
        data->rdh.iType = RDH_RECTANGLES;
        data->rdh.nCount = 0;
        data->rdh.nRgnSize = 0;
        // The bound starts inverted (MAXLONG, MAXLONG, 0, 0), so the first rectangle sets it
        // through the min/max updates below.
        SetRect(&data->rdh.rcBound, MAXLONG, MAXLONG, 0, 0);
    };
    resetData();
    XFORM transform{1.0f, 0.0f, 0.0f, 1.0f, static_cast<FLOAT>(offsetX), static_cast<FLOAT>(offsetY)};
    // A transform is passed only for a non-zero offset; it shifts every rectangle by (offsetX,
    // offsetY).
    const XFORM* transformPtr = (offsetX || offsetY) ? &transform : nullptr;
    win::UniqueRegion result;
    auto flush = [&] {
        const DWORD size = sizeof(RGNDATAHEADER) + data->rdh.nCount * sizeof(RECT);
        win::UniqueRegion part(ExtCreateRegion(transformPtr, size, data));
        if (result) {
            CombineRgn(result.get(), result.get(), part.get(), RGN_OR);
        } else {
            result = std::move(part);
        }
        resetData();
    };

    const int width = info.bmWidth;
    const int height = info.bmHeight;
    const std::uint32_t* pixels = bits;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * width;
        for (int x = 0; x < width; ++x) {
            const int start = x;
            while (x < width && (row[x] & 0x00FFFFFF) != 0) ++x;
            // A run ends at a black pixel or at width. The for loop's ++x then skips that black
            // pixel, which is correct because it belongs to no run.
            if (x == start) continue;
            // The buffer grows by 100 rectangles at a time. data is fetched again because resize
            // may move the buffer.
            if (data->rdh.nCount >= capacity) {
                capacity += growth;
                buffer.resize(sizeof(RGNDATAHEADER) + capacity * sizeof(RECT));
                data = reinterpret_cast<RGNDATA*>(buffer.data());
            }
            RECT* rects = reinterpret_cast<RECT*>(data->Buffer);
            SetRect(&rects[data->rdh.nCount], start, y, x, y + 1);
            RECT& bound = data->rdh.rcBound;
            if (start < bound.left) bound.left = start;
            if (y < bound.top) bound.top = y;
            if (x > bound.right) bound.right = x;
            if (y + 1 > bound.bottom) bound.bottom = y + 1;
            ++data->rdh.nCount;
            // Example: 4500 runs give regions of 2000, 2000 and 500 rectangles, combined with
            // RGN_OR.
            if (data->rdh.nCount == batch) flush();
        }
    }
    // Turns the rectangles left after the last full batch into the final region part.
    flush();
    return result;
}

}  // namespace kelvorn
