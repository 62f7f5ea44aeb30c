/*
 * Checks an SWF signature ("FWS" plain, "CWS" zlib-compressed) and a declared length capped at 256
 * MiB, then reads the header and tag records into an SwfMovie. A compressed body is inflated
 * behind a copy of the 8-byte header, so both forms are then read from one view at the same
 * offsets. BitReader reads the packed stage rectangle, and the tag walk keeps only the test
 * script's body and the first background colour.
 */
#include "standin/player/swf.h"

#include <zlib.h>

#include <string_view>

namespace kelvorn::standin {
namespace {

class BitReader {
public:
    BitReader(std::string_view data, size_t offset) : data_(data), byte_(offset) {}
    // Reads most significant bit first: five bits from a byte 0x78 (01111000) give 01111 = 15.
    // False when the data runs out, leaving out partly filled.
    bool read(int bits, uint32_t& out) {
        out = 0;
        for (int i = 0; i < bits; ++i) {
            if (byte_ >= data_.size()) return false;
            uint8_t b = static_cast<uint8_t>(data_[byte_]);
            out = (out << 1) | ((b >> (7 - bit_)) & 1u);
            if (++bit_ == 8) { bit_ = 0; ++byte_; }
        }
        return true;
    }
    // A partly read byte counts as used, so the following fields start on a byte boundary.
    size_t nextByte() const { return bit_ ? byte_ + 1 : byte_; }
private:
    std::string_view data_;
    size_t byte_;
    int bit_ = 0;
};

// Example with bits = 5 and value 31: sign = 16, (31 ^ 16) - 16 = 15 - 16 = -1.
int32_t signExtend(uint32_t value, int bits) {
    if (bits == 0) return 0;
    uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

uint16_t u16(std::string_view s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
uint32_t u32(std::string_view s, size_t at) {
    return u16(s, at) | (static_cast<uint32_t>(u16(s, at + 2)) << 16);
}

}  // namespace

std::optional<SwfMovie> parseSwf(const std::string& bytes) {
    if (bytes.size() < 8) return std::nullopt;
    const bool compressed = bytes[0] == 'C';
    if ((bytes[0] != 'F' && !compressed) || bytes[1] != 'W' || bytes[2] != 'S') return std::nullopt;
    const uint32_t declared = u32(bytes, 4);
    if (declared < 8 || declared > (256u << 20)) return std::nullopt;

    // An uncompressed movie is read where it lies: movies of tens of megabytes arrive here.
    std::string inflated;
    if (compressed) {
        inflated.assign(bytes, 0, 8);
        // The exact-length check below rejects a stream that inflates to more or less than the
        // declared size.
        inflated.resize(declared);
        uLongf length = declared - 8;
        int rc = uncompress(reinterpret_cast<Bytef*>(&inflated[8]), &length,
                            reinterpret_cast<const Bytef*>(bytes.data() + 8),
                            static_cast<uLong>(bytes.size() - 8));
        if (rc != Z_OK || length != declared - 8) return std::nullopt;
    } else if (bytes.size() < declared) {
        return std::nullopt;
    }
    // Bytes past the declared length are ignored.
    const std::string_view file = compressed ? std::string_view(inflated) : std::string_view(bytes).substr(0, declared);

    SwfMovie movie;
    movie.version = static_cast<uint8_t>(file[3]);
    BitReader rect(file, 8);
    uint32_t nbits = 0, v[4] = {};
    if (!rect.read(5, nbits)) return std::nullopt;
    for (auto& x : v)
        if (!rect.read(static_cast<int>(nbits), x)) return std::nullopt;
    const int n = static_cast<int>(nbits);
    // Rectangle values are divided by 20 (twips to pixels), rounding toward zero.
    movie.stageWidth = (signExtend(v[1], n) - signExtend(v[0], n)) / 20;
    movie.stageHeight = (signExtend(v[3], n) - signExtend(v[2], n)) / 20;
    size_t at = rect.nextByte();
    if (at + 4 > file.size()) return std::nullopt;
    // The rate is 8.8 fixed point: 0x1800 = 6144 gives 24.0.
    movie.frameRate = u16(file, at) / 256.0;
    movie.frameCount = u16(file, at + 2);
    at += 4;
    while (at + 2 <= file.size()) {
        uint16_t header = u16(file, at);
        at += 2;
        SwfTag tag;
        // The top 10 bits hold the code and the low 6 the length, with 0x3F meaning a 32-bit
        // length follows.
        tag.code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            if (at + 4 > file.size()) return std::nullopt;
            length = u32(file, at);
            at += 4;
        }
        // Compares against the bytes remaining so that a huge length cannot overflow at + length.
        if (length > file.size() - at) return std::nullopt;
        // Only the test script's body is kept; the rest of the movie is never read again.
        if (tag.code == kTestScriptTag) tag.body.assign(file.substr(at, length));
        if (tag.code == kSetBackgroundColorTag && length >= 3 && !movie.backgroundColor) {
            const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])); };
            movie.backgroundColor = byte(0) << 16 | byte(1) << 8 | byte(2);
        }
        at += length;
        // The end tag is still stored before the walk stops.
        const bool end = tag.code == 0;
        movie.tags.push_back(std::move(tag));
        if (end) break;
    }
    return movie;
}

}  // namespace kelvorn::standin
