// Writes small SWF movies for the player's tests and fuzz seeds: bit fields, the basic
// records, tags and the three kinds of file header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvorn::player::testing {

class SwfWriter {
public:
    SwfWriter& ub(uint32_t value, int bits);
    SwfWriter& sb(int32_t value, int bits) { return ub(static_cast<uint32_t>(value), bits); }
    SwfWriter& align();
    SwfWriter& u8(uint32_t v);
    SwfWriter& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    SwfWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    SwfWriter& str(const std::string& s);  // with its terminating zero
    SwfWriter& bytes(const std::vector<uint8_t>& b);
    SwfWriter& rgb(uint32_t rrggbb) { return u8(rrggbb >> 16).u8(rrggbb >> 8).u8(rrggbb); }
    SwfWriter& rgba(uint32_t rrggbbaa) { return u8(rrggbbaa >> 24).u8(rrggbbaa >> 16).u8(rrggbbaa >> 8).u8(rrggbbaa); }
    SwfWriter& rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
    // scale and rotate as 16.16 values; omitted parts are left out of the record.
    SwfWriter& matrix(int32_t tx, int32_t ty, double scaleX = 1, double scaleY = 1, double rotate0 = 0, double rotate1 = 0);
    // Multiply terms in 1/256, add terms as they are; alpha only withAlpha.
    SwfWriter& cxform(std::initializer_list<int32_t> multiply, std::initializer_list<int32_t> add, bool withAlpha);
    std::vector<uint8_t> take();
    size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t> out_;
    uint32_t pending_ = 0;
    int used_ = 0;
};

// Bits needed to hold every value as a signed bit field.
int signedBits(std::initializer_list<int32_t> values);

std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body);

struct MovieOptions {
    char compression = 'F';  // 'F', 'C' (zlib) or 'Z' (LZMA)
    int version = 8;
    int width = 550, height = 400;  // pixels
    double frameRate = 24;
    int frameCount = 1;
};
// The tags given, then an End tag.
std::vector<uint8_t> movie(const std::vector<std::vector<uint8_t>>& tags, const MovieOptions& options = {});

// Shape records: styles given as 1-based indices, 0 for none.
class ShapeRecords {
public:
    ShapeRecords(int fillBits, int lineBits);
    ShapeRecords& style(int fill0, int fill1, int line);
    ShapeRecords& moveTo(int32_t x, int32_t y);
    ShapeRecords& moveStyle(int32_t x, int32_t y, int fill0, int fill1, int line);
    ShapeRecords& lineTo(int32_t dx, int32_t dy);  // relative
    ShapeRecords& curveTo(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
    // New style tables (already written bytes) with their bit counts.
    ShapeRecords& newStyles(const std::vector<uint8_t>& fills, const std::vector<uint8_t>& lines, int fillBits, int lineBits);
    std::vector<uint8_t> end();  // the bit counts, the records and the end record

private:
    SwfWriter w_;
    int fillBits_, lineBits_;
    int firstFillBits_, firstLineBits_;
};

// A fill-style array with one solid colour per entry (RGB, or RGBA when withAlpha).
std::vector<uint8_t> solidFills(std::initializer_list<uint32_t> colors, bool withAlpha);
// A line-style array of one style: width in twips and colour.
std::vector<uint8_t> lineStyles(std::initializer_list<std::pair<uint16_t, uint32_t>> lines, bool withAlpha);

// DefineShape (version 1) or DefineShape3 (version 3) of a w x h rectangle at the origin,
// filled with one solid colour.
std::vector<uint8_t> rectangleShape(uint16_t id, int32_t w, int32_t h, uint32_t color, int version = 1);

// PlaceObject2: character (0: none) at depth, optionally moved, with translation.
std::vector<uint8_t> place2(uint16_t depth, uint16_t character, int32_t tx = 0, int32_t ty = 0, bool move = false);
std::vector<uint8_t> showFrame();
// PlaceObject2 with a colour transform that adds `red` to the red channel: a new object
// (character nonzero) or the one at depth changed.
std::vector<uint8_t> placeAddingRed(uint16_t depth, uint16_t character, bool move, int red);
// DefineButton2 showing one character in every state (its hit area too), running
// `actions` on `conditions` (by default a release over the button; a key code goes in
// bits 9-15).
std::vector<uint8_t> button2(uint16_t id, uint16_t characterId, const std::vector<uint8_t>& actions,
                             uint16_t conditions = 0x0008);
// The tags of a movie whose every frame adds 5 to the red of one black full-stage
// rectangle (character 1 at depth 1), so that the frame shown can be read from a pixel:
// frame n (from 0) has red 5n. `firstFrame` tags go into the first frame after it.
std::vector<std::vector<uint8_t>> countingFrames(int width, int height, int frames,
                                                 const std::vector<std::vector<uint8_t>>& firstFrame = {});
std::vector<uint8_t> doAction(const std::vector<uint8_t>& actions);  // adds the end action

namespace actions {
std::vector<uint8_t> stop();
std::vector<uint8_t> play();
std::vector<uint8_t> gotoFrame(uint16_t frame);
std::vector<uint8_t> gotoLabel(const std::string& label);
std::vector<uint8_t> nextFrame();
std::vector<uint8_t> previousFrame();
std::vector<uint8_t> getUrl(const std::string& url, const std::string& target);
}  // namespace actions

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts);

// The bytes as one zlib stream, as bitmap data and alpha planes are stored.
std::vector<uint8_t> zlibbed(const std::vector<uint8_t>& bytes);

}  // namespace kelvorn::player::testing
