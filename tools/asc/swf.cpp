// SWF container: header, tag records and the few definition tags a glue or test movie needs.
#include <cmath>

#include "tools/asc/compiler.h"

namespace kelvorn::asc {
namespace {

enum TagCode : int {
    kEnd = 0,
    kShowFrame = 1,
    kDefineShape = 2,
    kSetBackgroundColor = 9,
    kDoAction = 12,
    kPlaceObject2 = 26,
    kScriptLimits = 65,
    kFileAttributes = 69,
    kStandinScript = 1000,
};

class BitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = uint8_t((current_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) flushByte();
        }
    }
    void signedBits(int32_t value, int count) { bits(uint32_t(value) & ((count == 32) ? ~0u : ((1u << count) - 1)), count); }
    std::vector<uint8_t> finish() {
        if (used_) {
            current_ = uint8_t(current_ << (8 - used_));
            flushByte();
        }
        return std::move(out_);
    }

private:
    void flushByte() {
        out_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// Bits needed to hold every value as a signed number.
int signedBitCount(std::initializer_list<int32_t> values) {
    int n = 1;
    for (int32_t v : values) {
        int needed = 1;
        uint32_t magnitude = uint32_t(v < 0 ? ~v : v);
        while (magnitude) {
            ++needed;
            magnitude >>= 1;
        }
        n = std::max(n, needed);
    }
    return n;
}

std::vector<uint8_t> rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    BitWriter w;
    int n = signedBitCount({xMin, xMax, yMin, yMax});
    w.bits(uint32_t(n), 5);
    w.signedBits(xMin, n);
    w.signedBits(xMax, n);
    w.signedBits(yMin, n);
    w.signedBits(yMax, n);
    return w.finish();
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void tag(std::vector<uint8_t>& out, int code, const std::vector<uint8_t>& body) {
    // DoAction and the test script always use the long form, so their bodies stay at a
    // fixed offset whatever their size.
    bool longForm = body.size() >= 63 || code == kDoAction || code == kStandinScript;
    put16(out, uint32_t(code << 6) | (longForm ? 0x3F : uint32_t(body.size())));
    if (longForm) put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// A 20 x 20 pixel grey square at (10, 10): the glue movie's visible placeholder.
std::vector<uint8_t> shapeTag() {
    std::vector<uint8_t> body;
    put16(body, 1);  // character id
    auto bounds = rect(200, 600, 200, 600);
    body.insert(body.end(), bounds.begin(), bounds.end());
    body.push_back(1);     // one fill style
    body.push_back(0x00);  // solid
    body.push_back(0xCC);
    body.push_back(0xCC);
    body.push_back(0xCC);
    body.push_back(0);  // no line styles
    BitWriter w;
    w.bits(1, 4);  // fill bits
    w.bits(0, 4);  // line bits
    // style change: move to (200, 200), fill style 1
    w.bits(0, 1);
    w.bits(0, 1);  // new styles
    w.bits(0, 1);  // line style
    w.bits(1, 1);  // fill style 1
    w.bits(0, 1);  // fill style 0
    w.bits(1, 1);  // move to
    int moveBits = signedBitCount({200});
    w.bits(uint32_t(moveBits), 5);
    w.signedBits(200, moveBits);
    w.signedBits(200, moveBits);
    w.bits(1, 1);  // fill style 1 index
    auto edge = [&w](bool vertical, int32_t delta) {
        int n = signedBitCount({delta});
        w.bits(1, 1);  // edge
        w.bits(1, 1);  // straight
        w.bits(uint32_t(n - 2), 4);
        w.bits(0, 1);  // not general
        w.bits(vertical ? 1 : 0, 1);
        w.signedBits(delta, n);
    };
    edge(false, 400);
    edge(true, 400);
    edge(false, -400);
    edge(true, -400);
    w.bits(0, 6);  // end of shape
    auto records = w.finish();
    body.insert(body.end(), records.begin(), records.end());
    return body;
}

}  // namespace

std::vector<uint8_t> writeMovie(const MovieSettings& s, const std::vector<std::vector<uint8_t>>& actionBlocks) {
    std::vector<uint8_t> tags;
    if (s.scriptLimits) {
        std::vector<uint8_t> b;
        put16(b, uint32_t(s.maxRecursion));
        put16(b, uint32_t(s.scriptTimeout));
        tag(tags, kScriptLimits, b);
    }
    {
        std::vector<uint8_t> b;
        put32(b, 0);
        tag(tags, kFileAttributes, b);
    }
    tag(tags, kSetBackgroundColor, {uint8_t(s.background >> 16), uint8_t(s.background >> 8), uint8_t(s.background)});
    for (const auto& block : actionBlocks) tag(tags, kDoAction, block);
    if (s.shape) {
        tag(tags, kDefineShape, shapeTag());
        tag(tags, kPlaceObject2, {0x02, 1, 0, 1, 0});  // has character; depth 1; character 1
    }
    if (s.hasTestScript) tag(tags, kStandinScript, std::vector<uint8_t>(s.testScript.begin(), s.testScript.end()));
    tag(tags, kShowFrame, {});
    tag(tags, kEnd, {});

    std::vector<uint8_t> out = {'F', 'W', 'S', uint8_t(s.version), 0, 0, 0, 0};
    auto frame = rect(0, s.width * 20, 0, s.height * 20);
    out.insert(out.end(), frame.begin(), frame.end());
    put16(out, uint32_t(std::lround(s.frameRate * 256)) & 0xFFFF);
    put16(out, 1);  // frame count
    out.insert(out.end(), tags.begin(), tags.end());
    uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(length >> (8 * i));
    return out;
}

}  // namespace kelvorn::asc
