// Edit text set in the field's embedded font: lines broken at the field's width when it
// wraps, aligned, and each glyph's origin placed on its baseline.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "player/text.h"

namespace kelvorn::player {

struct PlacedGlyph {
    uint32_t glyph = 0;  // index into the font's glyphs
    double x = 0, y = 0; // origin on the baseline, in the field's space (twips)
};

struct EditTextLayout {
    double scale = 0;  // font units to twips
    std::vector<PlacedGlyph> glyphs;
};

// Players leave this much (two pixels) between a field's box and its text.
constexpr double kEditTextGutter = 40;

// Characters the font has no glyph for take no room and draw nothing, as with any embedded
// font. Lines end at "\r" and "\n" in a multiline field; a single-line field shows them as
// spaces.
EditTextLayout layoutEditText(const EditText& field, const Font& font, std::u16string_view text);

}  // namespace kelvorn::player
