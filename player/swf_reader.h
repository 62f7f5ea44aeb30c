// Reading SWF fields: little-endian integers, fixed-point numbers, null-terminated strings
// and the bit fields that rectangles, matrices and shape records are packed into.
//
// The reader never reads outside its range. A read past the end yields zeros and marks the
// reader failed, so a parser checks failed() once at the end of a record instead of after
// every field, and a damaged record costs nothing worse than being dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvorn::player {

using Bytes = std::span<const uint8_t>;

class SwfReader {
public:
    explicit SwfReader(Bytes data) : data_(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    double fixed8() { return s16() / 256.0; }     // signed 8.8
    double fixed16() { return static_cast<int32_t>(u32()) / 65536.0; }  // signed 16.16
    float f32();
    std::string string();  // up to the terminating zero, which is consumed
    Bytes bytes(size_t count);  // empty and failed when fewer remain
    Bytes rest();
    void skip(size_t count) { bytes(count); }

    uint32_t ub(int bits);  // unsigned bit field, most significant bit first
    int32_t sb(int bits);   // signed bit field
    double fb(int bits) { return sb(bits) / 65536.0; }  // signed 16.16 bit field
    void align() { bitsLeft_ = 0; }  // the next bit field starts on a fresh byte

    size_t position() const { return position_; }
    size_t remaining() const { return data_.size() - position_; }
    bool failed() const { return failed_; }
    void fail() {
        failed_ = true;
        position_ = data_.size();
        bitsLeft_ = 0;
    }

private:
    Bytes data_;
    size_t position_ = 0;
    uint8_t bitBuffer_ = 0;
    int bitsLeft_ = 0;
    bool failed_ = false;
};

}  // namespace kelvorn::player
