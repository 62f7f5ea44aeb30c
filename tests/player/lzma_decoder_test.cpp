// The player's LZMA decoder against liblzma's encoder: every property setting, streams with
// and without an end marker, and damaged streams that must stop with a reason and keep only
// sound output.
#include <gtest/gtest.h>

#include <random>

#include "player/lzma_decoder.h"
#include "player/movie.h"
#include "player/swf_file.h"
#include "tests/player/lzma_reference.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

// Text-like data with repeats near and far, so that every kind of match and rep is coded.
std::vector<uint8_t> mixedBytes(size_t n) {
    const std::string words[] = {"shape ", "sprite ", "frame ", "button ", "\x00\x01\x02\x03", "gradient\n"};
    std::mt19937 g(7);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        if (g() % 5 == 0 && v.size() > 300) {
            const size_t from = g() % (v.size() - 200);
            v.insert(v.end(), v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + g() % 200));
        } else {
            const std::string& w = words[g() % 6];
            v.insert(v.end(), w.begin(), w.end());
            v.push_back(static_cast<uint8_t>(g()));
        }
    }
    v.resize(n);
    return v;
}

LzmaResult decode(const LzmaEncoded& e, size_t expected, std::vector<uint8_t>& out) {
    auto properties = readLzmaProperties(e.properties);
    EXPECT_TRUE(properties);
    return decodeLzma(*properties, e.coded, expected, out);
}

struct RoundTrip {
    const char* name;
    std::vector<uint8_t> data;
    LzmaSettings settings;
};

}  // namespace

