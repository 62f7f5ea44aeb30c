// Bitmaps, fonts, text and buttons as the movie's dictionary holds them.
#include <gtest/gtest.h>

#include "player/movie.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

// Reads a movie of the given tags and returns a copy of the T under id; it uses EXPECT because
// gtest's ASSERT cannot be used in a function returning a value, and falls back to a default T so
// the test reports the mismatch and goes on.
template <class T>
T only(const std::vector<std::vector<uint8_t>>& tags, uint16_t id = 1) {
    auto m = Movie::read(movie(tags));
    EXPECT_TRUE(m);
    const T* found = m ? m->find<T>(id) : nullptr;
    EXPECT_NE(found, nullptr);
    return found ? *found : T{};
}

// One lossless bitmap case: version 2 selects the Lossless2 tag, whose palette entries are four
// bytes with alpha instead of three; format 3 is palette-indexed, 4 is 15-bit colour and 5 is 32
// bits per pixel.
struct LosslessCase {
    const char* name;
    int version, format;
    std::vector<uint8_t> palette;  // format 3: its entries, written before the pixels
    std::vector<uint8_t> pixels;   // two by two, rows padded as the format asks
    std::vector<uint32_t> expected;
};

}  // namespace

class Lossless : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(Lossless, UnpacksToPremultipliedArgb) {
    const LosslessCase& c = GetParam();
    std::vector<uint8_t> data = c.palette;
    data.insert(data.end(), c.pixels.begin(), c.pixels.end());
    SwfWriter body;
    body.u16(1).u8(c.format).u16(2).u16(2);
    // Format 3 stores the palette size minus one: 6 palette bytes / 3 = 2 entries, written as 1.
    if (c.format == 3) body.u8(static_cast<uint32_t>(c.palette.size() / (c.version == 2 ? 4 : 3) - 1));
    body.bytes(zlibbed(data));
    const Bitmap b = only<Bitmap>({tag(c.version == 2 ? kTagDefineBitsLossless2 : kTagDefineBitsLossless, body.take())});
    EXPECT_EQ(b.format, Bitmap::Format::Pixels);
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.pixels, c.expected);
}

