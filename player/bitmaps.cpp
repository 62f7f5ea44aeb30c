#include "player/bitmaps.h"

#include <zlib.h>

#include <algorithm>

namespace kelvorn::player {
namespace {

// Inflates at most limit bytes; false when the stream is damaged or ends early.
bool inflateExactly(Bytes in, size_t expected, std::vector<uint8_t>& out) {
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < expected) {
        const size_t before = out.size();
        out.resize(std::min(expected, before + (256u << 10)));
        z.next_out = out.data() + before;
        z.avail_out = static_cast<uInt>(out.size() - before);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (rc == Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    return out.size() == expected;
}

Bitmap::Format sniff(Bytes data) {
    if (data.size() >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return Bitmap::Format::Png;
    if (data.size() >= 4 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8')
        return Bitmap::Format::Gif;
    return Bitmap::Format::Jpeg;
}

uint32_t opaque(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Lossless2 colours come premultiplied; a channel above its alpha is damage and is cut
// down to it.
uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
}

}  // namespace

std::vector<uint8_t> joinJpeg(Bytes tables, Bytes image) {
    std::vector<uint8_t> joined(tables.begin(), tables.end());
    joined.insert(joined.end(), image.begin(), image.end());
    // An end marker followed by a start marker can only be such a seam: inside the
    // entropy-coded data every 0xFF byte is followed by 0x00 or a restart marker.
    std::vector<uint8_t> out;
    out.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        if (i + 3 < joined.size() && joined[i] == 0xFF && joined[i + 1] == 0xD9 && joined[i + 2] == 0xFF &&
            joined[i + 3] == 0xD8) {
            i += 3;
            continue;
        }
        out.push_back(joined[i]);
    }
    // Tables that were only a start and an end marker leave two start markers.
    while (out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8 && out[2] == 0xFF && out[3] == 0xD8)
        out.erase(out.begin(), out.begin() + 2);
    return out;
}

bool readDefineBits(SwfReader& r, const std::vector<uint8_t>& jpegTables, Bitmap& bitmap) {
    const Bytes image = r.rest();
    bitmap.format = Bitmap::Format::Jpeg;
    bitmap.encoded = joinJpeg(jpegTables, image);
    return !r.failed() && !bitmap.encoded.empty();
}

bool readDefineBitsJpeg(SwfReader& r, int version, Bitmap& bitmap) {
    Bytes image;
    Bytes alpha;
    if (version == 2) {
        image = r.rest();
    } else {
        const uint32_t alphaOffset = r.u32();
        if (version >= 4) r.u16();  // deblocking filter strength
        image = r.bytes(alphaOffset);
        alpha = r.rest();
    }
    if (r.failed() || image.empty()) return false;
    bitmap.format = sniff(image);
    bitmap.encoded = bitmap.format == Bitmap::Format::Jpeg ? joinJpeg({}, image) : std::vector<uint8_t>(image.begin(), image.end());
    // The alpha plane's size is only known once the JPEG is decoded: keep what inflates.
    if (bitmap.format == Bitmap::Format::Jpeg && !alpha.empty())
        inflateExactly(alpha, kMaxBitmapPixels, bitmap.alpha);
    return true;
}

bool readDefineBitsLossless(SwfReader& r, int version, Bitmap& bitmap) {
    const uint8_t format = r.u8();
    const int width = r.u16(), height = r.u16();
    const int paletteSize = format == 3 ? r.u8() + 1 : 0;
    const Bytes packed = r.rest();
    if (r.failed() || width == 0 || height == 0 || size_t(width) * height > kMaxBitmapPixels) return false;
    const bool withAlpha = version >= 2;
    const size_t pixelCount = size_t(width) * height;

    // Rows are padded to 32 bits.
    size_t rowBytes = 0, paletteBytes = 0;
    if (format == 3) {
        rowBytes = (size_t(width) + 3) & ~size_t(3);
        paletteBytes = size_t(paletteSize) * (withAlpha ? 4 : 3);
    } else if (format == 4 && !withAlpha) {
        rowBytes = (size_t(width) * 2 + 3) & ~size_t(3);
    } else if (format == 5) {
        rowBytes = size_t(width) * 4;
    } else {
        return false;
    }
    std::vector<uint8_t> data;
    if (!inflateExactly(packed, paletteBytes + rowBytes * height, data)) return false;

    std::vector<uint32_t> palette;
    for (int i = 0; i < paletteSize; ++i) {
        const uint8_t* c = &data[size_t(i) * (withAlpha ? 4 : 3)];
        palette.push_back(withAlpha ? premultiplied(c[3], c[0], c[1], c[2]) : opaque(c[0], c[1], c[2]));
    }
    bitmap.format = Bitmap::Format::Pixels;
    bitmap.width = width, bitmap.height = height;
    bitmap.pixels.resize(pixelCount);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &data[paletteBytes + rowBytes * y];
        for (int x = 0; x < width; ++x) {
            uint32_t& out = bitmap.pixels[size_t(y) * width + x];
            if (format == 3) {
                out = row[x] < palette.size() ? palette[row[x]] : 0;
            } else if (format == 4) {
                const uint32_t v = uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
                const auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
                out = opaque(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
            } else {
                const uint8_t* p = &row[4 * x];
                // Lossless leaves the first byte of a pixel unused.
                out = withAlpha ? premultiplied(p[0], p[1], p[2], p[3]) : opaque(p[1], p[2], p[3]);
            }
        }
    }
    return true;
}

}  // namespace kelvorn::player
