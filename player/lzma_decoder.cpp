/*
 * Decodes a raw LZMA stream of known output length, appending to a caller's vector. RangeDecoder
 * turns the coded bytes into bits under adaptive probabilities. Model holds all probability
 * tables, with the literal tables sized by the stream's properties. Decoder runs the state machine
 * that picks literals, new matches or repeats of the last four distances, and copies matches out
 * of the output already written. readLzmaProperties unpacks the five properties bytes that
 * decodeLzma needs. An error comes back as text together with the count of bytes decoded, and
 * those bytes stay in the output.
 */
#include "player/lzma_decoder.h"

#include <algorithm>
#include <array>

namespace kelvorn::player {
namespace {

// Probabilities are 11-bit fractions of "the next bit is 0", adapted by a 1/32 step.
using Prob = uint16_t;
constexpr int kProbBits = 11;
constexpr Prob kProbHalf = 1 << (kProbBits - 1);
constexpr int kAdaptShift = 5;
// Once the range drops below 2^24 a byte is shifted in, keeping enough precision for the 11-bit
// multiply in bit().
constexpr uint32_t kTopValue = 1u << 24;

constexpr int kStates = 12;
constexpr int kMaxPositionStates = 1 << 4;
constexpr int kLiteralStates = 7;  // states below this one last coded a literal
constexpr int kMinMatch = 2;
// That is 273, the longest match.
constexpr int kMaxMatch = kMinMatch + 8 + 8 + 256 - 1;
constexpr int kLengthToDistanceStates = 4;
constexpr int kFirstCodedSlot = 4;    // slots below are distances by themselves
constexpr int kEndSlotModel = 14;     // slots from here code their low 4 bits with the aligned coder
// That is 128. Distances below it code all their low bits with the special models.
constexpr int kFullDistances = 1 << (kEndSlotModel >> 1);
constexpr int kAlignBits = 4;
// Slot 63 with every footer bit set gives (3 << 30) + ((2^26 - 1) << 4) + 15 = 0xFFFFFFFF.
constexpr uint32_t kEndMarker = 0xFFFFFFFF;

// Reads the coded bytes. Past the end it feeds zeros and remembers it, so that the symbol
// being decoded is discarded rather than trusted.
class RangeDecoder {
public:
    explicit RangeDecoder(Bytes in) : in_(in) {}

    // The first byte is always zero; the next four load the code.
    bool start() {
        // One zero byte plus four code bytes are needed.
        if (in_.size() < 5 || in_[0] != 0) return false;
        pos_ = 1;
        for (int i = 0; i < 4; ++i) code_ = code_ << 8 | next();
        // The code must lie below the range. With range still 0xFFFFFFFF, a code equal to it could
        // never decode.
        return code_ != range_;
    }

    bool overran() const { return overran_; }

    unsigned bit(Prob& p) {
        // For example, p = 1024 (half) with a full range gives bound 0x1FFFFF * 1024. A code below
        // that decodes as 0.
        const uint32_t bound = (range_ >> kProbBits) * p;
        unsigned b;
        if (code_ < bound) {
            range_ = bound;
            // A 0 moves p a 32nd of the way toward 2048; 1024 becomes 1056.
            p += ((1 << kProbBits) - p) >> kAdaptShift;
            b = 0;
        } else {
            range_ -= bound;
            code_ -= bound;
            p -= p >> kAdaptShift;
            b = 1;
        }
        normalize();
        return b;
    }

    // Bits of even odds, without a model: the high bits of long distances.
    uint32_t direct(int count) {
        uint32_t value = 0;
        while (count-- > 0) {
            // Halving the range makes each bit even odds. The code in the upper half means 1.
            range_ >>= 1;
            const uint32_t b = code_ >= range_;
            if (b) code_ -= range_;
            value = value << 1 | b;
            normalize();
        }
        return value;
    }

    // A symbol of `bits` bits, highest first, each bit's model picked by the bits before it.
    template <size_t N>
    uint32_t tree(std::array<Prob, N>& probs, int bits, size_t base = 0) {
        uint32_t m = 1;
        // m starts at 1, so each level indexes a distinct node. For example, 3 bits read 1, 0, 1
        // take m through 3, 6, 13, and 13 - 8 = 5.
        for (int i = 0; i < bits; ++i) m = m << 1 | bit(probs[base + m]);
        return m - (1u << bits);
    }

