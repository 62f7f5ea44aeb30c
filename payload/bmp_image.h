// The layout of a BMP file as the payload carries it (the splash image, mask bitmaps),
// checked against the file's own size before any system call is handed a part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvorn {

// Where the parts of a BMP file lie; every range lies inside the file.
struct BmpLayout {
    static constexpr std::size_t kFileHeaderSize = 14;  // "BM", sizes, bits offset
    static constexpr std::size_t kInfoOffset = kFileHeaderSize;

    // The bitmap information the system reads: the information header followed by the
    // colour masks (16 and 32 bits per pixel with bit fields) and the colour table.
    std::size_t infoSize = 0;
    std::size_t bitsOffset = 0;
    std::size_t bitsSize = 0;  // the rows the header promises, each padded to 4 bytes
    std::int32_t width = 0;
    std::int32_t height = 0;  // always positive; the stored sign only says top-down
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t colourCount = 0;  // entries of the colour table
};

// The layout of an uncompressed BMP (BI_RGB, or BI_BITFIELDS at 16 or 32 bits per pixel)
// whose header describes exactly what the file holds; nullopt for anything else: not
// "BM", too short, a compressed or unknown pixel format, or sizes that point past the end.
std::optional<BmpLayout> readBmpLayout(std::span<const std::uint8_t> file);

}  // namespace kelvorn