TEST(LzmaDecoder, DecodesWhatLiblzmaEncodes) {
    const std::vector<uint8_t> mixed = mixedBytes(300'000);
    const std::vector<RoundTrip> cases = {
        {"empty", {}, {}},
        {"empty with end marker", {}, {.endMarker = true}},
        {"one byte", {'x'}, {}},
        {"incompressible", randomBytes(70'000, 1), {}},
        {"incompressible with end marker", randomBytes(70'000, 2), {.endMarker = true}},
        {"a megabyte of one byte", std::vector<uint8_t>(1 << 20, 0xAB), {.endMarker = true}},
        {"mixed, defaults", mixed, {}},
        {"mixed, lc0 lp0 pb0", mixed, {.lc = 0, .lp = 0, .pb = 0}},
        {"mixed, lc4 lp0 pb4", mixed, {.lc = 4, .lp = 0, .pb = 4, .endMarker = true}},
        {"mixed, lc0 lp4 pb1", mixed, {.lc = 0, .lp = 4, .pb = 1}},
        {"mixed, lc1 lp2 pb3", mixed, {.lc = 1, .lp = 2, .pb = 3, .endMarker = true}},
        {"mixed, small dictionary", mixed, {.dictionarySize = 4096}},
        {"mixed, large dictionary, fast preset", mixed, {.dictionarySize = 1u << 24, .preset = 1}},
        {"mixed, extreme preset", mixed, {.dictionarySize = 1u << 20, .preset = 9, .extreme = true}},
    };
    for (const auto& c : cases) {
        const LzmaEncoded e = lzmaEncode(c.data, c.settings);
        std::vector<uint8_t> out = {'h', 'e', 'a', 'd'};  // decoding appends after what is there
        const LzmaResult r = decode(e, c.data.size(), out);
        EXPECT_TRUE(r.ok()) << c.name << ": " << r.error;
        EXPECT_EQ(r.written, c.data.size()) << c.name;
        ASSERT_EQ(out.size(), c.data.size() + 4) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin() + 4)) << c.name;
    }
}

TEST(LzmaDecoder, TheExpectedLengthBoundsTheOutput) {
    const std::vector<uint8_t> data = mixedBytes(50'000);
    for (bool marker : {false, true}) {
        const LzmaEncoded e = lzmaEncode(data, {.endMarker = marker});
        std::vector<uint8_t> out;
        LzmaResult r = decode(e, 12'345, out);  // a shorter declared length: the rest is ignored
        EXPECT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(out.size(), 12'345u);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

        out.clear();
        r = decode(e, data.size() + 100, out);  // a longer one: the stream ends first
        EXPECT_FALSE(r.ok()) << marker;
        EXPECT_EQ(r.written, data.size());
        EXPECT_EQ(out, data);
    }
}

namespace {

// Writes range-coded bits with fresh models (every probability at one half): enough to
// build the first symbols of a stream by hand, as no decoder-side model is met twice.
class FreshBitWriter {
public:
    FreshBitWriter& bits(uint32_t value, int count) {
        while (count-- > 0) bit((value >> count) & 1);
        return *this;
    }
    // Bits of even odds without a model, as the high bits of long distances are coded.
    FreshBitWriter& direct(uint32_t value, int count) {
        while (count-- > 0) {
            range_ >>= 1;
            if ((value >> count) & 1) low_ += range_;
            while (range_ < (1u << 24)) range_ <<= 8, shiftLow();
        }
        return *this;
    }
    std::vector<uint8_t> finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
        return out_;
    }

private:
    void bit(uint32_t b) {
        const uint32_t bound = (range_ >> 11) * 1024;
        if (b) low_ += bound, range_ -= bound;
        else range_ = bound;
        while (range_ < (1u << 24)) range_ <<= 8, shiftLow();
    }
    void shiftLow() {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t pending = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(pending + carry));
                pending = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++cacheSize_;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }

    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t cacheSize_ = 1;
    std::vector<uint8_t> out_;
};

// The literal 'A' (not a match, then its eight bits).
FreshBitWriter literalA() { return std::move(FreshBitWriter().bits(0, 1).bits('A', 8)); }

}  // namespace

TEST(LzmaDecoder, DamagedStreamsStopWithAReasonAndKeepOnlySoundOutput) {
    const std::vector<uint8_t> data = mixedBytes(20'000);
    const LzmaEncoded good = lzmaEncode(data, {});
    struct Damaged {
        const char* name;
        std::vector<uint8_t> coded;
        const char* reason;
        size_t maxWritten;
    };
    std::vector<uint8_t> badStart = good.coded;
    badStart[0] = 1;
    const std::vector<Damaged> cases = {
        {"cut in half", {good.coded.begin(), good.coded.begin() + static_cast<ptrdiff_t>(good.coded.size() / 2)},
         "cut short", data.size() - 1},
        {"only the range coder's start", {good.coded.begin(), good.coded.begin() + 5}, "cut short", 0},
        {"shorter than the range coder's start", {0, 0, 0}, "range-coded", 0},
        {"a first byte other than zero", badStart, "range-coded", 0},
        // A match (1), not a rep (0), length 2 (0 then 000), distance slot 3: three bytes
        // back from the second byte.
        {"a match reaching before the data", literalA().bits(1, 1).bits(0, 1).bits(0, 4).bits(3, 6).finish(),
         "before the start", 1},
        {"a repeat before any data", FreshBitWriter().bits(1, 1).bits(1, 1).finish(), "before any", 0},
        {"an end marker before the expected length",
         literalA().bits(1, 1).bits(0, 1).bits(0, 4).bits(63, 6).direct(0x3FFFFFF, 26).bits(0xF, 4).finish(),
         "ends before", 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        const LzmaResult r = decodeLzma(*readLzmaProperties(good.properties), c.coded, data.size(), out);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
        EXPECT_LE(r.written, c.maxWritten) << c.name;
        EXPECT_EQ(out.size(), r.written) << c.name;
        if (c.maxWritten == 1 && r.written == 1) {
            EXPECT_EQ(out[0], 'A') << c.name;
        }
        if (c.maxWritten > 1) {
            EXPECT_GT(r.written, 0u) << c.name;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << c.name;
        }
    }
}

TEST(LzmaDecoder, PropertiesOutOfRangeAreRefused) {
    std::string error;
    EXPECT_FALSE(readLzmaProperties(std::vector<uint8_t>{9 * 5 * 5, 0, 0, 1, 0}, &error));
    EXPECT_NE(error.find("out of range"), std::string::npos);
    EXPECT_FALSE(readLzmaProperties(std::vector<uint8_t>{0x5D, 0, 0}, &error));
    auto p = readLzmaProperties(std::vector<uint8_t>{9 * 5 * 5 - 1, 0x00, 0x00, 0x10, 0x00});
    ASSERT_TRUE(p);  // lc 8, lp 4, pb 4: more than liblzma takes, but valid
    EXPECT_EQ(p->literalContextBits, 8);
    EXPECT_EQ(p->literalPositionBits, 4);
    EXPECT_EQ(p->positionBits, 4);
    EXPECT_EQ(p->dictionarySize, 1u << 20);
}

// A "ZWS" file that declares far more than its stream holds costs the memory of what the
// stream really holds, and a movie whose stream breaks in its header says why.
TEST(SwfFile, ZwsLengthsAndDamage) {
    MovieOptions o;
    o.compression = 'Z';
    std::vector<uint8_t> bytes = movie({rectangleShape(1, 20, 20, 0xFF0000), place2(1, 1), showFrame()}, o);
    const uint32_t huge = 200u << 20;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(huge >> (8 * i));
    auto file = SwfFile::open(bytes);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->incomplete());
    EXPECT_LT(file->body().size(), 1u << 20);
    auto m = Movie::read(bytes);
    ASSERT_TRUE(m);
    EXPECT_NE(m->find<Shape>(1), nullptr);

    bytes.resize(20);  // the header's stage rectangle is lost with the stream
    std::string error;
    EXPECT_FALSE(SwfFile::open(bytes, &error));
    EXPECT_NE(error.find("LZMA"), std::string::npos) << error;
    bytes[12] = 9 * 5 * 5;
    EXPECT_FALSE(SwfFile::open(bytes, &error));
    EXPECT_NE(error.find("properties"), std::string::npos) << error;
}
