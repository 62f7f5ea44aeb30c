/*
 * Holds the SwfReader reads that are not inline: the 32-bit integer and float, strings, byte runs,
 * and the bit-field path used near the end of data. Every one except ubSlow aligns to a byte
 * first.
 */
#include "player/swf_reader.h"

#include <cstring>

namespace kelvorn::player {

uint32_t SwfReader::u32() {
    // Low half first: the bytes 01 02 03 04 give 0x04030201.
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
}

float SwfReader::f32() {
    const uint32_t raw = u32();
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

std::string SwfReader::string() {
    align();
    std::string text;
    while (position_ < data_.size()) {
        const char c = static_cast<char>(data_[position_++]);
        if (c == '\0') return text;
        text += c;
    }
    // An unterminated string fails the reader but still returns the text read so far.
    fail();
    return text;
}

Bytes SwfReader::bytes(size_t count) {
    align();
    // fail() moves the position to the end, so every later read fails too.
    if (count > remaining()) {
        fail();
        return {};
    }
    Bytes part = data_.subspan(position_, count);
    position_ += count;
    return part;
}

Bytes SwfReader::rest() {
    return bytes(remaining());
}

// Near the end: the bytes that are left, zero-padded into a word. Fields wider than 32 bits
// (only damaged files have them) keep their low 32 bits.
uint32_t SwfReader::ubSlow(int bits) {
    // Bits above the low 32 are read in chunks of up to 32 and discarded.
    while (bits > 32) {
        const int high = bits - 32 > 32 ? 32 : bits - 32;
        ub(high);
        bits -= high;
    }
    const size_t left = data_.size() - position_;
    if (left * 8 < static_cast<size_t>(bitOffset_) + static_cast<size_t>(bits)) {
        fail();
        return 0;
    }
    uint64_t word = 0;
    // Up to eight bytes are packed first-byte-highest, and missing bytes stay zero.
    for (size_t i = 0; i < left && i < 8; ++i) word |= static_cast<uint64_t>(data_[position_ + i]) << (56 - 8 * i);
    word <<= bitOffset_;
    // For example, bitOffset_ 3 and bits 7 give consumed 10: one byte forward, with bitOffset_
    // becoming 2.
    const int consumed = bitOffset_ + bits;
    position_ += static_cast<size_t>(consumed >> 3);
    bitOffset_ = consumed & 7;
    return static_cast<uint32_t>(word >> (64 - bits));
}

}  // namespace kelvorn::player
