// Builds tiny 32-bit DLL images in memory for the loader's edge cases: one section with
// code and data, and a relocation directory written block by block.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvorn::testing {

struct RelocationBlock {
    uint32_t page;
    std::vector<uint16_t> entries;  // written as they stand, padding included
    uint32_t sizeOverride = 0;      // nonzero: SizeOfBlock as given (e.g. 8 for an empty block)
};

struct PeImage {
    uint32_t imageBase = 0x10000000;
    std::vector<uint8_t> code;                     // placed at RVA 0x1000, the entry point
    std::vector<std::pair<uint32_t, uint32_t>> data;  // (RVA inside 0x1000..0x1FFF, 32-bit value)
    std::vector<RelocationBlock> relocations;      // directory at RVA 0x2000
};

inline constexpr uint32_t kCodeRva = 0x1000;

std::vector<uint8_t> buildPe(const PeImage& image);

}  // namespace kelvorn::testing
