/*
 * Builds a fixed set of one-frame test movies from raw SWF tag bytes, each exercising one kind of
 * drawing: filled and outlined shapes, gradients and their spread modes, line caps and joins, a
 * bitmap fill, a half-way morph, static and editable text, and sprites with transparency and a
 * mask. Helpers take pixel coordinates and multiply them by kT to get twips before writing them
 * with SwfWriter and ShapeRecords. make() then wraps each movie's tag list with a white background
 * tag and a closing showFrame on the 160 x 120 stage. Within one movie, the ids in a defining tag
 * must match the ids in its place() calls, and bitmaps and fonts are listed before the shapes or
 * text that use them.
 */
#include "tests/player/corpus.h"


#include <cmath>
#include <numbers>

#include "tests/player/swf_builder.h"

namespace kelvorn::player::testing {
namespace {

constexpr int kW = 160, kH = 120, kT = 20;  // stage in pixels; twips per pixel

// A solid fill style record: type byte 0, then the colour in RGBA order. Every corpus colour
// carries its alpha in the low byte, 0xFF for opaque.
std::vector<uint8_t> solid(uint32_t rgba) {
    return SwfWriter().u8(0).rgba(rgba).take();
}

// A DefineShape3 polygon (pixel points) with one fill and an optional line; a DefineShape4
// one (with spread and interpolation modes and focal gradients) when asked.
std::vector<uint8_t> polygon(uint16_t id, const std::vector<std::pair<int, int>>& points, const std::vector<uint8_t>& fill,
                             uint16_t lineWidth = 0, uint32_t lineColor = 0, bool shape4 = false) {
    // Bounds start from sentinels of plus and minus 2^20 pixels, so the first point replaces them.
    // The points list must not be empty, because points[0] is read below.
    int x0 = 1 << 20, x1 = -(1 << 20), y0 = x0, y1 = x1;
    for (auto [x, y] : points) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    // The outer bounds grow by the full line width on each side. For example, the 4-pixel outline
    // of the triangle spanning x 20..140 and y 70..110 gives 16..144 by 66..114 pixels, which is
    // 320..2880 by 1320..2280 twips.
    const int pad = lineWidth;
    SwfWriter body;
    body.u16(id).rect((x0 - pad) * kT, (x1 + pad) * kT, (y0 - pad) * kT, (y1 + pad) * kT);
    if (shape4) body.rect(x0 * kT, x1 * kT, y0 * kT, y1 * kT).u8(0);  // edge bounds, no flags
    body.u8(1).bytes(fill);
    if (lineWidth && shape4) body.u8(1).u16(lineWidth * kT).u8(0).u8(0).rgba(lineColor);  // round caps and joins
    else if (lineWidth) body.u8(1).u16(lineWidth * kT).rgba(lineColor);
    else body.u8(0);
    // One fill style, and one line style only when a line style was written. moveStyle passes line
    // index 1 only in that case, so no edge names a style that the table lacks.
    ShapeRecords records(1, lineWidth ? 1 : 0);
    records.moveStyle(points[0].first * kT, points[0].second * kT, -1, 1, lineWidth ? 1 : -1);
    // Runs one step past the last point: i % size wraps to points[0], so the outline closes. A
    // four-point square writes four edges, the last one back to its start. Each edge is a twip
    // delta from the previous point.
    for (size_t i = 1; i <= points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& b = points[i % points.size()];
        records.lineTo((b.first - a.first) * kT, (b.second - a.second) * kT);
    }
    body.bytes(records.end());
    return tag(shape4 ? 83 : 32, body.take());
}

// A circle of quadratic curves, eight of them.
std::vector<uint8_t> circle(uint16_t id, int cx, int cy, int r, const std::vector<uint8_t>& fill) {
    SwfWriter body;
    // Bounds are the circle's enclosing square, followed by one fill style and a zero line-style
    // count.
    body.u16(id).rect((cx - r) * kT, (cx + r) * kT, (cy - r) * kT, (cy + r) * kT).u8(1).bytes(fill).u8(0);
    ShapeRecords records(1, 0);
    // Each curve spans 45 degrees. Putting its control point at R / cos(22.5 degrees) on the
    // mid-angle makes the tangents at both ends meet there. For r = 30, R is 600 twips and the
    // control radius is about 649.4.
    const double R = r * kT, control = R / std::cos(std::numbers::pi / 8);
    records.moveStyle(cx * kT + static_cast<int32_t>(R), cy * kT, -1, 1, -1);
    long px = std::lround(R), py = 0;  // relative to the centre, whole twips so that it closes
    for (int i = 1; i <= 8; ++i) {
        const double mid = (i - 0.5) * std::numbers::pi / 4, angle = i * std::numbers::pi / 4;
        // Control and end points are rounded as absolute positions, and each delta is taken
        // between rounded points, so the eight deltas sum to zero. At i = 8 the end point rounds
        // back to (600, 0) for r = 30, which is the start.
        const long qx = std::lround(control * std::cos(mid)), qy = std::lround(control * std::sin(mid));
        const long ex = std::lround(R * std::cos(angle)), ey = std::lround(R * std::sin(angle));
        records.curveTo(static_cast<int32_t>(qx - px), static_cast<int32_t>(qy - py), static_cast<int32_t>(ex - qx),
                        static_cast<int32_t>(ey - qy));
        px = ex, py = ey;
    }
    body.bytes(records.end());
    return tag(32, body.take());
}

// Converts pixel offsets to twips, because place2 takes twips; spritesAndMasks calls place2
// directly with kT-scaled values.
std::vector<uint8_t> place(uint16_t depth, uint16_t id, int x = 0, int y = 0) {
    return place2(depth, id, x * kT, y * kT);
}

// Prepends a background tag (code 9 with three bytes of 255) and appends the single showFrame. As
// a result, every corpus movie is one frame on the 160 x 120 stage, at 12 frames per second and
// version 8.
CorpusMovie make(const std::string& name, std::vector<std::vector<uint8_t>> tags) {
    tags.insert(tags.begin(), tag(9, {255, 255, 255}));
    tags.push_back(showFrame());
    MovieOptions o;
    o.width = kW, o.height = kH, o.frameRate = 12, o.version = 8;
    return {name, kW, kH, movie(tags, o)};
}

// Three characters placed at depths 1..3 with matching ids: a filled square, a circle at (115, 40)
// with radius 30, and a triangle with a 4-pixel outline.
CorpusMovie shapes() {
    return make("shapes", {polygon(1, {{10, 10}, {70, 10}, {70, 60}, {10, 60}}, solid(0xE02020FF)),
                           circle(2, 115, 40, 30, solid(0x2040E0FF)),
                           polygon(3, {{20, 110}, {80, 70}, {140, 110}}, solid(0x20B040FF), 4, 0x000000FF),
                           place(1, 1), place(2, 2), place(3, 3)});
}

CorpusMovie gradients() {
    SwfWriter linear;
    // The matrix scales the 32768-unit gradient square to 60 pixels (60 * 20 / 32768 twips per
    // unit) and centres it at (40, 60), the middle of the left box. The count byte 3 precedes
    // stops at ratios 0, 128 and 255.
    linear.u8(0x10).matrix(40 * kT, 60 * kT, 60.0 * kT / 32768, 60.0 * kT / 32768)
        .u8(3).u8(0).rgba(0xFF0000FF).u8(128).rgba(0xFFFF00FF).u8(255).rgba(0x0000FFFF);
    SwfWriter radial;
    // The same scaling makes this gradient 70 pixels across, centred at (120, 60), the middle of
    // the right box. It has two stops.
    radial.u8(0x12).matrix(120 * kT, 60 * kT, 70.0 * kT / 32768, 70.0 * kT / 32768)
        .u8(2).u8(0).rgba(0xFFFFFFFF).u8(255).rgba(0x004000FF);
    return make("gradients", {polygon(1, {{5, 5}, {75, 5}, {75, 115}, {5, 115}}, linear.take()),
                              polygon(2, {{85, 5}, {155, 5}, {155, 115}, {85, 115}}, radial.take()),
                              place(1, 1), place(2, 2)});
}

CorpusMovie gradientModes() {
    // Radial gradients reflected and repeated past their circle, a focal one, and a linear
    // one blended in linear RGB, each in a 70 x 50 box; the gradient square is 32768 units.
    const auto radial = [](int cx, int cy, double radius, uint8_t spread) {
        SwfWriter w;
        // Dividing by 16384, half the gradient square, maps the gradient's outer circle to a
        // radius in pixels. At radius 12, most of the 70 x 50 box lies past the circle, where the
        // spread value in the top two bits of the count byte decides the colour. The low bits give
        // 3 stops, so a spread of 1 makes the byte 67.
        w.u8(0x12).matrix(cx * kT, cy * kT, radius * kT / 16384, radius * kT / 16384)
            .u8(spread << 6 | 3).u8(0).rgba(0xFFFFFFFF).u8(128).rgba(0xE03020FF).u8(255).rgba(0x202080FF);
        return w.take();
    };
    SwfWriter focal;
    // An ellipse of 35 by 25 pixels centred in the upper right box. After its two stops comes the
    // focal value as 8.8 fixed point: 0.6 * 256 truncated to 153.
    focal.u8(0x13).matrix(120 * kT, 30 * kT, 35.0 * kT / 16384, 25.0 * kT / 16384)
        .u8(2).u8(0).rgba(0xFFFF80FF).u8(255).rgba(0x008040FF).u16(static_cast<uint16_t>(0.6 * 256));
    SwfWriter linear;
    linear.u8(0x10).matrix(115 * kT, 90 * kT, 60.0 * kT / 32768, 60.0 * kT / 32768)
        .u8(1 << 4 | 2).u8(0).rgba(0xFF0000FF).u8(255).rgba(0x0000FFFF);
    const auto box = [](int x, int y) { return std::vector<std::pair<int, int>>{{x, y}, {x + 70, y}, {x + 70, y + 50}, {x, y + 50}}; };
    // All four shapes use the DefineShape4 form (last argument true), each in its own 70 x 50 box
    // at depths 1..4.
    return make("gradientmodes", {polygon(1, box(5, 5), radial(40, 30, 12, 1), 0, 0, true),
                                  polygon(2, box(85, 5), focal.take(), 0, 0, true),
                                  polygon(3, box(5, 65), radial(40, 90, 12, 2), 0, 0, true),
                                  polygon(4, box(85, 65), linear.take(), 0, 0, true),
                                  place(1, 1), place(2, 2), place(3, 3), place(4, 4)});
}

// An open DefineShape4 polyline (pixel points) in one LINESTYLE2: cap 0 round, 1 none,
// 2 square; join 0 round, 1 bevel, 2 miter (limit 3).
std::vector<uint8_t> polyline(uint16_t id, const std::vector<std::pair<int, int>>& points, int width, int cap, int join,
                              uint32_t color) {
    int x0 = 1 << 20, x1 = -(1 << 20), y0 = x0, y1 = x1;
    for (auto [x, y] : points) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    SwfWriter body;
    // The outer bounds pad by the full stroke width on every side. The edge bounds written next
    // leave the stroke out.
    body.u16(id).rect((x0 - width) * kT, (x1 + width) * kT, (y0 - width) * kT, (y1 + width) * kT);
    body.rect(x0 * kT, x1 * kT, y0 * kT, y1 * kT).u8(0x01);  // edge bounds; scaling strokes
    // Zero fill styles, then one line style whose width is given in pixels and converted to twips.
    body.u8(0).u8(1).u16(width * kT);
    // The 16 bits are: start cap (2), join (2), four zero flag bits, five reserved bits, the
    // not-closed bit set to 1, and an end cap (2) equal to the start cap.
    body.ub(static_cast<uint32_t>(cap), 2).ub(static_cast<uint32_t>(join), 2).ub(0, 4).ub(0, 5).ub(1, 1)
        .ub(static_cast<uint32_t>(cap), 2);  // no fill, scales both ways, not closed
    // The miter limit is written only for join 2, as 8.8 fixed point, so 3 * 256 means a limit of
    // 3.
    if (join == 2) body.u16(3 * 256);
    body.rgba(color);
    ShapeRecords records(0, 1);
    // An open path: unlike polygon, no edge returns to the first point, and only line style 1 is
    // used, with no fill.
    records.moveStyle(points[0].first * kT, points[0].second * kT, -1, -1, 1);
    for (size_t i = 1; i < points.size(); ++i)
        records.lineTo((points[i].first - points[i - 1].first) * kT, (points[i].second - points[i - 1].second) * kT);
    body.bytes(records.end());
    return tag(83, body.take());
}

CorpusMovie lineStyles() {
    // Three short thick lines with each cap, and three zigzags with each join.
    std::vector<std::vector<uint8_t>> tags;
    // Row i sits at y = 20, 55 and 90. Ids 1..3 are 12-pixel bars using cap i with round joins;
    // ids 4..6 are 8-pixel zigzags with no caps and join i.
    for (int i = 0; i < 3; ++i) {
        const int y = 20 + 35 * i;
        tags.push_back(polyline(static_cast<uint16_t>(1 + i), {{20, y}, {60, y}}, 12, i, 0, 0x203080FF));
        tags.push_back(polyline(static_cast<uint16_t>(4 + i), {{85, y + 10}, {105, y - 10}, {125, y + 10}, {145, y - 8}}, 8,
                                1, i, 0xA02020FF));
    }
    // Each id i is placed at depth i, for all six lines.
    for (int i = 1; i <= 6; ++i) tags.push_back(place(static_cast<uint16_t>(i), static_cast<uint16_t>(i)));
    return make("linestyles", tags);
}

CorpusMovie bitmaps() {
    // A 4 x 4 checker of four colours, drawn large without smoothing and tiled small.
    std::vector<uint8_t> pixels;
    // Colours are ARGB and are split below into the bytes a, r, g, b for each pixel. The index (x
    // + y) % 4 shifts the colour by one per row, so row 1 starts with the second colour.
    const uint32_t colours[4] = {0xFFE03030, 0xFF30A030, 0xFF3030E0, 0xFFF0F0F0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = colours[(x + y) % 4];
            pixels.insert(pixels.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    SwfWriter lossless;
    // Character id 9, format byte 5, width and height 4, then the 64 pixel bytes zlib-compressed.
    // Both shapes below fill with this id, so this tag comes first.
    lossless.u16(9).u8(5).u16(4).u16(4).bytes(zlibbed(pixels));
    SwfWriter big, tiled;
    // The bitmap matrix scales each bitmap pixel to 15 screen pixels (15 * 20 twips). The 4 x 4
    // image therefore covers 60 x 60 pixels from (10, 10), exactly the first square.
    big.u8(0x43).u16(9).matrix(10 * kT, 10 * kT, 15.0 * kT, 15.0 * kT);
    // At 5 screen pixels per bitmap pixel, one copy is 20 pixels wide, so the 65 x 100 box repeats
    // it about 3.25 by 5 times.
    tiled.u8(0x42).u16(9).matrix(0, 0, 5.0 * kT, 5.0 * kT);
    return make("bitmaps", {tag(36, lossless.take()), polygon(1, {{10, 10}, {70, 10}, {70, 70}, {10, 70}}, big.take()),
                            polygon(2, {{85, 10}, {150, 10}, {150, 110}, {85, 110}}, tiled.take()), place(1, 1),
                            place(2, 2)});
}

CorpusMovie morph() {
    SwfWriter body;
    // Start bounds are 10..70 by 10..70 pixels and end bounds 90..150 by 40..110 pixels, both
    // written in twips.
    body.u16(1).rect(10 * kT, 70 * kT, 10 * kT, 70 * kT).rect(90 * kT, 150 * kT, 40 * kT, 110 * kT);
    SwfWriter styles;
    // One fill style of type 0 (solid) with a start colour and an end colour, then a zero
    // line-style count.
    styles.u8(1).u8(0x00).rgba(0xD02020FF).rgba(0x2020D0FF).u8(0);
    const auto start = ShapeRecords(1, 0).moveStyle(10 * kT, 10 * kT, -1, 1, -1)
                           .lineTo(60 * kT, 0).lineTo(0, 60 * kT).lineTo(-60 * kT, 0).lineTo(0, -60 * kT).end();
    // The end outline moves to (120, 40) and traces a diamond centred at (120, 75). Its four edges
    // pair one to one with the start square's four edges.
    const auto end = ShapeRecords(0, 0).moveTo(120 * kT, 40 * kT)
                         .lineTo(30 * kT, 35 * kT).lineTo(-30 * kT, 35 * kT).lineTo(-30 * kT, -35 * kT).lineTo(30 * kT, -35 * kT).end();
    const auto s = styles.take();
    // The u32 is the size of the styles plus the start records, which is where the end edges begin
    // after it.
    body.u32(static_cast<uint32_t>(s.size() + start.size())).bytes(s).bytes(start).bytes(end);
    SwfWriter placeRatio;
    // Places character 1 at depth 1 with a ratio. A ratio of 32768 out of 65535 draws the morph
    // about halfway.
    placeRatio.u8(0x02 | 0x10).u16(1).u16(1).u16(32768);
    return make("morph", {tag(46, body.take()), tag(26, placeRatio.take())});
}

// A DefineFont2 of block glyphs with a layout table: "H", "I" and an empty space.
std::vector<uint8_t> blockFont(uint16_t id) {
    // Glyph points are in font units, with y up to -700 above the baseline. Each outline closes
    // back to its first point as in polygon. An empty list yields records with no edges, which the
    // space glyph uses.
    const auto glyph = [](std::vector<std::pair<int, int>> pts) {
        ShapeRecords r(1, 0);
        if (pts.empty()) return r.end();
        r.moveStyle(pts[0].first, pts[0].second, -1, 1, -1);
        for (size_t i = 1; i <= pts.size(); ++i)
            r.lineTo(pts[i % pts.size()].first - pts[i - 1].first, pts[i % pts.size()].second - pts[i - 1].second);
        return r.end();
    };
    const auto h = glyph({{0, -700}, {150, -700}, {150, -420}, {450, -420}, {450, -700}, {600, -700}, {600, 0},
                          {450, 0}, {450, -280}, {150, -280}, {150, 0}, {0, 0}});
    const auto i = glyph({{0, -700}, {150, -700}, {150, 0}, {0, 0}});
    const auto space = glyph({});
    // Offsets count from the start of the offset table. That table holds three glyph entries and
    // the code-table entry, 4 x 2 = 8 bytes, so glyph H starts at offset 8.
    const auto offset = [](size_t at) { return static_cast<uint32_t>(8 + at); };
    SwfWriter font;
    // Flags 0x80 and 0x04, language byte 0, a 5-byte name, then a glyph count of 3. The offsets
    // and codes that follow are all written as u16.
    font.u16(id).u8(0x80 | 0x04).u8(0).u8(5).bytes({'B', 'l', 'o', 'c', 'k'}).u16(3);
    font.u16(offset(0)).u16(offset(h.size())).u16(offset(h.size() + i.size()))
        .u16(offset(h.size() + i.size() + space.size()));
    font.bytes(h).bytes(i).bytes(space).u16('H').u16('I').u16(' ').u16(800).u16(200).u16(0).u16(700).u16(250).u16(300);
    // Per-glyph bounds in glyph order, then a kerning count of zero.
    font.rect(0, 600, -700, 0).rect(0, 150, -700, 0).rect(0, 0, 0, 0).u16(0);
    return tag(48, font.take());
}

CorpusMovie text() {
    // A line of static text in the block font, in two runs of two colours.
    SwfWriter text;
    // Text id 2 spans 150 x 100 pixels with an identity matrix. Glyph indices use 1 bit (only
    // glyphs 0 and 1 appear) and advances use 16 bits.
    text.u16(2).rect(0, 150 * kT, 0, 100 * kT).matrix(0, 0).u8(1).u8(16);
    const int size = 40 * kT, advanceH = 700 * size / 1024, advanceI = 250 * size / 1024;
    // The first record sets font 1, a colour, and the baseline at (10, 60) pixels. It then draws 4
    // glyphs, H I H I, spanning 546 + 195 + 546 + 195 = 1482 twips.
    text.u8(0x8F).u16(1).rgba(0x203080FF).u16(10 * kT).u16(60 * kT).u16(size).u8(4);
    for (int g : {0, 1, 0, 1}) text.ub(g, 1).sb(g ? advanceI : advanceH, 16);
    // align pads the glyph bits to a byte before the next record. That record changes only the
    // colour and x (to 105 pixels), keeping the font, height and baseline, for the glyphs I H.
    text.align().u8(0x80 | 0x04 | 0x02).rgba(0xA02020FF).u16(105 * kT).u8(2);
    for (int g : {1, 0}) text.ub(g, 1).sb(g ? advanceI : advanceH, 16);
    text.align().u8(0);
    // The font is listed before the text that names it, and the text (id 2) goes at depth 1.
    return make("text", {blockFont(1), tag(33, text.take()), place(1, 2)});
}

// A DefineEditText in the embedded block font, with its layout.
std::vector<uint8_t> editText(uint16_t id, int x0, int x1, int y0, int y1, uint8_t flags, int height, uint32_t color,
                              uint8_t align, const std::string& initial) {
    SwfWriter field;
    field.u16(id).rect(x0 * kT, x1 * kT, y0 * kT, y1 * kT);
    field.u8(0x80 | 0x04 | 0x01 | flags).u8(0x20 | 0x10 | 0x01);  // text, colour, font; layout, no select, outlines
    // Font id 1 is the block font. Then come the height in twips, the colour, the align byte, and
    // four zero u16 values for the layout.
    field.u16(1).u16(height * kT).rgba(color).u8(align).u16(0).u16(0).u16(0).u16(0);
    // An empty variable name, then the initial text.
    field.str("").str(initial);
    return tag(37, field.take());
}

// Field 2 holds one line of 30-pixel text. Field 3 adds flags 0x40 and 0x20, align 2, 16-pixel
// text, and a long run of words for the wrapped layout.
CorpusMovie editTexts() {
    // A single line, left aligned, and a centred multiline field whose words wrap.
    return make("edittext", {blockFont(1),
                             editText(2, 10, 150, 5, 50, 0, 30, 0x203080FF, 0, "HI IH"),
                             editText(3, 10, 150, 50, 118, 0x40 | 0x20, 16, 0xA02020FF, 2, "HIH IHI HH II IIH HI HHI IH HIIH I"),
                             place(1, 2), place(2, 3)});
}

CorpusMovie spritesAndMasks() {
    // A sprite of two overlapping squares, placed twice (the second half transparent), and
    // a striped area seen through a circular mask.
    SwfWriter sprite;
    // Sprite id 3 with one frame: character 1 at depth 1 and character 2 at depth 2, offset 20
    // pixels each way, so the 40-pixel squares overlap by 20 x 20. An end tag closes the sprite's
    // timeline.
    sprite.u16(3).u16(1).bytes(place2(1, 1)).bytes(place2(2, 2, 20 * kT, 20 * kT)).bytes(showFrame()).bytes(tag(0, {}));
    SwfWriter half;
    // Depth 11 holds a second copy of sprite 3 moved 60 pixels down. Its colour transform
    // multiplies alpha by 128 / 256, which is one half.
    half.u8(0x02 | 0x04 | 0x08).u16(11).u16(3).matrix(0, 60 * kT).cxform({256, 256, 256, 128}, {}, true);
    // Ids 1 and 2 are defined before sprite 3 uses them. The first sprite copy sits at depth 10, 5
    // pixels to the right.
    std::vector<std::vector<uint8_t>> tags = {
        polygon(1, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, solid(0xE08020FF)),
        polygon(2, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, solid(0x8020E0FF)),
        tag(39, sprite.take()),
        circle(4, 120, 60, 35, solid(0x000000FF)),
        polygon(5, {{80, 0}, {160, 0}, {160, 12}, {80, 12}}, solid(0x20A0A0FF)),
        place2(10, 3, 5 * kT, 0),
        tag(26, half.take()),
    };
    SwfWriter mask;
    // Places the circle (id 4) at depth 20 with a clip depth of 30, so it masks the objects placed
    // at depths 21 to 30.
    mask.u8(0x02 | 0x40).u16(20).u16(4).u16(30);
    tags.push_back(tag(26, mask.take()));
    // Five stripes at depths 21, 23, 25, 27 and 29, moved down 0, 24, 48, 72 and 96 pixels. Each
    // stripe is 12 pixels tall, so stripes and gaps alternate, and all lie within the mask's depth
    // range.
    for (int s = 0; s < 10; s += 2) tags.push_back(place2(static_cast<uint16_t>(21 + s), 5, 0, s * 12 * kT));
    return make("sprites", tags);
}

}  // namespace

std::vector<CorpusMovie> referenceCorpus() {
    // Builds every movie anew on each call, always in this order.
    return {shapes(), lineStyles(), gradients(), gradientModes(), bitmaps(), morph(), text(), editTexts(), spritesAndMasks()};
}

}  // namespace kelvorn::player::testing
