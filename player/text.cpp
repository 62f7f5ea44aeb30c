/*
 * Parses fonts, static text and edit text definitions from a tag's bytes into the structs of
 * text.h. readFont sends version 1 to readFont1 and any other version to readFont2. Both parsers
 * cut each glyph's bytes out of an offset table and build its outline through readGlyph.
 * readFontInfo later adds the name, style and character codes to a Font that readFont1 has already
 * filled. readStaticText carries font, colour and pen position from one text record to the next.
 * Each reader returns false on a failed read or a bad offset, and keeps whatever it had already
 * stored.
 */
#include "player/text.h"

namespace kelvorn::player {
namespace {

// A glyph outline: a SHAPE whose records use fill style 1, the text colour.
Shape readGlyph(Bytes data, int fontVersion) {
    SwfReader r(data);
    // Tag versions 3 and up parse shapes as version 3 and everything else as 1, so readFont2 with
    // version 2 reads the same records as readFont1.
    const auto records = readShapeRecords(r, fontVersion >= 3 ? 3 : 1);
    FillStyle textFill;
    return buildShape({textFill}, {}, records);
}

bool readFont1(SwfReader& r, Font& font) {
    // The offsets count from the start of these remaining bytes, where the offset table itself
    // begins.
    const Bytes table = r.rest();
    SwfReader offsets(table);
    const uint16_t first = offsets.u16();
    // Glyph data starts right after the offset table, so the first offset is also the table's
    // length, and two bytes per entry give the count. For example, a first offset of 8 gives 4
    // glyphs. A first offset of 0 or 1 gives no glyphs.
    const size_t count = first / 2;
    std::vector<size_t> starts{first};
    for (size_t i = 1; i < count; ++i) starts.push_back(offsets.u16());
    // The tag's end acts as a sentinel, so the last glyph runs to the end of the data.
    starts.push_back(table.size());
    for (size_t i = 0; i < count; ++i) {
        // Offsets may not decrease or pass the data. One bad pair rejects the font, but the glyphs
        // pushed before it stay in the Font.
        if (starts[i] > starts[i + 1] || starts[i + 1] > table.size()) return false;
        font.glyphs.push_back({readGlyph(table.subspan(starts[i], starts[i + 1] - starts[i]), 1), 0, 0});
    }
    // A short offset table is noticed only here, after the glyphs were read with whatever the
    // failed reader returned.
    return !offsets.failed();
}

bool readFont2(SwfReader& r, int version, Font& font) {
    const uint8_t flags = r.u8();
    font.hasLayout = flags & 0x80;
    const bool wideOffsets = flags & 0x08;
    font.wideCodes = flags & 0x04;
    font.italic = flags & 0x02;
    font.bold = flags & 0x01;
    r.u8();  // language
    const size_t nameLength = r.u8();
    const Bytes name = r.bytes(nameLength);
    font.name.assign(name.begin(), name.end());
    while (!font.name.empty() && font.name.back() == '\0') font.name.pop_back();
    const size_t count = r.u16();
    // Below version 3, emSize keeps whatever the Font already held, which is 1024 by default.
    if (version >= 3) font.emSize = 1024 * 20;

    // Glyph offsets count from the start of the offset table and end at the code table.
    const Bytes table = r.rest();
    SwfReader t(table);
    std::vector<size_t> starts;
    // count + 1 offsets are read. The extra one is the code table's offset and also ends the last
    // glyph. For example, count 2 with narrow offsets gives starts {6, x, codeTable}.
    for (size_t i = 0; i <= count; ++i) starts.push_back(wideOffsets ? t.u32() : t.u16());
    if (t.failed()) return false;
    const size_t codeTable = starts.back();
    for (size_t i = 0; i < count; ++i) {
        if (starts[i] > starts[i + 1] || starts[i + 1] > table.size()) return false;
        font.glyphs.push_back({readGlyph(table.subspan(starts[i], starts[i + 1] - starts[i]), version), 0, 0});
    }
    // This check has to come before subspan, which would otherwise start past the end of the data.
    if (codeTable > table.size()) return false;
    SwfReader after(table.subspan(codeTable));
    // The code table holds one code per glyph, in glyph order, each two bytes wide when wideCodes
    // is set.
    for (Glyph& g : font.glyphs) g.code = font.wideCodes ? after.u16() : after.u8();
    if (font.hasLayout) {
        // The ascent and descent are read unsigned and the leading signed.
        font.ascent = after.u16();
        font.descent = after.u16();
        font.leading = after.s16();
        for (Glyph& g : font.glyphs) g.advance = after.s16();
        // Glyph bounds and kerning pairs follow; the drawing does not need them.
    }
    return !after.failed();
}

}  // namespace

// This is a linear search in which the first match wins for duplicate codes. It returns -1 when no
// glyph matches or the font has none.
int Font::glyphFor(uint16_t code) const {
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (glyphs[i].code == code) return static_cast<int>(i);
    return -1;
}

bool readFont(SwfReader& r, int version, Font& font) {
    return version == 1 ? readFont1(r, font) : readFont2(r, version, font);
}

// The fields are validated before they are stored, so a truncated header leaves the Font
// unchanged. The flag bits sit at different positions from readFont2's.
bool readFontInfo(SwfReader& r, int version, Font& font) {
    const size_t nameLength = r.u8();
    const Bytes name = r.bytes(nameLength);
    const uint8_t flags = r.u8();
    if (version >= 2) r.u8();  // language
    if (r.failed()) return false;
    font.name.assign(name.begin(), name.end());
    while (!font.name.empty() && font.name.back() == '\0') font.name.pop_back();
    font.italic = flags & 0x04;
    font.bold = flags & 0x02;
    font.wideCodes = flags & 0x01;
    // One code is read for each glyph already in the Font, so this must run after readFont. It
    // reads nothing for a font without glyphs.
    for (Glyph& g : font.glyphs) g.code = font.wideCodes ? r.u16() : r.u8();
    return !r.failed();
}

bool readStaticText(SwfReader& r, int version, StaticText& text) {
    text.bounds = readRect(r);
    text.matrix = readMatrix(r);
    // These two bit widths apply to every glyph entry in the tag.
    const int glyphBits = r.u8(), advanceBits = r.u8();
    TextRun state;  // font, colour, position and height carry over from record to record
    while (!r.failed()) {
        const uint8_t flags = r.u8();
        // A zero flags byte ends the records, and a failed reader also ends the loop.
        if (flags == 0) break;
        TextRun run = state;
        run.glyphs.clear();
        // Flag 0x08 gates both the font id and the height, with the colour and offsets read
        // between them.
        if (flags & 0x08) run.fontId = r.u16();
        if (flags & 0x04) run.color = version >= 2 ? readRgba(r) : readRgb(r);
        // An explicit x or y replaces the carried position instead of adding to it.
        if (flags & 0x01) run.x = r.s16();
        if (flags & 0x02) run.y = r.s16();
        if (flags & 0x08) run.height = r.u16();
        const int count = r.u8();
        for (int i = 0; i < count; ++i) {
            TextRun::Entry e;
            e.glyph = r.ub(glyphBits);
            e.advance = r.sb(advanceBits);
            run.glyphs.push_back(e);
        }
        // The entries are bit-packed, so the reader realigns to a byte before the next record's
        // flags.
        r.align();
        state = run;
        // The next record goes on from here (wrapping rather than overflowing on damaged advances).
        for (const auto& e : run.glyphs) state.x = static_cast<int32_t>(static_cast<uint32_t>(state.x) + static_cast<uint32_t>(e.advance));
        text.runs.push_back(std::move(run));
    }
    return !r.failed();
}

bool readEditText(SwfReader& r, EditText& t) {
    t.bounds = readRect(r);
    const uint8_t a = r.u8(), b = r.u8();
    // Each optional field below is read only when its flag is set, in this fixed order.
    const bool hasText = a & 0x80, hasColor = a & 0x04, hasMaxLength = a & 0x02, hasFont = a & 0x01;
    t.wordWrap = a & 0x40, t.multiline = a & 0x20, t.password = a & 0x10, t.readOnly = a & 0x08;
    const bool hasFontClass = b & 0x80, hasLayout = b & 0x20;
    t.autoSize = b & 0x40, t.noSelect = b & 0x10, t.border = b & 0x08, t.html = b & 0x02, t.useOutlines = b & 0x01;
    if (hasFont) t.fontId = r.u16();
    // The font class name is read and discarded, but it still makes the height present.
    if (hasFontClass) r.string();
    if (hasFont || hasFontClass) t.height = r.u16();
    if (hasColor) t.color = readRgba(r);
    if (hasMaxLength) t.maxLength = r.u16();
    if (hasLayout) {
        const uint8_t align = r.u8();
        // Alignment values above 3 fall back to Left.
        t.align = align <= 3 ? static_cast<EditText::Align>(align) : EditText::Align::Left;
        t.leftMargin = r.u16(), t.rightMargin = r.u16(), t.indent = r.u16();
        t.leading = r.s16();
    }
    // The variable name is always present, even when empty.
    t.variableName = r.string();
    if (hasText) t.initialText = r.string();
    return !r.failed();
}

}  // namespace kelvorn::player
