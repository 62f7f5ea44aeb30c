// Edit text set in an embedded font: where each glyph's origin lands.
#include <gtest/gtest.h>

#include "player/text_layout.h"

using namespace kelvorn::player;

namespace {

// An em of 1000 units, ascent 800, descent 200; "a" advances 500, " " 250, "w" 1000.
Font testFont() {
    Font font;
    font.emSize = 1000;
    font.hasLayout = true;
    font.ascent = 800;
    font.descent = 200;
    for (auto [code, advance] : {std::pair{u'a', 500}, {u' ', 250}, {u'w', 1000}}) {
        Glyph g;
        g.code = code;
        g.advance = advance;
        font.glyphs.push_back(g);
    }
    return font;
}

// A field 40 twips right of the origin, 20 pixels high text (400 twips: scale 0.4), its
// text area 1000 twips wide between the gutters.
EditText field(EditText::Align align = EditText::Align::Left, bool multiline = false, bool wrap = false) {
    EditText f;
    f.bounds = {0, 1000 + 2 * 40, 0, 2000};
    f.height = 400;
    f.align = align;
    f.multiline = multiline;
    f.wordWrap = wrap;
    return f;
}

struct LayoutCase {
    const char* name;
    EditText field;
    std::u16string text;
    std::vector<std::pair<double, double>> origins;  // x, baseline of each glyph drawn
};

class EditTextLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

}  // namespace

TEST_P(EditTextLayoutCases, PlacesEachGlyph) {
    const LayoutCase& c = GetParam();
    const EditTextLayout layout = layoutEditText(c.field, testFont(), c.text);
    EXPECT_DOUBLE_EQ(layout.scale, 0.4);
    std::vector<std::pair<double, double>> origins;
    for (const PlacedGlyph& g : layout.glyphs) origins.push_back({g.x, g.y});
    EXPECT_EQ(origins, c.origins);
}

// The baseline of the first line: the gutter plus the ascent (800 * 0.4); each further
// line is ascent and descent (400 twips) below.
INSTANTIATE_TEST_SUITE_P(
    Fields, EditTextLayoutCases,
    ::testing::Values(
        LayoutCase{"LeftAligned", field(), u"aw", {{40, 360}, {240, 360}}},
        LayoutCase{"RightAligned", field(EditText::Align::Right), u"aw", {{440, 360}, {640, 360}}},
        LayoutCase{"Centred", field(EditText::Align::Center), u"aw", {{240, 360}, {440, 360}}},
        LayoutCase{"MissingGlyphTakesNoRoom", field(), u"a?a", {{40, 360}, {240, 360}}},
        LayoutCase{"NewLinesInMultiline", field(EditText::Align::Left, true), u"a\r\na\rw",
                   {{40, 360}, {40, 760}, {40, 1160}}},
        LayoutCase{"NewLineIsSpaceInSingleLine", field(), u"a\na", {{40, 360}, {240, 360}, {340, 360}}},
        // "aw " is 700 twips: a second "aw" would end at 1300, so each word starts a line.
        LayoutCase{"WrapsAtTheLastSpace", field(EditText::Align::Left, true, true), u"aw aw aw",
                   {{40, 360}, {240, 360}, {640, 360}, {40, 760}, {240, 760}, {640, 760}, {40, 1160}, {240, 1160}}},
        LayoutCase{"WordWiderThanFieldBreaksWhereItIs", field(EditText::Align::Left, true, true), u"wwww",
                   {{40, 360}, {440, 360}, {40, 760}, {440, 760}}},
        LayoutCase{"NoWrapRunsPastTheEdge", field(EditText::Align::Left, true, false), u"wwww",
                   {{40, 360}, {440, 360}, {840, 360}, {1240, 360}}}),
    [](const auto& info) { return info.param.name; });
