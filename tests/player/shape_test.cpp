// Shapes and morph shapes: styles as the file gives them, records into closed contours per
// fill and strokes per line, and morphs at a ratio.
#include <gtest/gtest.h>

#include "player/movie.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

using K = PathSegment::Kind;

// Builds a movie holding only this tag and returns its character 1. It returns an empty Shape if
// reading fails or id 1 is not a Shape, so the tests' size checks then fail.
Shape shapeFrom(const std::vector<uint8_t>& defineShapeTag) {
    auto m = Movie::read(movie({defineShapeTag}));
    if (!m || !m->find<Shape>(1)) return {};
    return *m->find<Shape>(1);
}

// Lists the end point of every segment, the Move's too, so a closed square lists its start twice.
std::vector<Point> points(const ShapePath& path) {
    std::vector<Point> out;
    for (const auto& s : path.segments) out.push_back(s.to);
    return out;
}

}  // namespace

TEST(Shape, FillsOnEitherSideOfAnEdgeBecomeClosedContours) {
    // Two squares side by side sharing the middle edge: red on the left (fill1 of the
    // clockwise outline), blue on the right, the shared edge with red as fill1, blue fill0.
    SwfWriter body;
    // Two solid fills without alpha, then a line style count of zero.
    body.u16(1).rect(0, 200, 0, 100).bytes(solidFills({0xFF0000, 0x0000FF}, false)).u8(0);
    // The ShapeRecords arguments are the bit widths for fill and line indices. The last three
    // moveStyle arguments are fill0, fill1 and line, with -1 leaving one unchanged.
    body.bytes(ShapeRecords(2, 0)
                   .moveStyle(100, 0, 2, 1, -1)  // shared edge, downwards
                   .lineTo(0, 100)
                   .style(0, 1, -1)  // the rest of the left square
                   .lineTo(-100, 0)
                   .lineTo(0, -100)
                   .lineTo(100, 0)
                   .moveStyle(100, 0, 0, 2, -1)  // the rest of the right square, from the top
                   .lineTo(100, 0)
                   .lineTo(0, 100)
                   .lineTo(-100, 0)
                   .end());
    const Shape s = shapeFrom(tag(kTagDefineShape, body.take()));
    ASSERT_EQ(s.fills.size(), 2u);
    // The shared edge serves both fills, so each fill style closes into its own square.
    ASSERT_EQ(s.paths().size(), 2u);
    for (const ShapePath& p : s.paths()) {
        ASSERT_TRUE(p.isFill);
        ASSERT_EQ(p.segments.size(), 5u) << p.style;  // one move, four lines: one closed square
        EXPECT_EQ(p.segments.front().kind, K::Move);
        EXPECT_EQ(p.segments.front().to, p.segments.back().to) << p.style;
    }
    // (250, 50) lies past the right edge at 200.
    EXPECT_TRUE(shapeContains(s, {50, 50}));
    EXPECT_TRUE(shapeContains(s, {150, 50}));
    EXPECT_FALSE(shapeContains(s, {250, 50}));
}

