/*
 * Builds byte-exact SWF movies for the player tests. SwfWriter collects bits most significant
 * first into a pending byte and pushes each byte once it is full; every byte-sized write pads to a
 * byte boundary first, so bit fields and whole bytes can be chained freely. Helpers wrap bodies in
 * tag records and encode shapes, placements, buttons and actions, and movie() puts the header, the
 * tags and an end tag together, with optional zlib or LZMA compression. ShapeRecords keeps the
 * style index widths in force, so later records use the widths set by the latest newStyles.
 */
#include "tests/player/swf_builder.h"

#ifdef KELVORN_HAVE_LZMA
#include <lzma.h>
#endif
#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace kelvorn::player::testing {

// Writes the low bits of value, highest first; bits above that count are dropped, and a partial
// byte stays in pending_ until 8 bits have gathered.
SwfWriter& SwfWriter::ub(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        pending_ = (pending_ << 1) | ((value >> i) & 1u);
        if (++used_ == 8) {
            out_.push_back(static_cast<uint8_t>(pending_));
            pending_ = 0, used_ = 0;
        }
    }
    return *this;
}

// Pads with zero bits up to the next byte boundary; when already aligned it writes nothing.
SwfWriter& SwfWriter::align() {
    if (used_) ub(0, 8 - used_);
    return *this;
}

SwfWriter& SwfWriter::u8(uint32_t v) {
    align();
    out_.push_back(static_cast<uint8_t>(v));
    return *this;
}

// Writes the characters, then a zero terminator.
SwfWriter& SwfWriter::str(const std::string& s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return u8(0);
}

SwfWriter& SwfWriter::bytes(const std::vector<uint8_t>& b) {
    align();
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

// Smallest two's complement width that holds every value, never less than 1: for 100 the bit
// length is 7, so 8; for -1, ~v is 0, so 1.
int signedBits(std::initializer_list<int32_t> values) {
    int n = 1;
    for (int32_t v : values) {
        int needed = 1;
        // Negatives are measured through their complement, so -128 needs the same 8 bits as 127.
        for (uint32_t m = static_cast<uint32_t>(v < 0 ? ~v : v); m; m >>= 1) ++needed;
        n = std::max(n, needed);
    }
    return n;
}

// Rectangle as a 5-bit width, then four signed fields of that width, padded; for 0..12800 all four
// take 15 bits.
SwfWriter& SwfWriter::rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    align();
    const int n = signedBits({xMin, xMax, yMin, yMax});
    ub(n, 5).sb(xMin, n).sb(xMax, n).sb(yMin, n).sb(yMax, n);
    return align();
}

// Scale and rotate fields appear only when they differ from identity, each behind a flag bit with
// its own width; values go in as 16.16 fixed point, so a scale of 1.5 is written as 98304.
SwfWriter& SwfWriter::matrix(int32_t tx, int32_t ty, double scaleX, double scaleY, double rotate0, double rotate1) {
    align();
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    const bool scale = scaleX != 1 || scaleY != 1, rotate = rotate0 != 0 || rotate1 != 0;
    ub(scale, 1);
    if (scale) {
        const int n = signedBits({fixed(scaleX), fixed(scaleY)});
        ub(n, 5).sb(fixed(scaleX), n).sb(fixed(scaleY), n);
    }
    ub(rotate, 1);
    if (rotate) {
        const int n = signedBits({fixed(rotate0), fixed(rotate1)});
        ub(n, 5).sb(fixed(rotate0), n).sb(fixed(rotate1), n);
    }
    // With no translation the width field is written as zero.
    const int n = (tx || ty) ? signedBits({tx, ty}) : 0;
    ub(n, 5).sb(tx, n).sb(ty, n);
    return align();
}

// Colour transform with 3 channels, or 4 with alpha; an empty list leaves that part out and its
// flag clear.
SwfWriter& SwfWriter::cxform(std::initializer_list<int32_t> multiply, std::initializer_list<int32_t> add, bool withAlpha) {
    align();
    std::vector<int32_t> all(multiply);
    all.insert(all.end(), add.begin(), add.end());
    int n = 1;
    for (int32_t v : all) n = std::max(n, signedBits({v}));
    // The add flag comes before the multiply flag, then one shared 4-bit width for all terms.
    ub(add.size() > 0, 1).ub(multiply.size() > 0, 1).ub(n, 4);
    const size_t channels = withAlpha ? 4 : 3;
    // A non-empty list of the wrong length throws std::logic_error.
    if (multiply.size() && multiply.size() != channels) throw std::logic_error("cxform: channel count");
    if (add.size() && add.size() != channels) throw std::logic_error("cxform: channel count");
    for (int32_t v : multiply) sb(v, n);
    for (int32_t v : add) sb(v, n);
    return align();
}

