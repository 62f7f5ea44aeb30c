#include "player/swf_reader.h"

#include <cstring>

namespace kelvorn::player {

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

// Near the end, and for fields wider than 32 bits (only damaged files have them; their low
// 32 bits are kept), a bit at a time.
uint32_t SwfReader::ubSlow(int bits) {
    uint64_t value = 0;
    for (; bits > 0; --bits) {
        if (position_ >= data_.size()) {
            fail();
            return 0;
        }
        value = (value << 1) | ((data_[position_] >> (7 - bitOffset_)) & 1u);
        if (++bitOffset_ == 8) {
            bitOffset_ = 0;
            ++position_;
        }
    }
    return static_cast<uint32_t>(value);
}

}  // namespace kelvorn::player
