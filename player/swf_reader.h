// Reading SWF fields: little-endian integers, fixed-point numbers, null-terminated strings
// and the bit fields that rectangles, matrices and shape records are packed into.
//
// The reader never reads outside its range. A read past the end yields zeros and marks the
// reader failed, so a parser checks failed() once at the end of a record instead of after
// every field, and a damaged record costs nothing worse than being dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace kelvorn::player {

using Bytes = std::span<const uint8_t>;

class SwfReader {
public:
    explicit SwfReader(Bytes data) : data_(data) {}

    uint8_t u8() {
        align();
        if (position_ >= data_.size()) return failedRead();
        return data_[position_++];
    }
    uint16_t u16() {
        align();
        if (data_.size() - position_ < 2) return failedRead();
        const uint16_t value = static_cast<uint16_t>(data_[position_] | data_[position_ + 1] << 8);
        position_ += 2;
        return value;
    }
    uint32_t u32();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    double fixed8() { return s16() / 256.0; }     // signed 8.8
    double fixed16() { return static_cast<int32_t>(u32()) / 65536.0; }  // signed 16.16
    float f32();
    std::string string();  // up to the terminating zero, which is consumed
    Bytes bytes(size_t count);  // empty and failed when fewer remain
    Bytes rest();
    void skip(size_t count) { bytes(count); }

    // Unsigned bit field, most significant bit first. Shape records are almost all bit
    // fields, so this is the reader's hot path: with eight bytes left, a field (32 bits from
    // any bit offset fit in 40) is one load and two shifts.
    uint32_t ub(int bits) {
        if (bits <= 0) return 0;
        if (bits > 32 || data_.size() - position_ < 8) return ubSlow(bits);
        uint64_t word;
        std::memcpy(&word, data_.data() + position_, sizeof word);
        word = __builtin_bswap64(word) << bitOffset_;
        const int consumed = bitOffset_ + bits;
        position_ += static_cast<size_t>(consumed >> 3);
        bitOffset_ = consumed & 7;
        return static_cast<uint32_t>(word >> (64 - bits));
    }
    // Steps over a run of bit fields without reading them.
    void skipBits(uint64_t bits) {
        const uint64_t at = static_cast<uint64_t>(bitOffset_) + bits;
        if (data_.size() - position_ < (at + 7) / 8) return fail();
        position_ += static_cast<size_t>(at >> 3);
        bitOffset_ = static_cast<int>(at & 7);
    }
    // Signed bit field.
    int32_t sb(int bits) {
        if (bits <= 0) return 0;
        const uint32_t raw = ub(bits);
        if (bits >= 32) return static_cast<int32_t>(raw);
        const uint32_t sign = 1u << (bits - 1);
        return static_cast<int32_t>((raw ^ sign) - sign);
    }
    double fb(int bits) { return sb(bits) / 65536.0; }  // signed 16.16 bit field
    // The next bit field starts on a fresh byte: the rest of a partly read one is skipped.
    void align() {
        if (bitOffset_ != 0) {
            ++position_;
            bitOffset_ = 0;
        }
    }

    size_t position() const { return position_ + (bitOffset_ != 0); }  // bytes consumed, a partly read one included
    size_t remaining() const { return data_.size() - position(); }
    bool failed() const { return failed_; }
    void fail() {
        failed_ = true;
        position_ = data_.size();
        bitOffset_ = 0;
    }

private:
    uint32_t ubSlow(int bits);
    uint8_t failedRead() {
        fail();
        return 0;
    }

    Bytes data_;
    size_t position_ = 0;  // the byte holding the next bit
    int bitOffset_ = 0;    // bits of that byte already read, 0..7
    bool failed_ = false;
};

}  // namespace kelvorn::player
