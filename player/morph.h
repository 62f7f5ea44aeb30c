// Morph shapes: a start and an end shape with matching records, drawn at a ratio between.
#pragma once

#include <vector>

#include "player/shapes.h"

namespace kelvorn::player {

struct MorphShape {
    Rect startBounds, endBounds;
    std::vector<FillStyle> startFills, endFills;
    std::vector<LineStyle> startLines, endLines;
    std::vector<ShapeRecord> startRecords, endRecords;

    // ratio 0 is the start shape, 1 the end shape.
    Shape at(double ratio) const;
};

// DefineMorphShape (version 1) and DefineMorphShape2 (version 2), after the character id.
bool readMorphShape(SwfReader& r, int version, MorphShape& morph);

}  // namespace kelvorn::player