    // The same, lowest bit first.
    template <size_t N>
    uint32_t reverseTree(std::array<Prob, N>& probs, int bits, size_t base = 0) {
        uint32_t m = 1, value = 0;
        for (int i = 0; i < bits; ++i) {
            const unsigned b = bit(probs[base + m]);
            m = m << 1 | b;
            // The first bit decoded is the lowest bit of the value.
            value |= b << i;
        }
        return value;
    }

private:
    uint8_t next() {
        if (pos_ < in_.size()) return in_[pos_++];
        // The flag is checked after each symbol, so zeros fed here never end up in the output.
        overran_ = true;
        return 0;
    }
    void normalize() {
        if (range_ < kTopValue) {
            range_ <<= 8;
            code_ = code_ << 8 | next();
        }
    }

    Bytes in_;
    size_t pos_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint32_t code_ = 0;
    bool overran_ = false;
};

// Match lengths: 8 short ones and 8 middle ones per position state, then 256 long ones.
struct LengthModel {
    Prob choice = kProbHalf, choice2 = kProbHalf;
    std::array<Prob, kMaxPositionStates << 3> low, mid;
    std::array<Prob, 256> high;

    LengthModel() {
        low.fill(kProbHalf);
        mid.fill(kProbHalf);
        high.fill(kProbHalf);
    }

    // 0-based: the match is this plus kMinMatch long.
    uint32_t decode(RangeDecoder& rc, uint32_t positionState) {
        // Each position state has 8 entries in low and mid, of which the 3-bit tree uses 1 to 7.
        // The results span 0-7, 8-15 and 16-271, which gives match lengths 2 to 273.
        if (rc.bit(choice) == 0) return rc.tree(low, 3, positionState << 3);
        if (rc.bit(choice2) == 0) return 8 + rc.tree(mid, 3, positionState << 3);
        return 16 + rc.tree(high, 8);
    }
};

struct Model {
    // Each literal context has 0x300 probabilities: 256 for plain literals and two sets of 256 for
    // the match-byte bit being 0 or 1. With lc = 3 and lp = 0 that is 0x300 * 8 = 6144.
    explicit Model(const LzmaProperties& p) : literals(size_t{0x300} << (p.literalContextBits + p.literalPositionBits), kProbHalf) {
        for (auto* a : {&isMatch, &isRep0Long}) a->fill(kProbHalf);
        for (auto* a : {&isRep, &isRepG0, &isRepG1, &isRepG2}) a->fill(kProbHalf);
        for (auto& s : slots) s.fill(kProbHalf);
        special.fill(kProbHalf);
        align.fill(kProbHalf);
    }

    std::vector<Prob> literals;
    std::array<Prob, kStates * kMaxPositionStates> isMatch, isRep0Long;
    std::array<Prob, kStates> isRep, isRepG0, isRepG1, isRepG2;
    // There is one slot model per length group: lengths 2, 3, 4, and 5 or more.
    std::array<std::array<Prob, 1 << 6>, kLengthToDistanceStates> slots;
    // That is 1 + 128 - 14 = 115 entries, shared by slots 4 to 13 through the per-slot base.
    std::array<Prob, 1 + kFullDistances - kEndSlotModel> special;
    std::array<Prob, 1 << kAlignBits> align;
    LengthModel matchLength, repLength;
};

// States 0 to 6 say the last packet was a literal. A literal maps 0-3 to 0, 4-9 to s - 3 and 10-11
// to s - 6, so 7 becomes 4.
int afterLiteral(int s) { return s < 4 ? 0 : s < 10 ? s - 3 : s - 6; }
// Matches and repeats go to 7 to 11, the choice depending on whether a literal came just before.
int afterMatch(int s) { return s < kLiteralStates ? 7 : 10; }
int afterRep(int s) { return s < kLiteralStates ? 8 : 11; }
int afterShortRep(int s) { return s < kLiteralStates ? 9 : 11; }

class Decoder {
public:
    // Decoding appends after whatever out already holds. limit_ counts the expected size from
    // there.
    Decoder(const LzmaProperties& p, Bytes coded, size_t limit, std::vector<uint8_t>& out)
        : rc_(coded), model_(p), lc_(p.literalContextBits), lpMask_((1u << p.literalPositionBits) - 1),
          pbMask_((1u << p.positionBits) - 1), out_(out), start_(out.size()), pos_(out.size()),
          limit_(out.size() + limit) {}

