// AVM1 action codes and the emitter that writes one code body's actions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvorn::asc {

// The action codes the compiler writes.
enum Op : uint8_t {
    // Codes below 0x80 are written as a single byte by op; codes from 0x80 up carry a 16-bit
    // length and data, which is why action, push and jump add the length after them.
    kActEnd = 0x00,
    kSubtract = 0x0B,
    kMultiply = 0x0C,
    kDivide = 0x0D,
    kNot = 0x12,
    kPop = 0x17,
    kGetVariable = 0x1C,
    kSetVariable = 0x1D,
    kTrace = 0x26,
    kGetTime = 0x34,
    kDelete = 0x3A,
    kDelete2 = 0x3B,
    kDefineLocal = 0x3C,
    kCallFunction = 0x3D,
    kReturn = 0x3E,
    kModulo = 0x3F,
    kNewObject = 0x40,
    kDefineLocal2 = 0x41,
    kInitArray = 0x42,
    kInitObject = 0x43,
    kTypeOf = 0x44,
    kAdd2 = 0x47,
    kLess2 = 0x48,
    kEquals2 = 0x49,
    kToNumber = 0x4A,
    kPushDuplicate = 0x4C,
    kGetMember = 0x4E,
    kSetMember = 0x4F,
    kIncrement = 0x50,
    kDecrement = 0x51,
    kCallMethod = 0x52,
    kNewMethod = 0x53,
    kInstanceOf = 0x54,
    kEnumerate2 = 0x55,
    kBitAnd = 0x60,
    kBitOr = 0x61,
    kBitXor = 0x62,
    kBitLShift = 0x63,
    kBitRShift = 0x64,
    kBitURShift = 0x65,
    kStrictEquals = 0x66,
    kGreater = 0x67,
    kStoreRegister = 0x87,
    kConstantPool = 0x88,
    kDefineFunction2 = 0x8E,
    kPush = 0x96,
    kJump = 0x99,
    kGetURL2 = 0x9A,
    kIf = 0x9D,
};

// A 16-bit value, little-endian as everything in a SWF file.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Action bytes of one code body, with labels resolved when the body is finished.
class Emitter {
public:
    std::vector<uint8_t> bytes;

    // Clears lastPush_ so that a later push starts a new Push instead of growing one that no
    // longer ends the byte stream.
    void op(uint8_t code) {
        lastPush_ = kNone;
        bytes.push_back(code);
    }

    // put16 keeps only the low 16 bits of the size, so callers keep data under 65536 bytes.
    void action(uint8_t code, const std::vector<uint8_t>& data) {
        lastPush_ = kNone;
        bytes.push_back(code);
        put16(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }

    // Consecutive pushes share one Push action.
    void push(const std::vector<uint8_t>& item) {
        // lastPush_ is the offset of the code byte of the Push that still ends the stream; its
        // length sits at +1 and +2. For example, a Push holding 3 bytes followed by a 5-byte item
        // becomes one Push of length 8.
        if (lastPush_ != kNone) {
            size_t length = bytes[lastPush_ + 1] | (bytes[lastPush_ + 2] << 8);
            // The length field holds at most 0xFFFF; past that, a fresh Push is started.
            if (length + item.size() <= 0xFFFF) {
                bytes.insert(bytes.end(), item.begin(), item.end());
                length += item.size();
                bytes[lastPush_ + 1] = uint8_t(length);
                bytes[lastPush_ + 2] = uint8_t(length >> 8);
                return;
            }
        }
        size_t start = bytes.size();
        action(kPush, item);
        lastPush_ = start;
    }

    // A label stays unbound (kNone) until bind gives it the current offset; jump may refer to it
    // before or after that.
    int label() {
        labels_.push_back(kNone);
        return int(labels_.size() - 1);
    }
    void bind(int label) {
        labels_[size_t(label)] = bytes.size();
        // Without this reset, a push after the label could merge into a Push before it. A jump to
        // the label would then land past the start of that Push and skip the merged values.
        lastPush_ = kNone;
    }
    void jump(uint8_t code, int label) {
        // op writes only the code byte, so the length 2 and a placeholder offset are added by
        // hand; resolve fills the placeholder.
        op(code);
        put16(bytes, 2);
        fixups_.push_back({bytes.size(), label});
        put16(bytes, 0);
    }
    void storeRegister(int r) { action(kStoreRegister, {uint8_t(r)}); }

    // False when a jump does not fit in a signed 16-bit offset.
    bool resolve() {
        for (auto [at, label] : fixups_) {
            // The offset counts from the end of the jump action, which is the end of its 2-byte
            // field. For example, a field at 10 and a label at 20 give 20 − 12 = 8, and a backward
            // label gives a negative value stored as two's complement.
            long offset = long(labels_[size_t(label)]) - long(at + 2);
            if (offset < -32768 || offset > 32767) return false;
            bytes[at] = uint8_t(offset);
            bytes[at + 1] = uint8_t(uint16_t(offset) >> 8);
        }
        return true;
    }

private:
    static constexpr size_t kNone = size_t(-1);
    size_t lastPush_ = kNone;
    std::vector<size_t> labels_;
    // Each fixup pairs the offset of a jump's 2-byte field with the index of its label.
    std::vector<std::pair<size_t, int>> fixups_;
};

}  // namespace kelvorn::asc