// Pads any partial byte, then hands over the buffer.
std::vector<uint8_t> SwfWriter::take() {
    align();
    return std::move(out_);
}

// Tag record header: the code in the upper 10 bits and the length in the lower 6, e.g. showFrame's
// code 1 with no body gives 0x40.
std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body) {
    SwfWriter w;
    // 0x3F marks the long form, so bodies of 63 bytes or more carry a separate 32-bit length.
    if (body.size() < 0x3F) {
        w.u16(static_cast<uint32_t>(code) << 6 | static_cast<uint32_t>(body.size()));
    } else {
        w.u16(static_cast<uint32_t>(code) << 6 | 0x3F).u32(static_cast<uint32_t>(body.size()));
    }
    return w.bytes(body).take();
}

namespace {

// The .lzma stand-alone stream: properties (5), unpacked size (8), data.
std::vector<uint8_t> lzmaAlone(const std::vector<uint8_t>& in) {
#ifndef KELVORN_HAVE_LZMA
    (void)in;
    throw std::runtime_error("this build writes no LZMA movies");
#else
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&z, &options) != LZMA_OK) throw std::runtime_error("lzma");
    // One pass with LZMA_FINISH into a buffer 1024 bytes larger than the input; if the output does
    // not fit, the stream does not end and the call below throws.
    std::vector<uint8_t> out(in.size() + 1024);
    z.next_in = in.data(), z.avail_in = in.size();
    z.next_out = out.data(), z.avail_out = out.size();
    const lzma_ret rc = lzma_code(&z, LZMA_FINISH);
    out.resize(out.size() - z.avail_out);
    lzma_end(&z);
    if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma");
    return out;
#endif
}

}  // namespace

// Movie body: a stage rectangle in twips (pixels times 20), the frame rate in 8.8 fixed point (24
// fps is 6144), the frame count, the given tags and an end tag.
std::vector<uint8_t> movie(const std::vector<std::vector<uint8_t>>& tags, const MovieOptions& o) {
    SwfWriter body;
    body.rect(0, o.width * 20, 0, o.height * 20)
        .u16(static_cast<uint32_t>(std::lround(o.frameRate * 256)))
        .u16(static_cast<uint32_t>(o.frameCount));
    for (const auto& t : tags) body.bytes(t);
    body.bytes(tag(0, {}));
    const std::vector<uint8_t> plain = body.take();
    // The stored length counts the 8 header bytes plus the uncompressed body, whatever the
    // compression.
    const uint32_t length = static_cast<uint32_t>(plain.size() + 8);

    SwfWriter file;
    file.u8(static_cast<uint8_t>(o.compression)).u8('W').u8('S').u8(static_cast<uint32_t>(o.version)).u32(length);
    // The first signature byte picks the encoding: 'F' plain, 'C' zlib; any other value takes the
    // LZMA path.
    if (o.compression == 'F') return file.bytes(plain).take();
    if (o.compression == 'C') return file.bytes(zlibbed(plain)).take();
    const std::vector<uint8_t> alone = lzmaAlone(plain);
    // ZWS: compressed length, the 5 property bytes, then the stream without the size field.
    file.u32(static_cast<uint32_t>(alone.size() - 13));
    file.bytes(std::vector<uint8_t>(alone.begin(), alone.begin() + 5));
    return file.bytes(std::vector<uint8_t>(alone.begin() + 13, alone.end())).take();
}

// The first widths are kept apart because end() writes them ahead of the records, even after
// newStyles has changed the current ones.
ShapeRecords::ShapeRecords(int fillBits, int lineBits)
    : fillBits_(fillBits), lineBits_(lineBits), firstFillBits_(fillBits), firstLineBits_(lineBits) {}

// Style change record: a non-edge bit, then the new-styles, line, fill1, fill0 and move flags; the
// values follow in the order fill0, fill1, line, and a negative index leaves its flag clear.
ShapeRecords& ShapeRecords::style(int fill0, int fill1, int line) {
    w_.ub(0, 1).ub(0, 1).ub(line >= 0, 1).ub(fill1 >= 0, 1).ub(fill0 >= 0, 1).ub(0, 1);
    if (fill0 >= 0) w_.ub(fill0, fillBits_);
    if (fill1 >= 0) w_.ub(fill1, fillBits_);
    if (line >= 0) w_.ub(line, lineBits_);
    return *this;
}

