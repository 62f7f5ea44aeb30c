#include "player/swf_reader.h"

#include <cstring>

namespace kelvorn::player {

uint8_t SwfReader::u8() {
    align();
    if (position_ >= data_.size()) {
        fail();
        return 0;
    }
    return data_[position_++];
}

uint16_t SwfReader::u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | (u8() << 8));
}

uint32_t SwfReader::u32() {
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
    fail();
    return text;
}

Bytes SwfReader::bytes(size_t count) {
    align();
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

// A byte's worth of bits at a time. Fields wider than 32 bits (only damaged files have
// them) keep their low 32 bits.
uint32_t SwfReader::ub(int bits) {
    uint64_t value = 0;
    while (bits > 0) {
        if (bitsLeft_ == 0) {
            if (position_ >= data_.size()) {
                fail();
                return 0;
            }
            bitBuffer_ = data_[position_++];
            bitsLeft_ = 8;
        }
        const int take = bits < bitsLeft_ ? bits : bitsLeft_;
        bitsLeft_ -= take;
        bits -= take;
        value = (value << take) | ((bitBuffer_ >> bitsLeft_) & ((1u << take) - 1));
    }
    return static_cast<uint32_t>(value);
}

int32_t SwfReader::sb(int bits) {
    if (bits <= 0) return 0;
    const uint32_t raw = ub(bits);
    if (bits >= 32) return static_cast<int32_t>(raw);
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((raw ^ sign) - sign);
}

}  // namespace kelvorn::player