// Expected pixels are 0xAARRGGBB with channels at or below alpha, as premultiplied colour
// requires. Palette rows are two index bytes padded to four. Rgb15 packs 5-bit channels, so 0x7C00
// is full red. Version-1 format 5 ignores each pixel's first byte, so the 9 there changes nothing;
// version 2 reads that byte as alpha.
INSTANTIATE_TEST_SUITE_P(
    Formats, Lossless,
    ::testing::Values(
        LosslessCase{"Palette", 1, 3, {255, 0, 0, 0, 0, 255}, {0, 1, 0, 0, 1, 1, 0, 0},
                     {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},
        LosslessCase{"PaletteAlpha", 2, 3, {255, 0, 0, 255, 0, 0, 128, 128}, {1, 0, 0, 0, 9, 1, 0, 0},
                     {0x80000080, 0xFFFF0000, 0, 0x80000080}},  // 9: outside the palette
        LosslessCase{"Rgb15", 1, 4, {}, {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x7F, 0xFF},
                     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        LosslessCase{"Rgb24", 1, 5, {}, {0, 1, 2, 3, 9, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12},
                     {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}},
        LosslessCase{"Argb", 2, 5, {}, {255, 1, 2, 3, 0, 0, 0, 0, 64, 64, 32, 200, 128, 0, 0, 0},
                     {0xFF010203, 0, 0x40402040, 0x80000000}}),  // 200 above alpha 64: cut
    [](const auto& info) { return info.param.name; });

TEST(Bitmap, DamagedOrOversizedLosslessImagesAreSkipped) {
    const auto pixels = zlibbed(std::vector<uint8_t>(16, 1));
    // Each body is broken a different way; the 16 bytes of pixel data fit 2 × 2 at four bytes
    // each, while 2 × 3 needs 24.
    const std::vector<std::vector<uint8_t>> bodies = {
        SwfWriter().u16(1).u8(5).u16(2).u16(3).bytes(pixels).take(),         // data for 2x2, claims 2x3
        SwfWriter().u16(1).u8(7).u16(2).u16(2).bytes(pixels).take(),         // no such format
        SwfWriter().u16(1).u8(5).u16(65535).u16(65535).bytes(pixels).take(), // four billion pixels
        SwfWriter().u16(1).u8(5).u16(2).u16(2).u8(1).u8(2).take(),           // not zlib
    };
    // A damaged tag does not fail the whole read: the movie still loads, without the bitmap, and
    // counts one skipped tag.
    for (const auto& body : bodies) {
        auto m = Movie::read(movie({tag(kTagDefineBitsLossless2, body)}));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->find<Bitmap>(1), nullptr);
        EXPECT_EQ(m->skippedTags, 1);
    }
}

// The tables' end marker FF D9 and the image's start marker FF D8 are dropped where they meet,
// leaving one stream from FF D8 to FF D9; the FF 00 inside the image is kept as it is.
TEST(Bitmap, JpegPartsAreJoinedIntoOneStandardStream) {
    const std::vector<uint8_t> tables = {0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 0xFF, 0xD9};
    const std::vector<uint8_t> image = {0xFF, 0xD8, 0xFF, 0xC0, 3, 0xFF, 0x00, 0xFF, 0xD9};
    const std::vector<uint8_t> joined = {0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 0xFF, 0xC0, 3, 0xFF, 0x00, 0xFF, 0xD9};

    auto m = Movie::read(movie({tag(kTagJpegTables, tables), tag(kTagDefineBits, join({{1, 0}, image}))}));
    ASSERT_TRUE(m && m->find<Bitmap>(1));
    EXPECT_EQ(m->find<Bitmap>(1)->format, Bitmap::Format::Jpeg);
    EXPECT_EQ(m->find<Bitmap>(1)->encoded, joined);

    // DefineBitsJPEG2 with tables inside and the old writers' extra marker pair in front.
    const Bitmap two = only<Bitmap>({tag(kTagDefineBitsJpeg2, join({{1, 0, 0xFF, 0xD9, 0xFF, 0xD8}, tables, image}))});
    EXPECT_EQ(two.encoded, joined);

    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    // Data starting with the PNG signature is kept as PNG, not JPEG.
    EXPECT_EQ(only<Bitmap>({tag(kTagDefineBitsJpeg2, join({{1, 0}, png}))}).format, Bitmap::Format::Png);
}

TEST(Bitmap, Jpeg3And4CarryAnInflatedAlphaPlane) {
    const std::vector<uint8_t> image = {0xFF, 0xD8, 0xFF, 0xD9};
    const std::vector<uint8_t> alpha = {0, 128, 255, 7};
    // The u32 after the id is the JPEG data's length, 4 here, so the zlib alpha plane starts right
    // after the image and inflates back to the four bytes given.
    const Bitmap three = only<Bitmap>(
        {tag(kTagDefineBitsJpeg3, join({SwfWriter().u16(1).u32(4).take(), image, zlibbed(alpha)}))});
    EXPECT_EQ(three.encoded, image);
    EXPECT_EQ(three.alpha, alpha);
    const Bitmap four = only<Bitmap>(
        {tag(kTagDefineBitsJpeg4, join({SwfWriter().u16(1).u32(4).u16(0x0100).take(), image, zlibbed(alpha)}))});
    EXPECT_EQ(four.alpha, alpha);
    // An alpha offset past the tag's end damages the tag.
    auto m = Movie::read(movie({tag(kTagDefineBitsJpeg3, join({SwfWriter().u16(1).u32(400).take(), image}))}));
    EXPECT_EQ(m->find<Bitmap>(1), nullptr);
}

namespace {

// A glyph: a triangle in font units, its fill style 1.
std::vector<uint8_t> glyphShape(int32_t size) {
    // Runs from (0, 0) to (size, 0), to (size/2, −size) and back to the start; for size 800 the
    // point (400, −200) lies inside.
    return ShapeRecords(1, 0).moveStyle(0, 0, -1, 1, -1).lineTo(size, 0).lineTo(-size / 2, -size).lineTo(-size / 2, size).end();
}

}  // namespace

TEST(Font, Font2WithLayoutAndAStaticTextUsingIt) {
    const auto g0 = glyphShape(500), g1 = glyphShape(800);
    SwfWriter font;
    // Flags 0x80, 0x04 and 0x01 ask for layout, 16-bit codes and bold; then a language byte, a
    // five-byte name whose closing zero is dropped, and a count of two glyphs.
    font.u16(1).u8(0x80 | 0x04 | 0x01).u8(0).u8(5).bytes({'S', 'a', 'n', 's', 0}).u16(2);
    const uint32_t tableSize = 3 * 2;  // two offsets and the code table offset
    // Offsets count from the start of the offset table: glyph 0 at 6, glyph 1 at 6 + |g0|, the
    // codes at 6 + |g0| + |g1|.
    font.u16(tableSize).u16(tableSize + static_cast<uint32_t>(g0.size()))
        .u16(tableSize + static_cast<uint32_t>(g0.size() + g1.size()));
    // Codes map 'A' to glyph 0 and U+263A to glyph 1; then ascent 900, descent 200, leading 50 and
    // advances 600 and 1000.
    font.bytes(g0).bytes(g1).u16('A').u16(0x263A).u16(900).u16(200).u16(50).u16(600).u16(1000);
    font.rect(0, 500, -500, 0).rect(0, 800, -800, 0).u16(0);  // bounds, no kerning

    SwfWriter text;
    text.u16(2).rect(0, 2000, 0, 400).matrix(100, 200).u8(1).u8(12);
    // Flags for font, colour and both offsets; then font 1, RGBA colour, x 40, y 300, height 240
    // and two glyphs, each a 1-bit index and a 12-bit advance.
    text.u8(0x80 | 0x08 | 0x04 | 0x01 | 0x02).u16(1).rgba(0x33669980).u16(40).u16(300).u16(240).u8(2);
    text.ub(0, 1).sb(300, 12).ub(1, 1).sb(400, 12).align();
    text.u8(0x80 | 0x02).u16(600).u8(1).ub(1, 1).sb(10, 12).align();  // a new line: only y changes
    text.u8(0);

    auto m = Movie::read(movie({tag(kTagDefineFont2, font.take()), tag(kTagDefineText2, text.take())}));
    ASSERT_TRUE(m);
    const Font* f = m->find<Font>(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "Sans");
    EXPECT_TRUE(f->bold);
    EXPECT_FALSE(f->italic);
    ASSERT_EQ(f->glyphs.size(), 2u);
    EXPECT_EQ(f->glyphFor(0x263A), 1);
    EXPECT_EQ(f->glyphFor('B'), -1);
    EXPECT_EQ(f->ascent, 900);
    EXPECT_EQ(f->glyphs[1].advance, 1000);
    EXPECT_TRUE(shapeContains(f->glyphs[1].outline, {400, -200}));

    const StaticText* t = m->find<StaticText>(2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->matrix.tx, 100);
    ASSERT_EQ(t->runs.size(), 2u);
    EXPECT_EQ(t->runs[0].color, (Rgba{0x33, 0x66, 0x99, 0x80}));
    EXPECT_EQ(t->runs[0].height, 240);
    EXPECT_EQ(t->runs[0].x, 40);
    EXPECT_EQ(t->runs[0].y, 300);
    ASSERT_EQ(t->runs[0].glyphs.size(), 2u);
    EXPECT_EQ(t->runs[0].glyphs[1].glyph, 1u);
    EXPECT_EQ(t->runs[0].glyphs[1].advance, 400);
    // The second record keeps font, colour and height, and starts where the first ended.
    EXPECT_EQ(t->runs[1].fontId, 1);
    EXPECT_EQ(t->runs[1].x, 40 + 300 + 400);
    EXPECT_EQ(t->runs[1].y, 600);
}

TEST(Font, Font1GetsItsCodesAndNameFromFontInfo) {
    const auto g0 = glyphShape(400);
    SwfWriter font;
    // Id 3, then a one-entry offset table: the only glyph starts 2 bytes in.
    font.u16(3).u16(2).bytes(g0);
    SwfWriter info;
    // DefineFontInfo: name length 5 with no closing zero, flag 0x04 for italic, and 8-bit codes,
    // here 'x' for glyph 0.
    info.u16(3).u8(5).bytes({'S', 'e', 'r', 'i', 'f'}).u8(0x04).u8('x');
    auto m = Movie::read(movie({tag(kTagDefineFont, font.take()), tag(kTagDefineFontInfo, info.take())}));
    ASSERT_TRUE(m);
    const Font* f = m->find<Font>(3);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "Serif");
    EXPECT_TRUE(f->italic);
    EXPECT_EQ(f->glyphFor('x'), 0);
    EXPECT_EQ(f->emSize, 1024);
}

