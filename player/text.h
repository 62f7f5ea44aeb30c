// Fonts with embedded glyph outlines, static text laid out by the authoring tool, and edit
// text fields whose text is laid out by the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/shapes.h"

namespace kelvorn::player {

struct Glyph {
    Shape outline;      // in font units: an em is emSize units; its one fill is the text colour
    uint16_t code = 0;  // the character it draws (UCS-2 when the font has wide codes)
    int advance = 0;    // font units; from the layout table, when the font has one
};

struct Font {
    std::string name;
    bool bold = false, italic = false, wideCodes = false, hasLayout = false;
    int emSize = 1024;  // DefineFont3 draws at 20 times the resolution
    int ascent = 0, descent = 0, leading = 0;  // font units, with a layout table
    std::vector<Glyph> glyphs;

    // The glyph drawing a character, or -1.
    int glyphFor(uint16_t code) const;
};

struct TextRun {
    uint16_t fontId = 0;
    Rgba color;
    int32_t x = 0, y = 0;  // of the first glyph's origin on the baseline, in the text's space
    uint16_t height = 0;   // the em, in twips
    struct Entry {
        uint32_t glyph = 0;
        int32_t advance = 0;  // twips to the next glyph's origin
    };
    std::vector<Entry> glyphs;
};

struct StaticText {
    Rect bounds;
    Matrix matrix;
    std::vector<TextRun> runs;
};

struct EditText {
    Rect bounds;
    bool wordWrap = false, multiline = false, password = false, readOnly = false;
    bool autoSize = false, noSelect = false, border = false, html = false, useOutlines = false;
    uint16_t fontId = 0;  // 0: no font given
    uint16_t height = 240;
    Rgba color{0, 0, 0, 255};
    uint16_t maxLength = 0;  // 0: no limit
    enum class Align : uint8_t { Left, Right, Center, Justify } align = Align::Left;
    uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    int16_t leading = 0;
    std::string variableName;
    std::string initialText;  // as in the file: UTF-8 from version 6, else the system code page
};

// DefineFont (version 1), DefineFont2 and DefineFont3, after the font id.
bool readFont(SwfReader& r, int version, Font& font);
// DefineFontInfo (1) and DefineFontInfo2 (2), after the font id: names and character codes
// for a DefineFont.
bool readFontInfo(SwfReader& r, int version, Font& font);
// DefineText (1) and DefineText2 (2), after the character id.
bool readStaticText(SwfReader& r, int version, StaticText& text);
// DefineEditText, after the character id.
bool readEditText(SwfReader& r, EditText& text);

}  // namespace kelvorn::player
