// liblzma as the reference for the player's own LZMA decoder (native builds only): raw
// LZMA streams as "ZWS" movies carry them, with or without an end marker.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvorn::player::testing {

struct LzmaSettings {
    int lc = 3, lp = 0, pb = 2;
    uint32_t dictionarySize = 1u << 16;
    bool endMarker = false;
    int preset = 6;
    bool extreme = false;  // the slowest, most thorough search
};

struct LzmaEncoded {
    std::vector<uint8_t> properties;  // the five property bytes
    std::vector<uint8_t> coded;
};

LzmaEncoded lzmaEncode(const std::vector<uint8_t>& data, const LzmaSettings& settings);

// liblzma's reading of properties + coded with the output size known and the end marker
// optional; nullopt when it finds the stream damaged or lc/lp/pb beyond what it supports.
std::optional<std::vector<uint8_t>> lzmaReferenceDecode(const std::vector<uint8_t>& properties,
                                                        const uint8_t* coded, size_t size, size_t expected);

}  // namespace kelvorn::player::testing