// Style change record with only the move flag set.
ShapeRecords& ShapeRecords::moveTo(int32_t x, int32_t y) {
    const int n = signedBits({x, y});
    w_.ub(0, 1).ub(0b00001, 5).ub(n, 5).sb(x, n).sb(y, n);
    return *this;
}

ShapeRecords& ShapeRecords::moveStyle(int32_t x, int32_t y, int fill0, int fill1, int line) {
    const int n = signedBits({x, y});
    w_.ub(0, 1).ub(0, 1).ub(line >= 0, 1).ub(fill1 >= 0, 1).ub(fill0 >= 0, 1).ub(1, 1);
    w_.ub(n, 5).sb(x, n).sb(y, n);
    if (fill0 >= 0) w_.ub(fill0, fillBits_);
    if (fill1 >= 0) w_.ub(fill1, fillBits_);
    if (line >= 0) w_.ub(line, lineBits_);
    return *this;
}

// Straight edge with a width field of n minus 2 and a minimum width of 2; lineTo(100, 0) needs 8
// bits and writes 6.
ShapeRecords& ShapeRecords::lineTo(int32_t dx, int32_t dy) {
    const int n = std::max(2, signedBits({dx, dy}));
    // Both deltas nonzero take the general-line form; otherwise one vertical-or-horizontal bit
    // chooses the single delta written.
    w_.ub(1, 1).ub(1, 1).ub(n - 2, 4);
    if (dx && dy) w_.ub(1, 1).sb(dx, n).sb(dy, n);
    else if (dy) w_.ub(0, 1).ub(1, 1).sb(dy, n);
    else w_.ub(0, 1).ub(0, 1).sb(dx, n);
    return *this;
}

// Curved edge: the straight flag is clear, then the control and anchor deltas share one width.
ShapeRecords& ShapeRecords::curveTo(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    const int n = std::max(2, signedBits({cdx, cdy, adx, ady}));
    w_.ub(1, 1).ub(0, 1).ub(n - 2, 4).sb(cdx, n).sb(cdy, n).sb(adx, n).sb(ady, n);
    return *this;
}

// Style change with only the new-styles flag set; the arrays start byte aligned, and later style
// indices use the new widths.
ShapeRecords& ShapeRecords::newStyles(const std::vector<uint8_t>& fills, const std::vector<uint8_t>& lines, int fillBits,
                                      int lineBits) {
    w_.ub(0, 1).ub(0b10000, 5).bytes(fills).bytes(lines).ub(fillBits, 4).ub(lineBits, 4);
    fillBits_ = fillBits, lineBits_ = lineBits;
    return *this;
}

// Six zero bits end the records; the 8-bit header of the first widths keeps the records that
// follow byte aligned.
std::vector<uint8_t> ShapeRecords::end() {
    w_.ub(0, 6);
    SwfWriter out;
    out.ub(firstFillBits_, 4).ub(firstLineBits_, 4);
    return out.bytes(w_.take()).take();
}

// A one-byte count, then each fill as type 0x00 followed by RGB or RGBA.
std::vector<uint8_t> solidFills(std::initializer_list<uint32_t> colors, bool withAlpha) {
    SwfWriter w;
    w.u8(static_cast<uint32_t>(colors.size()));
    for (uint32_t c : colors) {
        w.u8(0x00);
        if (withAlpha) w.rgba(c);
        else w.rgb(c);
    }
    return w.take();
}

std::vector<uint8_t> lineStyles(std::initializer_list<std::pair<uint16_t, uint32_t>> lines, bool withAlpha) {
    SwfWriter w;
    w.u8(static_cast<uint32_t>(lines.size()));
    for (auto [width, color] : lines) {
        w.u16(width);
        if (withAlpha) w.rgba(color);
        else w.rgb(color);
    }
    return w.take();
}

// Rectangle of w by h twips with one solid fill and no line styles.
std::vector<uint8_t> rectangleShape(uint16_t id, int32_t w, int32_t h, uint32_t color, int version) {
    SwfWriter body;
    body.u16(id).rect(0, w, 0, h);
    body.bytes(solidFills({color}, version >= 3)).u8(0);
    // One fill bit and no line bits; the outline starts at the origin with fill1 set to 1 and its
    // four edges end back at the origin.
    body.bytes(ShapeRecords(1, 0).moveStyle(0, 0, -1, 1, -1).lineTo(w, 0).lineTo(0, h).lineTo(-w, 0).lineTo(0, -h).end());
    // The tag code follows the version: 32 with RGBA colours from 3 on, 22 for 2, else 2.
    return tag(version >= 3 ? 32 : version == 2 ? 22 : 2, body.take());
}