TEST(Shape, NewStylesStartALayerAndLinesFollowTheirFills) {
    SwfWriter body;
    body.u16(1).rect(0, 400, 0, 400).bytes(solidFills({0x112233}, true)).bytes(lineStyles({{40, 0xFF0000FF}}, true));
    body.bytes(ShapeRecords(1, 1)
                   .moveStyle(0, 0, -1, 1, 1)
                   .lineTo(100, 0)
                   .lineTo(0, 100)
                   .lineTo(-100, 0)
                   .lineTo(0, -100)
                   .newStyles(solidFills({0x445566FF}, true), lineStyles({}, true), 1, 0)
                   .moveStyle(200, 200, -1, 1, -1)
                   .curveTo(50, 0, 50, 50)
                   .lineTo(-100, 0)
                   .lineTo(0, -50)
                   .end());
    const Shape s = shapeFrom(tag(kTagDefineShape3, body.take()));
    ASSERT_EQ(s.fills.size(), 2u);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].width, 40);
    EXPECT_EQ(s.lines[0].color, (Rgba{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(s.fills[1].color, (Rgba{0x44, 0x55, 0x66, 0xFF}));
    // Each layer yields its fills before its strokes. A layer's 1-based indices are zero-based in
    // the shape's tables and are offset by the earlier layers, so layer two's fill 1 becomes style
    // 1.
    ASSERT_EQ(s.paths().size(), 3u);
    EXPECT_TRUE(s.paths()[0].isFill);
    EXPECT_EQ(s.paths()[0].style, 0u);
    EXPECT_FALSE(s.paths()[1].isFill);
    EXPECT_EQ(points(s.paths()[1]), (std::vector<Point>{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
    EXPECT_TRUE(s.paths()[2].isFill);
    EXPECT_EQ(s.paths()[2].style, 1u);  // the second layer's fill 1 is the shape's second fill
    EXPECT_EQ(s.paths()[2].segments[1].kind, K::Curve);
    EXPECT_EQ(s.paths()[2].segments[1].control, (Point{250, 200}));
    EXPECT_EQ(s.paths()[2].segments[1].to, (Point{300, 250}));
}

TEST(Shape, GradientBitmapAndLineStyle2AreReadWithAllTheirModes) {
    SwfWriter body;
    // Id, shape bounds, edge bounds, then a flags byte.
    body.u16(1).rect(0, 100, 0, 100).rect(0, 100, 0, 100).u8(0x01);  // DefineShape4 header
    body.u8(3);
    // 0x13 is a focal radial gradient. Its fields are spread 1 (reflect), interpolation 1 (linear
    // RGB) and 2 stops. The focal point 0xFF80 is signed 8.8 fixed point: -128 / 256 = -0.5.
    body.u8(0x13).matrix(10, 20, 0.5, 0.5).ub(1, 2).ub(1, 2).ub(2, 4)  // focal, reflect, linear RGB
        .u8(0).rgba(0xFF000080).u8(255).rgba(0x00FF00FF).u16(0xFF80);  // focal point -0.5
    // 0x42 is a repeating bitmap fill without smoothing, for bitmap 7.
    body.u8(0x42).u16(7).matrix(0, 0, 20, 20);                          // repeating, not smoothed
    // 0x10 is a linear gradient with spread 2 (repeat) and one stop.
    body.u8(0x10).matrix(0, 0).ub(2, 2).ub(0, 2).ub(1, 4).u8(128).rgba(0x010203FF);
    body.u8(1).u16(60);  // one LineStyle2
    // The fields are start cap 2 (square), join 2 (miter), then fill, no-horizontal-scale,
    // no-vertical-scale and pixel-hinting flags 1, 1, 0, 1. Five reserved bits follow, then
    // no-close 1 and end cap 1 (none). The miter limit 0x0280 is 8.8 fixed point: 2.5.
    body.ub(2, 2).ub(2, 2).ub(1, 1).ub(1, 1).ub(0, 1).ub(1, 1).ub(0, 5).ub(1, 1).ub(1, 2).u16(0x0280);
    // With the fill flag set, a fill style takes the place of a colour.
    body.u8(0x00).rgba(0x0A0B0CFF);  // its fill
    body.bytes(ShapeRecords(2, 1).moveStyle(0, 0, -1, 1, 1).lineTo(10, 10).end());
    const Shape s = shapeFrom(tag(kTagDefineShape4, body.take()));
    ASSERT_EQ(s.fills.size(), 3u);
    const FillStyle& focal = s.fills[0];
    EXPECT_EQ(focal.kind, FillKind::FocalGradient);
    EXPECT_EQ(focal.gradient.spread, SpreadMode::Reflect);
    EXPECT_EQ(focal.gradient.interpolation, Interpolation::Linear);
    EXPECT_DOUBLE_EQ(focal.gradient.focalPoint, -0.5);
    ASSERT_EQ(focal.gradient.stops.size(), 2u);
    EXPECT_EQ(focal.gradient.stops[0].color, (Rgba{255, 0, 0, 0x80}));
    EXPECT_EQ(focal.matrix, (Matrix{0.5, 0, 0, 0.5, 10, 20}));
    EXPECT_TRUE(s.fills[1].isBitmap());
    EXPECT_TRUE(s.fills[1].repeats());
    EXPECT_FALSE(s.fills[1].smoothed());
    EXPECT_EQ(s.fills[1].bitmapId, 7);
    EXPECT_EQ(s.fills[2].gradient.spread, SpreadMode::Repeat);
    ASSERT_EQ(s.lines.size(), 1u);
    const LineStyle& l = s.lines[0];
    EXPECT_EQ(l.startCap, CapStyle::Square);
    EXPECT_EQ(l.endCap, CapStyle::None);
    EXPECT_EQ(l.join, JoinStyle::Miter);
    EXPECT_DOUBLE_EQ(l.miterLimit, 2.5);
    EXPECT_TRUE(l.hasFill);
    EXPECT_TRUE(l.noHScale);
    EXPECT_FALSE(l.noVScale);
    EXPECT_TRUE(l.pixelHinting);
    EXPECT_TRUE(l.noClose);
    EXPECT_EQ(l.fill.color, (Rgba{10, 11, 12, 255}));
}

TEST(Shape, StyleIndicesOutsideTheTablesDrawNothing) {
    SwfWriter body;
    body.u16(1).rect(0, 100, 0, 100).bytes(solidFills({0xFF0000}, false)).u8(0);
    // Fill indices 5 and 7 and line index 3 exceed a table of one fill and no lines, so no path is
    // built.
    body.bytes(ShapeRecords(3, 2).moveStyle(0, 0, 5, 7, 3).lineTo(10, 0).lineTo(0, 10).end());
    const Shape s = shapeFrom(tag(kTagDefineShape, body.take()));
    EXPECT_EQ(s.fills.size(), 1u);
    EXPECT_TRUE(s.paths().empty());
}

TEST(MorphShape, InterpolatesEdgesStylesAndBoundsByRatio) {
    // A 100-twip red square at the origin becomes a 200-twip blue square at (100, 100),
    // and its one straight top edge becomes a curve.
    SwfWriter body;
    // The start bounds and the end bounds.
    body.u16(1).rect(0, 100, 0, 100).rect(100, 300, 100, 300);
    SwfWriter styles;
    styles.u8(1).u8(0x00).rgba(0xFF0000FF).rgba(0x0000FFFF);  // one fill pair
    // The line widths 20 and 60 meet at 40 at ratio 0.5.
    styles.u8(1).u16(20).u16(60).rgba(0x000000FF).rgba(0xFFFFFFFF);  // one line pair
    const auto start = ShapeRecords(1, 1)
                           .moveStyle(0, 0, -1, 1, 1)
                           .lineTo(100, 0)
                           .lineTo(0, 100)
                           .lineTo(-100, 0)
                           .lineTo(0, -100)
                           .end();
    // End edges carry no style changes, so both index widths are 0.
    const auto end = ShapeRecords(0, 0)
                         .moveTo(100, 100)
                         .curveTo(100, -40, 100, 40)
                         .lineTo(0, 200)
                         .lineTo(-200, 0)
                         .lineTo(0, -200)
                         .end();
    const auto styleBytes = styles.take();
    // The offset counts the style and start-record bytes, which places the end edges right after
    // them.
    body.u32(static_cast<uint32_t>(styleBytes.size() + start.size())).bytes(styleBytes).bytes(start).bytes(end);
    auto m = Movie::read(movie({tag(kTagDefineMorphShape, body.take())}));
    ASSERT_TRUE(m);
    const MorphShape* morph = m->find<MorphShape>(1);
    ASSERT_NE(morph, nullptr);

    // At 0.5 the red and blue channels are each 127.5, rounding to 128. The bounds average to (50,
    // 200, 50, 200).
    const Shape first = morph->at(0), half = morph->at(0.5), last = morph->at(1);
    EXPECT_EQ(first.fills[0].color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(half.fills[0].color, (Rgba{128, 0, 128, 255}));
    EXPECT_EQ(last.fills[0].color, (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(half.lines[0].width, 40);
    EXPECT_EQ(half.bounds, (Rect{50, 200, 50, 200}));
    ASSERT_FALSE(half.paths().empty());
    const auto& fill = half.paths()[0];
    ASSERT_TRUE(fill.isFill);
    EXPECT_EQ(fill.segments[0].to, (Point{50, 50}));
    // The straight start edge counts as a curve with its control at its midpoint (50, 0). Halfway
    // to the end curve's control (200, 60) gives (125, 30). The anchor runs from (100, 0) to (300,
    // 100), giving (200, 50).
    EXPECT_EQ(fill.segments[1].kind, K::Curve);  // straight against curve: a curve
    EXPECT_EQ(fill.segments[1].control, (Point{125, 30}));
    EXPECT_EQ(fill.segments[1].to, (Point{200, 50}));
    // In the end shape, the curve ends at (300, 100), and the line (0, 200) then reaches (300,
    // 300).
    EXPECT_EQ(last.paths()[0].segments[2].to, (Point{300, 300}));
    EXPECT_EQ(fill.segments.back().to, (Point{50, 50}));  // still closed
}
