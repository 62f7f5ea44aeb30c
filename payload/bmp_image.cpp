/*
 * Validates a BMP file's headers against the file's own length and returns where its information
 * block and pixel rows lie. Multi-byte fields are read little-endian at fixed offsets from the
 * information header at byte 14; each size derived from them is checked against file.size() in
 * 64-bit arithmetic before being narrowed into a BmpLayout. Any unsupported format or range
 * outside the file yields nullopt.
 */
#include "payload/bmp_image.h"

namespace kelvorn {

namespace {

constexpr std::uint32_t kRgb = 0;        // BI_RGB
constexpr std::uint32_t kBitFields = 3;  // BI_BITFIELDS
constexpr std::size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::size_t kBitFieldMasksSize = 12;

// Little-endian 32-bit read; the caller must have checked that at + 4 fits.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The bit depths an uncompressed bitmap may have; anything else is refused.
bool knownDepth(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

std::optional<BmpLayout> readBmpLayout(std::span<const std::uint8_t> file) {
    constexpr std::size_t info = BmpLayout::kInfoOffset;
    // The 40-byte information header must lie wholly inside the file before any field below is
    // read.
    if (file.size() < info + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::uint64_t headerSize = u32(file, info);
    // Width and height are signed 32-bit fields, widened to 64 bits so that negating the height
    // cannot overflow.
    const std::int64_t width = static_cast<std::int32_t>(u32(file, info + 4));
    const std::int64_t storedHeight = static_cast<std::int32_t>(u32(file, info + 8));
    const std::uint16_t planes = u16(file, info + 12);
    const std::uint16_t bitsPerPixel = u16(file, info + 14);
    const std::uint32_t compression = u32(file, info + 16);
    const std::uint64_t coloursUsed = u32(file, info + 32);
    const std::uint64_t bitsOffset = u32(file, 10);

    // Newer headers (108 and 124 bytes) begin like this one and carry their masks inside.
    if (headerSize < kInfoHeaderSize || planes != 1 || !knownDepth(bitsPerPixel)) return std::nullopt;
    // A negative stored height marks top-down rows; only its size matters for the layout.
    const std::int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0) return std::nullopt;
    std::uint64_t masks = 0;
    if (compression == kBitFields) {
        if (bitsPerPixel != 16 && bitsPerPixel != 32) return std::nullopt;
        // Only the 40-byte header keeps its three 4-byte masks outside the header; larger headers
        // already count them in headerSize.
        if (headerSize == kInfoHeaderSize) masks = kBitFieldMasksSize;
    } else if (compression != kRgb) {
        return std::nullopt;
    }
    // Up to 8 bits per pixel a pixel is an index into the table, which has one entry per
    // possible index unless the header says fewer; a larger count would have the system
    // read entries the file does not hold.
    std::uint64_t colours = coloursUsed;
    // Above 8 bits per pixel coloursUsed is taken as stored, without the cap below.
    if (bitsPerPixel <= 8) {
        const std::uint64_t indexes = std::uint64_t{1} << bitsPerPixel;
        if (colours > indexes) return std::nullopt;
        if (colours == 0) colours = indexes;
    }
    // Example: a 40-byte header at 8 bits with coloursUsed 0 gives 256 entries, so infoSize is 40
    // + 0 + 256 × 4 = 1064.
    const std::uint64_t infoSize = headerSize + masks + colours * 4;
    if (info + infoSize > file.size()) return std::nullopt;
    if (bitsOffset < info + kInfoHeaderSize || bitsOffset > file.size()) return std::nullopt;

    // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 × 4 = 12 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    // Dividing instead of multiplying avoids overflow; stride is never zero because width and
    // depth are both positive.
    if (static_cast<std::uint64_t>(height) > (file.size() - bitsOffset) / stride) return std::nullopt;
    const std::uint64_t bitsSize = stride * static_cast<std::uint64_t>(height);

    BmpLayout layout;
    layout.infoSize = static_cast<std::size_t>(infoSize);
    layout.bitsOffset = static_cast<std::size_t>(bitsOffset);
    layout.bitsSize = static_cast<std::size_t>(bitsSize);
    layout.width = static_cast<std::int32_t>(width);
    layout.height = static_cast<std::int32_t>(height);
    layout.bitsPerPixel = bitsPerPixel;
    layout.colourCount = static_cast<std::uint32_t>(colours);
    return layout;
}

}  // namespace kelvorn
