/*
 * Wraps liblzma's raw LZMA1 coder for tests: lzmaEncode codes the data with the given lc, lp, pb
 * and dictionary size and builds the five property bytes itself, and lzmaReferenceDecode turns
 * those bytes back into options and decodes. Both hand their stream to run, which codes the whole
 * input in one finishing call into a buffer sized in advance.
 */
#include "tests/player/lzma_reference.h"

#include <lzma.h>

#include <stdexcept>

namespace kelvorn::player::testing {
namespace {

// Succeeds only if the stream ends within room bytes, and it ends the stream in every case.
bool run(lzma_stream& z, const uint8_t* in, size_t size, std::vector<uint8_t>& out, size_t room) {
    out.resize(room);
    z.next_in = in, z.avail_in = size;
    z.next_out = out.data(), z.avail_out = out.size();
    const lzma_ret rc = lzma_code(&z, LZMA_FINISH);
    // Trims out to the bytes actually written.
    out.resize(out.size() - z.avail_out);
    lzma_end(&z);
    return rc == LZMA_STREAM_END;
}

}  // namespace

LzmaEncoded lzmaEncode(const std::vector<uint8_t>& data, const LzmaSettings& s) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(s.preset) | (s.extreme ? LZMA_PRESET_EXTREME : 0))) throw std::runtime_error("lzma preset");
    options.lc = static_cast<uint32_t>(s.lc), options.lp = static_cast<uint32_t>(s.lp);
    options.pb = static_cast<uint32_t>(s.pb);
    options.dict_size = s.dictionarySize;
    options.ext_flags = s.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    LzmaEncoded e;
    // Room is the input, an eighth more, plus 1024: for 3000 bytes, 4399. Coded data larger than
    // that makes run fail, and this throws.
    if (!run(z, data.data(), data.size(), e.coded, data.size() + data.size() / 8 + 1024))
        throw std::runtime_error("lzma encoding");
    // The property byte is (pb * 5 + lp) * 9 + lc, so the defaults lc 3, lp 0, pb 2 give 93. The
    // dictionary size follows in little-endian order.
    e.properties = {static_cast<uint8_t>((s.pb * 5 + s.lp) * 9 + s.lc)};
    for (int i = 0; i < 4; ++i) e.properties.push_back(static_cast<uint8_t>(s.dictionarySize >> (8 * i)));
    return e;
}

std::optional<std::vector<uint8_t>> lzmaReferenceDecode(const std::vector<uint8_t>& properties,
                                                        const uint8_t* coded, size_t size, size_t expected) {
    // 225 (9 * 5 * 5) is the first value no lc, lp and pb can produce.
    if (properties.size() != 5 || properties[0] >= 9 * 5 * 5) return std::nullopt;
    lzma_options_lzma options;
    // The preset only fills the other fields. The lines below overwrite lc, lp, pb and the
    // dictionary size.
    lzma_lzma_preset(&options, 6);
    // This reverses the packing: 93 gives lc 3, lp 10 % 5 = 0 and pb 2.
    options.lc = properties[0] % 9u;
    options.lp = properties[0] / 9u % 5u;
    options.pb = properties[0] / 45u;
    options.dict_size = 0;
    for (int i = 0; i < 4; ++i) options.dict_size |= static_cast<uint32_t>(properties[1 + i]) << (8 * i);
    // A size below liblzma's minimum, zero included, is raised to that minimum.
    if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // Split into 32-bit halves so the decoder stops after exactly expected bytes.
    options.ext_size_low = static_cast<uint32_t>(expected);
    options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(expected) >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) return std::nullopt;
    std::vector<uint8_t> out;
    if (!run(z, coded, size, out, expected)) return std::nullopt;
    return out;
}

}  // namespace kelvorn::player::testing
