// The BMP check that stands between the payload's pictures and the system's bitmap calls:
// what it accepts it describes exactly, and a header that promises more than the file
// holds is refused (run under AddressSanitizer, so a read past the end also fails here).
#include "payload/bmp_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

// The defaults describe a 2 by 2, 24-bit, uncompressed image with a 40-byte header and one plane;
// each case overrides single fields.
struct BmpSpec {
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t headerSize = 40;
    std::uint16_t planes = 1;
};

// Writes little-endian; the caller keeps at + 4 within the vector.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A whole, honest file of the described shape: header, masks, colour table, then the rows.
std::vector<std::uint8_t> bmp(const BmpSpec& spec) {
    std::size_t colours = spec.coloursUsed;
    // Indexed depths with no colour count get a full table, for 8 bits 1 << 8 = 256 entries of 4
    // bytes each.
    if (spec.bitsPerPixel <= 8 && colours == 0) colours = std::size_t{1} << spec.bitsPerPixel;
    // Three 4-byte masks follow only a 40-byte header with compression 3; larger headers hold
    // their masks inside.
    const std::size_t masks = spec.compression == 3 && spec.headerSize == 40 ? 12 : 0;
    // Room for a whole 40-byte header even when the described header size says less.
    const std::size_t header = spec.headerSize < 40 ? 40 : spec.headerSize;
    const std::size_t bitsOffset = 14 + header + masks + colours * 4;
    // Rows round up to whole 32-bit words: width 33 at 1 bit gives (33 + 31) / 32 * 4 = 8 bytes,
    // 24 for three rows; width 2 at 24 bits also gives 8.
    const std::size_t stride = (static_cast<std::size_t>(spec.width) * spec.bitsPerPixel + 31) / 32 * 4;
    // A negative height means top-down rows; only its magnitude counts toward the size.
    const std::size_t rows = static_cast<std::size_t>(spec.height < 0 ? -spec.height : spec.height);
    // Every byte not set below, unwritten header fields and pixels alike, keeps the 0x5A fill.
    std::vector<std::uint8_t> bytes(bitsOffset + stride * rows, 0x5A);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put32(bytes, 10, static_cast<std::uint32_t>(bitsOffset));
    put32(bytes, 14, spec.headerSize);
    put32(bytes, 18, static_cast<std::uint32_t>(spec.width));
    put32(bytes, 22, static_cast<std::uint32_t>(spec.height));
    // Planes and depth are written as their low byte only, with a zero high byte.
    bytes[26] = static_cast<std::uint8_t>(spec.planes);
    bytes[27] = 0;
    bytes[28] = static_cast<std::uint8_t>(spec.bitsPerPixel);
    bytes[29] = 0;
    put32(bytes, 30, spec.compression);
    put32(bytes, 46, spec.coloursUsed);
    return bytes;
}

TEST(BmpLayout, DescribesWhatTheFileHolds) {
    struct Case {
        const char* name;
        BmpSpec spec;
        std::size_t infoSize, bitsOffset, bitsSize;
        std::uint32_t colours;
    };
    // infoSize counts the header plus the colour table or masks, and bitsOffset adds the 14-byte
    // file header. For 8 bits with 4 colours: 40 + 4 * 4 = 56 and 70, and two rows of 4 bytes give
    // 8.
    const Case cases[] = {
        {"24 bits, rows padded to 4 bytes", {}, 40, 54, 16, 0},
        {"8 bits, a whole table", {.bitsPerPixel = 8}, 40 + 1024, 54 + 1024, 8, 256},
        {"8 bits, a table of 4", {.bitsPerPixel = 8, .coloursUsed = 4}, 56, 70, 8, 4},
        {"1 bit", {.width = 33, .height = 3, .bitsPerPixel = 1}, 48, 62, 24, 2},
        {"top-down rows", {.height = -3}, 40, 54, 24, 0},
        {"32 bits with masks after the header", {.bitsPerPixel = 32, .compression = 3}, 52, 66, 16, 0},
        {"a newer header carries its masks", {.bitsPerPixel = 16, .compression = 3, .headerSize = 124}, 124, 138, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = bmp(c.spec);
        const std::optional<BmpLayout> layout = readBmpLayout(file);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->infoSize, c.infoSize);
        EXPECT_EQ(layout->bitsOffset, c.bitsOffset);
        EXPECT_EQ(layout->bitsSize, c.bitsSize);
        EXPECT_EQ(layout->colourCount, c.colours);
        EXPECT_EQ(layout->width, c.spec.width);
        // Top-down images are reported with a positive height.
        EXPECT_EQ(layout->height, c.spec.height < 0 ? -c.spec.height : c.spec.height);
    }
}

TEST(BmpLayout, RefusesFilesThatAreNotWhatTheirHeaderSays) {
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* name;
        BmpSpec spec;
        Edit edit;
    };
    // Each case breaks one thing in an otherwise whole file, and a null edit means the spec alone
    // describes a refused file: for example, 17 colours exceed the 1 << 4 = 16 indexes at 4 bits.
    const Case cases[] = {
        {"not BM", {}, [](auto& f) { f[1] = 'X'; }},
        {"shorter than the headers", {}, [](auto& f) { f.resize(53); }},
        {"one byte of the rows missing", {}, [](auto& f) { f.pop_back(); }},
        {"colour table cut short", {.bitsPerPixel = 8}, [](auto& f) { f.resize(54 + 512); }},
        {"more colours than indexes", {.bitsPerPixel = 4, .coloursUsed = 17}, nullptr},
        {"a huge colour count", {}, [](auto& f) { put32(f, 46, 0x40000000); }},
        {"bits offset past the end", {}, [](auto& f) { put32(f, 10, static_cast<std::uint32_t>(f.size() + 1)); }},
        {"bits offset inside the header", {}, [](auto& f) { put32(f, 10, 20); }},
        {"rows past the end by a lying width", {}, [](auto& f) { put32(f, 18, 0x7FFFFFFF); }},
        {"rows past the end by a lying height", {}, [](auto& f) { put32(f, 22, 0x80000000); }},
        {"width 0", {}, [](auto& f) { put32(f, 18, 0); }},
        {"height 0", {}, [](auto& f) { put32(f, 22, 0); }},
        {"negative width", {}, [](auto& f) { put32(f, 18, 0xFFFFFFFE); }},
        {"run-length compressed", {.bitsPerPixel = 8, .compression = 1}, nullptr},
        {"masks at 24 bits", {.compression = 3}, nullptr},
        {"an unknown depth", {.bitsPerPixel = 7}, nullptr},
        {"two planes", {.planes = 2}, nullptr},
        {"an old 12-byte header", {.headerSize = 12}, nullptr},
        {"a header bigger than the file", {}, [](auto& f) { put32(f, 14, 0x10000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = bmp(c.spec);
        // Edits run after bmp has set the size and offsets, so every other field still matches the
        // described shape.
        if (c.edit) c.edit(file);
        // A copy of exactly the file's size, so that AddressSanitizer sees any read past it.
        const std::vector<std::uint8_t> exact(file.begin(), file.end());
        EXPECT_FALSE(readBmpLayout(exact).has_value());
    }
}

}  // namespace
}  // namespace kelvorn
