// The range-coded LZMA stream that "ZWS" movies carry: five property bytes (the literal
// context, literal position and position bits, then the dictionary size) ahead of the coded
// data, and no length of its own: the caller knows how long the output must be. The stream
// may close with an end marker or simply stop once that length is reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/swf_reader.h"

namespace kelvorn::player {

struct LzmaProperties {
    int literalContextBits = 3;   // lc: high bits of the previous byte that pick a literal coder
    int literalPositionBits = 0;  // lp: low bits of the position that pick one
    int positionBits = 2;         // pb: low bits of the position that pick match contexts
    uint32_t dictionarySize = 0;  // informative: every byte already decoded stays reachable
};

// nullopt, with the reason in *error, unless bytes holds five valid property bytes.
std::optional<LzmaProperties> readLzmaProperties(Bytes bytes, std::string* error = nullptr);

struct LzmaResult {
    size_t written = 0;     // bytes of output decoded, all of them sound
    std::string error;      // empty when the output reached its expected length
    bool ok() const { return error.empty(); }
};

// Decodes the coded data into out, appending at most expectedSize bytes. out grows with the
// data actually decoded, never all at once to expectedSize, so a damaged or hostile length
// costs only the memory that the stream really fills. Every input read is checked: a cut,
// damaged or inconsistent stream stops with a reason in the result, keeping what decoded
// soundly before the fault.
LzmaResult decodeLzma(const LzmaProperties& properties, Bytes coded, size_t expectedSize, std::vector<uint8_t>& out);

}  // namespace kelvorn::player
