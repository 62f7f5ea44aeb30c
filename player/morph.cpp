/*
 * Reads a DefineMorphShape or DefineMorphShape2 body into paired start and end style tables and
 * two record lists, and draws the morph at a ratio. readMorphShape fills the paired styles first,
 * then the start records, then jumps to the end records by the stored offset. MorphShape::at
 * blends each style pair, then walks the start records and pairs each with the matching end record
 * to blend moves and edges. It hands the result to buildShape and blends the bounds separately.
 */
#include "player/morph.h"

#include <algorithm>
#include <cmath>

namespace kelvorn::player {
namespace {

// A morph's styles are read as pairs; the start and end halves go to separate lists.
void readMorphFill(SwfReader& r, int version, FillStyle& start, FillStyle& end) {
    // The fill kind is read once and applies to both halves, so a morph cannot change fill type
    // between start and end.
    const uint8_t type = r.u8();
    start.kind = end.kind = static_cast<FillKind>(type);
    if (type == 0x00) {
        start.color = readRgba(r);
        end.color = readRgba(r);
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        start.matrix = readMatrix(r);
        end.matrix = readMatrix(r);
        // The low four bits count the stop pairs. In version 2 the top two bits give the spread
        // and the next two the interpolation; version 1 leaves both at their defaults. For
        // example, 0x93 gives spread 2 (Repeat), interpolation 1 (Linear) and three stop pairs.
        const uint8_t header = r.u8();
        if (version >= 2) {
            const int spread = header >> 6, interpolation = (header >> 4) & 3;
            start.gradient.spread = end.gradient.spread =
                spread == 1 ? SpreadMode::Reflect : spread == 2 ? SpreadMode::Repeat : SpreadMode::Pad;
            start.gradient.interpolation = end.gradient.interpolation =
                interpolation == 1 ? Interpolation::Linear : Interpolation::Normal;
        }
        // The start and end stops are interleaved, ratio and colour each, so at most 15 pairs are
        // read.
        for (int i = 0; i < (header & 0x0F); ++i) {
            GradientStop a, b;
            a.ratio = r.u8();
            a.color = readRgba(r);
            b.ratio = r.u8();
            b.color = readRgba(r);
            start.gradient.stops.push_back(a);
            end.gradient.stops.push_back(b);
        }
        // A focal point pair follows only for type 0x13, and only in version 2.
        if (type == 0x13 && version >= 2) {
            start.gradient.focalPoint = r.fixed8();
            end.gradient.focalPoint = r.fixed8();
        }
    } else if (type >= 0x40 && type <= 0x43) {
        // A bitmap fill shares one bitmap id across both halves but has a matrix for each.
        start.bitmapId = end.bitmapId = r.u16();
        start.matrix = readMatrix(r);
        end.matrix = readMatrix(r);
    } else {
        // Past an unknown type the size of the style is unknown, so the reader fails and the
        // callers' loops stop.
        r.fail();
    }
}

// An 0xFF count escapes to a 16-bit count, with no version check here. For example, bytes FF 2C 01
// give 300.
size_t readCount(SwfReader& r) {
    size_t count = r.u8();
    if (count == 0xFF) count = r.u16();
    return count;
}

void readMorphLine(SwfReader& r, int version, LineStyle& start, LineStyle& end) {
    start.width = r.u16();
    end.width = r.u16();
    if (version >= 2) {
        // The modulo maps the value 3 to 0, so every two-bit cap field names a valid CapStyle.
        start.startCap = end.startCap = static_cast<CapStyle>(r.ub(2) % 3);
        const uint32_t join = r.ub(2);
        start.join = end.join = join == 1 ? JoinStyle::Bevel : join == 2 ? JoinStyle::Miter : JoinStyle::Round;
        start.hasFill = end.hasFill = r.ub(1);
        start.noHScale = end.noHScale = r.ub(1);
        start.noVScale = end.noVScale = r.ub(1);
        start.pixelHinting = end.pixelHinting = r.ub(1);
        // Five bits are read and discarded to keep the following fields aligned.
        r.ub(5);
        start.noClose = end.noClose = r.ub(1);
        start.endCap = end.endCap = static_cast<CapStyle>(r.ub(2) % 3);
        // A miter limit is present only when the join is 2 (Miter).
        if (join == 2) start.miterLimit = end.miterLimit = r.fixed8();
        if (start.hasFill) {
            readMorphFill(r, version, start.fill, end.fill);
            // A filled line carries no colours, so returning here skips the colour pair below.
            return;
        }
    }
    start.color = readRgba(r);
    end.color = readRgba(r);
}

// Kind, bitmap id, spread and interpolation come from the start style. Only the stops present in
// both lists are blended, and any extra start stops keep their start values. For example, ratios 0
// and 255 at t 0.5 give 127.5, which rounds to 128.
FillStyle lerpFill(const FillStyle& a, const FillStyle& b, double t) {
    FillStyle f = a;
    f.color = lerp(a.color, b.color, t);
    f.matrix = lerp(a.matrix, b.matrix, t);
    f.gradient.focalPoint = lerp(a.gradient.focalPoint, b.gradient.focalPoint, t);
    for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio =
            static_cast<uint8_t>(std::lround(lerp(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t)));
        f.gradient.stops[i].color = lerp(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}

int32_t lerpInt(double a, double b, double t) {
    // The clamp keeps the rounded value within int32 range before the cast.
    return static_cast<int32_t>(std::lround(std::clamp(lerp(a, b, t), -1e9, 1e9)));
}

// An edge of one shape against an edge of the other: a straight edge that meets a curve
// becomes a curve with its control point halfway along.
ShapeRecord asCurve(const ShapeRecord& e) {
    // Integer division truncates toward zero, and the anchor takes the remainder, so control plus
    // anchor still equals the straight delta. For example, a delta of 7 becomes control 3 and
    // anchor 4, and -7 becomes -3 and -4.
    if (e.kind == ShapeRecord::Kind::Curve) return e;
    ShapeRecord c = e;
    c.kind = ShapeRecord::Kind::Curve;
    c.controlDx = e.anchorDx / 2, c.controlDy = e.anchorDy / 2;
    c.anchorDx = e.anchorDx - c.controlDx, c.anchorDy = e.anchorDy - c.controlDy;
    return c;
}

ShapeRecord lerpEdge(const ShapeRecord& a, const ShapeRecord& b, double t) {
    if (a.kind == ShapeRecord::Kind::Straight && b.kind == ShapeRecord::Kind::Straight) {
        ShapeRecord e = a;
        e.anchorDx = lerpInt(a.anchorDx, b.anchorDx, t), e.anchorDy = lerpInt(a.anchorDy, b.anchorDy, t);
        return e;
    }
    // A curve paired with a straight edge is blended as two curves, so the result is always a
    // curve; only two straight edges stay straight.
    const ShapeRecord ca = asCurve(a), cb = asCurve(b);
    ShapeRecord e = ca;
    e.controlDx = lerpInt(ca.controlDx, cb.controlDx, t), e.controlDy = lerpInt(ca.controlDy, cb.controlDy, t);
    e.anchorDx = lerpInt(ca.anchorDx, cb.anchorDx, t), e.anchorDy = lerpInt(ca.anchorDy, cb.anchorDy, t);
    return e;
}

}  // namespace

bool readMorphShape(SwfReader& r, int version, MorphShape& m) {
    m.startBounds = readRect(r);
    m.endBounds = readRect(r);
    if (version >= 2) {
        readRect(r), readRect(r);  // edge bounds
        r.u8();                    // stroke hints
    }
    // The offset counts from the byte after this field, which is why offsetBase is taken next.
    const uint32_t endEdgesOffset = r.u32();
    const size_t offsetBase = r.position();
    const size_t fillCount = readCount(r);
    m.startFills.resize(fillCount), m.endFills.resize(fillCount);
    for (size_t i = 0; i < fillCount && !r.failed(); ++i) readMorphFill(r, version, m.startFills[i], m.endFills[i]);
    const size_t lineCount = readCount(r);
    m.startLines.resize(lineCount), m.endLines.resize(lineCount);
    for (size_t i = 0; i < lineCount && !r.failed(); ++i) readMorphLine(r, version, m.startLines[i], m.endLines[i]);
    // The start records are read as shape version 3 or 4, so any style tables inside them use RGBA
    // colours.
    const int shapeVersion = version >= 2 ? 4 : 3;
    m.startRecords = readShapeRecords(r, shapeVersion);
    // The end edges start where the offset says, which writers that pad may put later.
    if (offsetBase + endEdgesOffset > r.position()) r.skip(offsetBase + endEdgesOffset - r.position());
    m.endRecords = readShapeRecords(r, shapeVersion);
    // A false return makes the caller mark the reader failed and drop the character.
    return !r.failed();
}

Shape MorphShape::at(double ratio) const {
    // Any ratio outside 0–1 is pinned to the start or end shape.
    ratio = std::clamp(ratio, 0.0, 1.0);
    std::vector<FillStyle> fills;
    for (size_t i = 0; i < startFills.size(); ++i) fills.push_back(lerpFill(startFills[i], endFills[i], ratio));
    std::vector<LineStyle> lines;
    for (size_t i = 0; i < startLines.size(); ++i) {
        LineStyle l = startLines[i];
        // The width is rounded to the nearest unit. For example, 20 to 60 at ratio 0.25 gives 30.
        l.width = static_cast<uint16_t>(std::lround(lerp(startLines[i].width, endLines[i].width, ratio)));
        l.color = lerp(startLines[i].color, endLines[i].color, ratio);
        if (l.hasFill) l.fill = lerpFill(startLines[i].fill, endLines[i].fill, ratio);
        lines.push_back(l);
    }

    // The end records hold only moves and edges, one for each of the start's.
    std::vector<ShapeRecord> records;
    // j indexes the end records. endX and endY track the end shape's pen, so an end style change
    // without a move still yields a point to blend toward.
    size_t j = 0;
    double endX = 0, endY = 0;
    const auto takeEndMove = [&] {
        if (j < endRecords.size() && endRecords[j].kind == ShapeRecord::Kind::StyleChange) {
            if (endRecords[j].hasMove) endX = endRecords[j].moveX, endY = endRecords[j].moveY;
            ++j;
        }
    };
    for (const ShapeRecord& rec : startRecords) {
        if (rec.kind == ShapeRecord::Kind::StyleChange) {
            ShapeRecord out = rec;
            takeEndMove();
            // A start move is blended with the end pen position, whether or not the matching end
            // record held a move.
            if (rec.hasMove) out.moveX = lerpInt(rec.moveX, endX, ratio), out.moveY = lerpInt(rec.moveY, endY, ratio);
            // With the flag cleared, buildShape adds no tables and the builder starts no new
            // layer, so the blended tables above stay the only ones.
            out.hasNewStyles = false;  // a morph has one set of tables
            records.push_back(out);
            continue;
        }
        while (j < endRecords.size() && endRecords[j].kind == ShapeRecord::Kind::StyleChange) takeEndMove();
        // When the end records run out, the start edge is paired with itself and stays unchanged.
        const ShapeRecord& end = j < endRecords.size() ? endRecords[j++] : rec;
        const ShapeRecord endCurve = asCurve(end);
        // The pen advances by the edge's full delta. asCurve makes control plus anchor the total
        // for straight edges too.
        endX += endCurve.controlDx + endCurve.anchorDx, endY += endCurve.controlDy + endCurve.anchorDy;
        records.push_back(lerpEdge(rec, end, ratio));
    }
    Shape shape = buildShape(std::move(fills), std::move(lines), records);
    // buildShape leaves the bounds empty, so they are set here from the blended rectangles.
    shape.bounds = lerp(startBounds, endBounds, ratio);
    return shape;
}

}  // namespace kelvorn::player