    LzmaResult run() {
        const char* error = decode();
        // This cuts off the room that reserve added but that was never written, on success and on
        // error alike.
        out_.resize(pos_);
        return {pos_ - start_, error ? error : ""};
    }

private:
    const char* decode();
    void literal();
    uint32_t distance(uint32_t length);

    // Room for the longest match: the buffer doubles as data arrives, up to the limit.
    void reserve() {
        // Nothing happens with a longest match's worth of room left or at the limit. Otherwise the
        // buffer doubles, to at least 64 KiB past pos_ and at most limit_. An empty output with a
        // 1 MiB limit grows to 65536.
        if (out_.size() - pos_ >= kMaxMatch || out_.size() == limit_) return;
        out_.resize(std::min(limit_, std::max(out_.size() * 2, pos_ + size_t{64} * 1024)));
    }
    // Distances are stored less one, so 0 is the byte just written.
    uint8_t back(uint32_t distance) const { return out_[pos_ - distance - 1]; }

    RangeDecoder rc_;
    Model model_;
    const int lc_;
    const uint32_t lpMask_, pbMask_;
    std::vector<uint8_t>& out_;
    const size_t start_;
    size_t pos_;
    const size_t limit_;
    int state_ = 0;
    uint32_t rep_[4] = {0, 0, 0, 0};  // the last four distances, less one
};

void Decoder::literal() {
    // Bytes held before start_ are not used as context. The first literal sees 0.
    const uint32_t previous = pos_ > start_ ? out_[pos_ - 1] : 0;
    const uint32_t position = static_cast<uint32_t>(pos_ - start_);
    // For example, lc = 3, lp = 0 and a previous byte of 0xC5 give 0xC5 >> 5 = 6, a base of 0x300
    // * 6.
    const size_t base = size_t{0x300} * (((position & lpMask_) << lc_) + (previous >> (8 - lc_)));
    Prob* probs = model_.literals.data() + base;
    uint32_t symbol = 1;
    if (state_ >= kLiteralStates) {
        // After a match the byte at the last distance predicts this one, bit by bit, for as
        // long as the two agree.
        uint32_t matchByte = back(rep_[0]);
        do {
            const uint32_t matchBit = (matchByte >> 7) & 1;
            matchByte <<= 1;
            const uint32_t b = rc_.bit(probs[((1 + matchBit) << 8) + symbol]);
            symbol = symbol << 1 | b;
            // After the first disagreement the match byte no longer helps, and the rest use the
            // plain models.
            if (matchBit != b) break;
        } while (symbol < 0x100);
    }
    while (symbol < 0x100) symbol = symbol << 1 | rc_.bit(probs[symbol]);
    out_[pos_] = static_cast<uint8_t>(symbol);
}

uint32_t Decoder::distance(uint32_t length) {
    // length is 0-based here, so the groups are matches of 2, 3, 4 and 5 or more.
    const uint32_t slot = rc_.tree(model_.slots[std::min<uint32_t>(length, kLengthToDistanceStates - 1)], 6);
    if (slot < kFirstCodedSlot) return slot;
    const int footerBits = static_cast<int>(slot >> 1) - 1;
    // For example, slot 9 gives 3 footer bits and d = 3 << 3 = 24, for distances 24 to 31, with
    // special models based at 24 - 9 = 15.
    uint32_t d = (2 | (slot & 1)) << footerBits;
    if (slot < kEndSlotModel) return d + rc_.reverseTree(model_.special, footerBits, d - slot);
    // From slot 14 on, the middle bits have even odds and only the lowest four are modelled.
    d += rc_.direct(footerBits - kAlignBits) << kAlignBits;
    return d + rc_.reverseTree(model_.align, kAlignBits);
}

const char* Decoder::decode() {
    if (!rc_.start()) return "the LZMA stream does not start as a range-coded stream";
    while (pos_ < limit_) {
        reserve();
        // The state and the low position bits together pick isMatch and isRep0Long: context is
        // state * 16 + posState.
        const uint32_t posState = static_cast<uint32_t>(pos_ - start_) & pbMask_;
        const size_t context = (static_cast<size_t>(state_) << 4) + posState;
        if (rc_.bit(model_.isMatch[context]) == 0) {
            literal();
            // A literal decoded from zeros past the end is not trusted.
            if (rc_.overran()) return "the LZMA stream is cut short";
            state_ = afterLiteral(state_);
            ++pos_;
            continue;
        }
        uint32_t length;
        if (rc_.bit(model_.isRep[state_]) != 0) {
            // A repeat needs earlier output from this call to copy.
            if (pos_ == start_) return "the LZMA stream repeats data before any was decoded";
            if (rc_.bit(model_.isRepG0[state_]) == 0) {
                // A short repeat copies a single byte from the last distance.
                if (rc_.bit(model_.isRep0Long[context]) == 0) {
                    if (rc_.overran()) return "the LZMA stream is cut short";
                    state_ = afterShortRep(state_);
                    out_[pos_] = back(rep_[0]);
                    ++pos_;
                    continue;
                }
            } else {
                uint32_t d;
                // The distance chosen moves to the front, and the ones ahead of it shift back one
                // place.
                if (rc_.bit(model_.isRepG1[state_]) == 0) {
                    d = rep_[1];
                } else {
                    if (rc_.bit(model_.isRepG2[state_]) == 0) {
                        d = rep_[2];
                    } else {
                        d = rep_[3];
                        rep_[3] = rep_[2];
                    }
                    rep_[2] = rep_[1];
                }
                rep_[1] = rep_[0];
                rep_[0] = d;
            }
            length = model_.repLength.decode(rc_, posState);
            state_ = afterRep(state_);
        } else {
            // A new match pushes every held distance back; the oldest one is dropped.
            rep_[3] = rep_[2];
            rep_[2] = rep_[1];
            rep_[1] = rep_[0];
            length = model_.matchLength.decode(rc_, posState);
            state_ = afterMatch(state_);
            rep_[0] = distance(length);
            if (rc_.overran()) return "the LZMA stream is cut short";
            if (rep_[0] == kEndMarker) return "the LZMA stream ends before its expected length";
            // rep_[0] is the distance less one, so equality would already read the byte before
            // start_.
            if (rep_[0] >= pos_ - start_) return "an LZMA match reaches back before the start of the data";
        }
        if (rc_.overran()) return "the LZMA stream is cut short";
        // A match may run past the expected length only in a damaged stream; its start is
        // still sound, so it is kept up to the end.
        const size_t count = std::min<size_t>(length + kMinMatch, limit_ - pos_);
        // This is where the match starts. It may overlap the bytes being written.
        const size_t from = pos_ - rep_[0] - 1;
        // Distance 1 repeats a single byte. Other distances are copied forward one byte at a time,
        // so an overlap such as distance 2 over 6 bytes repeats the pair three times.
        if (rep_[0] == 0) {
            std::fill_n(out_.begin() + static_cast<ptrdiff_t>(pos_), count, out_[from]);
        } else {
            for (size_t i = 0; i < count; ++i) out_[pos_ + i] = out_[from + i];
        }
        pos_ += count;
    }
    return nullptr;
}

}  // namespace

// The first byte packs lc + 9 * (lp + 5 * pb). For example, 93 gives lc = 3, then 10 gives lp = 0
// and pb = 2. Values of 225 and above cannot be split that way.
std::optional<LzmaProperties> readLzmaProperties(Bytes bytes, std::string* error) {
    if (bytes.size() < 5) {
        if (error) *error = "the LZMA properties are cut short";
        return std::nullopt;
    }
    int d = bytes[0];
    if (d >= 9 * 5 * 5) {
        if (error) *error = "the LZMA properties byte is out of range";
        return std::nullopt;
    }
    LzmaProperties p;
    p.literalContextBits = d % 9;
    d /= 9;
    p.literalPositionBits = d % 5;
    p.positionBits = d / 5;
    // Bytes 1 to 4 are read by SwfReader as the dictionary size.
    p.dictionarySize = SwfReader(bytes.subspan(1, 4)).u32();
    return p;
}

LzmaResult decodeLzma(const LzmaProperties& properties, Bytes coded, size_t expectedSize, std::vector<uint8_t>& out) {
    return Decoder(properties, coded, expectedSize, out).run();
}

}  // namespace kelvorn::player