// A nonzero character sets the has-character flag, a matrix is always written, and move sets the
// move flag.
std::vector<uint8_t> place2(uint16_t depth, uint16_t character, int32_t tx, int32_t ty, bool move) {
    SwfWriter w;
    w.u8((character ? 0x02 : 0) | 0x04 | (move ? 0x01 : 0)).u16(depth);
    if (character) w.u16(character);
    w.matrix(tx, ty);
    return tag(26, w.take());
}

std::vector<uint8_t> showFrame() {
    return tag(1, {});
}

// Places with a colour transform that only adds red, given with four channels.
std::vector<uint8_t> placeAddingRed(uint16_t depth, uint16_t character, bool move, int red) {
    SwfWriter w;
    w.u8((character ? 0x02 : 0) | 0x08 | (move ? 0x01 : 0)).u16(depth);
    if (character) w.u16(character);
    w.cxform({}, {red, 0, 0, 0}, true);
    return tag(26, w.take());
}

// Button whose one record shows characterId in all four states at depth 1, with one condition
// block that runs actions.
std::vector<uint8_t> button2(uint16_t id, uint16_t characterId, const std::vector<uint8_t>& actions,
                             uint16_t conditions) {
    SwfWriter records;
    records.u8(0x0F).u16(characterId).u16(1).matrix(0, 0).cxform({}, {}, true).u8(0);
    const std::vector<uint8_t> r = records.take();
    SwfWriter w;
    // The action offset counts its own 2 bytes plus the records.
    w.u16(id).u8(0).u16(static_cast<uint32_t>(2 + r.size())).bytes(r);
    // An offset of 0 marks the last condition block; the actions get a closing zero byte.
    w.u16(0).u16(conditions).bytes(actions).u8(0);
    return tag(34, w.take());
}

// A full-stage rectangle at depth 1 whose added red rises by 5 each frame, so frame 3 adds 15;
// firstFrame's tags join the first frame before it is shown.
std::vector<std::vector<uint8_t>> countingFrames(int width, int height, int frames,
                                                 const std::vector<std::vector<uint8_t>>& firstFrame) {
    std::vector<std::vector<uint8_t>> tags;
    tags.push_back(rectangleShape(1, width * 20, height * 20, 0x000000FF, 3));
    tags.push_back(placeAddingRed(1, 1, false, 0));
    tags.insert(tags.end(), firstFrame.begin(), firstFrame.end());
    tags.push_back(showFrame());
    for (int i = 1; i < frames; ++i) {
        tags.push_back(placeAddingRed(1, 0, true, 5 * i));
        tags.push_back(showFrame());
    }
    return tags;
}

// Appends the zero byte that ends the action list.
std::vector<uint8_t> doAction(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> body = code;
    body.push_back(0);
    return tag(12, body);
}

namespace actions {
std::vector<uint8_t> stop() { return {0x07}; }
std::vector<uint8_t> play() { return {0x06}; }
std::vector<uint8_t> nextFrame() { return {0x04}; }
std::vector<uint8_t> previousFrame() { return {0x05}; }
// Codes of 0x80 and above carry a 16-bit length: 2 for a frame number, and for strings their size
// plus a terminator each.
std::vector<uint8_t> gotoFrame(uint16_t frame) { return SwfWriter().u8(0x81).u16(2).u16(frame).take(); }
std::vector<uint8_t> gotoLabel(const std::string& label) {
    return SwfWriter().u8(0x8C).u16(static_cast<uint32_t>(label.size() + 1)).str(label).take();
}
std::vector<uint8_t> getUrl(const std::string& url, const std::string& target) {
    return SwfWriter().u8(0x83).u16(static_cast<uint32_t>(url.size() + target.size() + 2)).str(url).str(target).take();
}
}  // namespace actions

// compressBound sizes the buffer for the worst case, and compress writes back the length it used;
// any failure throws.
std::vector<uint8_t> zlibbed(const std::vector<uint8_t>& in) {
    uLongf length = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(length);
    if (compress(out.data(), &length, in.data(), static_cast<uLong>(in.size())) != Z_OK) throw std::runtime_error("zlib");
    out.resize(length);
    return out;
}

// Concatenates the parts in the given order.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace kelvorn::player::testing