TEST(EditText, ReadsEveryOptionalPart) {
    SwfWriter w;
    // Two flag bytes: 0xFF sets every flag of the first, and 0x20, 0x08, 0x01 set layout, border
    // and outlines, leaving html off.
    w.u16(1).rect(0, 2000, 0, 400).u8(0xFF).u8(0x20 | 0x08 | 0x01);
    // Font 9, height 360, colour, max length 80, then layout: align 2 (centre), margins 40 and 60,
    // indent 20 and a signed leading of −10.
    w.u16(9).u16(360).rgba(0x102030FF).u16(80).u8(2).u16(40).u16(60).u16(20).u16(static_cast<uint16_t>(-10));
    w.str("_root.name").str("Hello");
    const EditText t = only<EditText>({tag(kTagDefineEditText, w.take())});
    EXPECT_TRUE(t.wordWrap && t.multiline && t.password && t.readOnly);
    EXPECT_TRUE(t.border);
    EXPECT_TRUE(t.useOutlines);
    EXPECT_FALSE(t.html);
    EXPECT_EQ(t.fontId, 9);
    EXPECT_EQ(t.height, 360);
    EXPECT_EQ(t.color, (Rgba{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(t.maxLength, 80);
    EXPECT_EQ(t.align, EditText::Align::Center);
    EXPECT_EQ(t.leftMargin, 40);
    EXPECT_EQ(t.leading, -10);
    EXPECT_EQ(t.variableName, "_root.name");
    EXPECT_EQ(t.initialText, "Hello");
}

TEST(Button, Button2RecordsAndConditionActions) {
    SwfWriter records;
    // State flags 0x01 | 0x02 give up and over, and 0x08 alone is the hit state; Button2 records
    // carry a colour transform, here −128 on alpha.
    records.u8(0x01 | 0x02).u16(5).u16(1).matrix(20, 0).cxform({}, {0, 0, 0, -128}, true);
    records.u8(0x08).u16(6).u16(2).matrix(0, 0).cxform({}, {}, true);
    records.u8(0);
    const auto recordBytes = records.take();
    const auto click = join({actions::getUrl("FSCommand:quit", ""), {0}});
    const auto over = join({actions::stop(), {0}});
    SwfWriter w;
    // The action offset counts from its own two bytes, so it is 2 plus the records' size.
    w.u16(1).u8(0).u16(static_cast<uint32_t>(2 + recordBytes.size())).bytes(recordBytes);
    // Each condition record starts with its size, 4 bytes of header plus its actions; a size of 0
    // marks the last.
    w.u16(static_cast<uint32_t>(4 + click.size())).u8(0x08).u8(0).bytes(click);  // over-down to over-up
    w.u16(0).u8(0x01).u8(0x01).bytes(over);  // idle to over-up, over-down to idle
    const Button b = only<Button>({tag(kTagDefineButton2, w.take())});
    ASSERT_EQ(b.records.size(), 2u);
    EXPECT_EQ(b.records[0].states, kButtonUp | kButtonOver);
    EXPECT_EQ(b.records[0].characterId, 5);
    EXPECT_EQ(b.records[0].colorTransform.add[3], -128);
    EXPECT_EQ(b.records[1].states, kButtonHit);
    ASSERT_EQ(b.actions.size(), 2u);
    EXPECT_EQ(b.actions[0].conditions, kOverDownToOverUp);
    ASSERT_EQ(b.actions[0].actions.size(), 1u);
    EXPECT_EQ(b.actions[0].actions[0].text, "FSCommand:quit");
    EXPECT_EQ(b.actions[1].conditions, kIdleToOverUp | kOverDownToIdle);
    EXPECT_EQ(b.actions[1].actions[0].kind, Action::Kind::Stop);
}

TEST(Button, Button1RunsItsActionsOnReleaseAndTakesItsColourTransformFromAnotherTag) {
    SwfWriter w;
    // Button1: all four states (0x0F), a record list ended by 0, then one action list with no
    // conditions, which the reader files under release (over-down to over-up).
    w.u16(1).u8(0x0F).u16(5).u16(1).matrix(0, 0).u8(0).bytes(join({actions::play(), actions::gotoFrame(3), {0}}));
    SwfWriter cxform;
    cxform.u16(1).cxform({}, {10, -20, 30}, false);
    const Button b = only<Button>({tag(kTagDefineButton, w.take()), tag(kTagDefineButtonCxform, cxform.take())});
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].colorTransform.add[0], 10);
    EXPECT_EQ(b.records[0].colorTransform.add[1], -20);
    EXPECT_EQ(b.records[0].colorTransform.add[2], 30);
    ASSERT_EQ(b.actions.size(), 1u);
    EXPECT_EQ(b.actions[0].conditions, kOverDownToOverUp);
    EXPECT_EQ(b.actions[0].actions,
              (std::vector<Action>{{Action::Kind::Play, 0, "", ""}, {Action::Kind::GotoFrame, 3, "", ""}}));
}

TEST(Actions, BasicActionsAreDecodedAndOthersSteppedOver) {
    // Codes from 0x80 up carry a 16-bit length, so 0x96 is stepped over with its 3 bytes while
    // 0x17 is a single byte; the 0 before stop ends the list, so stop is never read.
    const auto code = join({actions::nextFrame(), {0x96, 3, 0, 0, 'a', 0}, actions::gotoLabel("intro"),
                            {0x17}, actions::getUrl("http://x/", "_blank"), actions::previousFrame(), {0},
                            actions::stop()});
    EXPECT_EQ(decodeActions(code), (std::vector<Action>{{Action::Kind::NextFrame, 0, "", ""},
                                                        {Action::Kind::GotoLabel, 0, "intro", ""},
                                                        {Action::Kind::GetUrl, 0, "http://x/", "_blank"},
                                                        {Action::Kind::PreviousFrame, 0, "", ""}}));
    // A length running past the data ends the list.
    EXPECT_EQ(decodeActions(std::vector<uint8_t>{0x07, 0x81, 0x10, 0x00, 1}).size(), 1u);
}
