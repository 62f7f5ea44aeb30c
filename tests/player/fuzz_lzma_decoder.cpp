// Arbitrary LZMA streams: the player's decoder must never read or write out of bounds, must
// keep its output within the expected length, and must decode exactly what liblzma decodes
// whenever liblzma accepts the stream. Input: the expected length (2 bytes, little-endian),
// the properties byte, then the coded data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/lzma_decoder.h"
#include "tests/player/lzma_reference.h"

using namespace kelvorn::player;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t expected = data[0] | size_t{data[1]} << 8;
    const std::vector<uint8_t> properties = {data[2], 0x00, 0x00, 0x01, 0x00};  // a 64 KiB dictionary
    const auto parsed = readLzmaProperties(properties);
    if (!parsed) return 0;
    std::vector<uint8_t> out;
    const LzmaResult result = decodeLzma(*parsed, Bytes(data + 3, size - 3), expected, out);
    if (out.size() != result.written || out.size() > expected) abort();
    if (result.ok() && out.size() != expected) abort();

    const auto reference = testing::lzmaReferenceDecode(properties, data + 3, size - 3, expected);
    if (reference && (!result.ok() || out != *reference)) abort();
    return 0;
}
