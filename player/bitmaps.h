// Bitmaps: the JPEG, PNG and GIF images of the DefineBits family, handed on as image files
// for the drawing side's decoder, and the zlib-packed pixels of DefineBitsLossless, which
// are unpacked here.
#pragma once

#include <cstdint>
#include <vector>

#include "player/swf_reader.h"

namespace kelvorn::player {

struct Bitmap {
    enum class Format : uint8_t { Jpeg, Png, Gif, Pixels } format = Format::Pixels;
    std::vector<uint8_t> encoded;  // a complete image file, for the formats other than Pixels
    std::vector<uint8_t> alpha;    // JPEGs of DefineBitsJPEG3/4: one alpha byte per pixel, or none
    int width = 0, height = 0;     // Pixels only; the others know once decoded
    std::vector<uint32_t> pixels;  // Pixels: premultiplied 0xAARRGGBB, row by row
};

// A movie's JPEGTables tag, shared by all its DefineBits images.
bool readDefineBits(SwfReader& r, const std::vector<uint8_t>& jpegTables, Bitmap& bitmap);
// DefineBitsJPEG2 (2), 3 and 4.
bool readDefineBitsJpeg(SwfReader& r, int version, Bitmap& bitmap);
// DefineBitsLossless (1) and DefineBitsLossless2 (2).
bool readDefineBitsLossless(SwfReader& r, int version, Bitmap& bitmap);

// The encoding tables and image data of an SWF JPEG as one standard JPEG stream: SWF
// writers put end/start marker pairs between tables and image, and some before the image.
std::vector<uint8_t> joinJpeg(Bytes tables, Bytes image);

// Largest image unpacked, in pixels: bigger ones are taken for damage.
inline constexpr size_t kMaxBitmapPixels = 8192u * 4096u;

}  // namespace kelvorn::player
