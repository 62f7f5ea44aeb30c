// Writes the player fuzzer's seed movies into the folder given: one small movie for each
// kind of content, so that mutations start from well-formed tags of every kind.
#include <fstream>
#include <iostream>
#include <string>

#include "player/swf_file.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

// Morph id 3, with start bounds 0..100 and end bounds 0..300 in twips.
std::vector<uint8_t> morphShape() {
    SwfWriter body;
    body.u16(3).rect(0, 100, 0, 100).rect(0, 300, 0, 300);
    SwfWriter styles;
    // One solid fill that changes from one colour to another, and one line style whose width goes
    // from 20 to 60 twips, with start and end colours.
    styles.u8(1).u8(0x00).rgba(0xFF0000FF).rgba(0x0000FFFF).u8(1).u16(20).u16(60).rgba(0xFF).rgba(0xFFFFFFFF);
    const auto start = ShapeRecords(1, 1).moveStyle(0, 0, -1, 1, 1).lineTo(100, 0).lineTo(0, 100).lineTo(-100, 0).end();
    // Both outlines hold one move and three edges, so the edges pair one to one. The first end
    // edge is a curve paired with a straight start edge.
    const auto end = ShapeRecords(0, 0).moveTo(10, 10).curveTo(100, -40, 100, 40).lineTo(0, 200).lineTo(-200, 0).end();
    const auto s = styles.take();
    // The u32 is the size of the styles plus the start records, which locates the end edges after
    // it.
    body.u32(static_cast<uint32_t>(s.size() + start.size())).bytes(s).bytes(start).bytes(end);
    return tag(kTagDefineMorphShape, body.take());
}

std::vector<uint8_t> buttonAndText() {
    SwfWriter button;
    // Button id 4 with flag byte 0 and action offset 0. A single record with flags 0x0F draws
    // character 1 at depth 1, moved 1000 twips each way, with an alpha addition of -50. The final
    // zero ends the records.
    button.u16(4).u8(0).u16(0).u8(0x0F).u16(1).u16(1).matrix(1000, 1000).cxform({}, {0, 0, 0, -50}, true).u8(0);
    SwfWriter font;
    const auto glyph = ShapeRecords(1, 0).moveStyle(0, 0, -1, 1, -1).lineTo(500, 0).lineTo(-250, -500).end();
    // Font id 5 with flags 0x84 and one glyph, whose code is 'A'. The two offsets count from the
    // table start: 4 reaches the glyph, and 4 plus the glyph's size reaches the code.
    font.u16(5).u8(0x84).u8(0).u8(1).u8('F').u16(1).u16(4).u16(4 + static_cast<uint32_t>(glyph.size()));
    font.bytes(glyph).u16('A');
    SwfWriter text;
    text.u16(6).rect(0, 2000, 0, 400).matrix(100, 200).u8(1).u8(12);
    // One record: font 5, a colour, x 40, y 300, height 240, then one glyph (index 0) with an
    // advance of 300 in 12 bits.
    text.u8(0x8F).u16(5).rgba(0x336699FF).u16(40).u16(300).u16(240).u8(1).ub(0, 1).sb(300, 12).align().u8(0);
    SwfWriter edit;
    // Flags 0x81 and 0, so no colour follows the height of 240. Then come the variable name "v"
    // and the initial text "Hi".
    edit.u16(7).rect(0, 2000, 0, 400).u8(0x81).u8(0).u16(5).u16(240).str("v").str("Hi");
    return join({tag(kTagDefineButton2, button.take()), tag(kTagDefineFont2, font.take()),
                 tag(kTagDefineText2, text.take()), tag(kTagDefineEditText, edit.take())});
}

std::vector<uint8_t> bitmaps() {
    SwfWriter lossless;
    // A 1 x 1 image with id 8 and format byte 5, followed by a fixed zlib stream.
    lossless.u16(8).u8(5).u16(1).u16(1).bytes({0x78, 0x9C, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01});
    return join({tag(kTagJpegTables, {0xFF, 0xD8, 0xFF, 0xD9}), tag(kTagDefineBits, {9, 0, 0xFF, 0xD8, 0xFF, 0xD9}),
                 tag(kTagDefineBitsLossless2, lossless.take())});
}

}  // namespace

// Returns 2 for wrong usage, 1 when a file cannot be written, and 0 once all five files are
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: player_fuzz_seeds FOLDER\n";
        return 2;
    }
    const auto sprite = [] {
        SwfWriter w;
        // Sprite id 2 with two frames. Frame one places character 1 at depth 1; frame two writes
        // another place at depth 1 with id 0 and x 20, plus a stop action.
        w.u16(2).u16(2).bytes(place2(1, 1)).bytes(showFrame()).bytes(place2(1, 0, 20, 0, true))
            .bytes(doAction(actions::stop())).bytes(showFrame()).bytes(tag(kTagEnd, {}));
        return tag(kTagDefineSprite, w.take());
    };
    // interactive.swf defines rectangle 1 before button 4, which draws it, and places the button,
    // text 6 and edit field 7 at depths 1 to 3. timeline.swf pairs a frame label "a" with a goto
    // to it and a getURL whose target starts with FSCommand:.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
        {"shapes.swf", movie({tag(kTagSetBackgroundColor, {1, 2, 3}), rectangleShape(1, 200, 100, 0xFF0000, 3),
                              place2(1, 1), showFrame(), place2(1, 0, 30, 30, true), showFrame()})},
        {"timeline.swf", movie({rectangleShape(1, 100, 100, 0xFF0000), sprite(), place2(1, 2),
                                tag(kTagFrameLabel, {'a', 0}), doAction(actions::gotoLabel("a")), showFrame(),
                                doAction(actions::getUrl("FSCommand:x", "y")), showFrame()})},
        {"morph.swf", movie({morphShape(), place2(1, 3), showFrame()}, {'C'})},
        {"interactive.swf", movie({rectangleShape(1, 100, 100, 0xFF0000), buttonAndText(), place2(1, 4),
                                   place2(2, 6), place2(3, 7), showFrame()})},
        {"bitmaps.swf", movie({bitmaps(), showFrame()}, {'Z'})},
    };
    // Writes each seed to FOLDER/name in binary. A failed open or write ends the program at once,
    // leaving the later seeds unwritten.
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
