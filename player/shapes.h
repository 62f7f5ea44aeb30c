// Shapes: fill and line styles, shape records, and the paths a drawer fills and strokes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/swf_reader.h"
#include "player/swf_types.h"

namespace kelvorn::player {

enum class FillKind : uint8_t {
    Solid = 0x00,
    LinearGradient = 0x10,
    RadialGradient = 0x12,
    FocalGradient = 0x13,
    RepeatingBitmap = 0x40,
    ClippedBitmap = 0x41,
    RepeatingBitmapHard = 0x42,  // "hard": drawn without smoothing
    ClippedBitmapHard = 0x43,
};

enum class SpreadMode : uint8_t { Pad, Reflect, Repeat };
enum class Interpolation : uint8_t { Normal, Linear };

struct GradientStop {
    uint8_t ratio = 0;  // 0..255 along the gradient square
    Rgba color;
    bool operator==(const GradientStop&) const = default;
};

// A gradient is drawn in a square from (-16384, -16384) to (16384, 16384) twips, put in
// place by its fill's matrix; a radial one's circle has radius 16384 around the origin.
struct Gradient {
    std::vector<GradientStop> stops;
    SpreadMode spread = SpreadMode::Pad;
    Interpolation interpolation = Interpolation::Normal;
    double focalPoint = 0;  // -1..1 along the x axis, focal gradients only
    bool operator==(const Gradient&) const = default;
};

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba color;
    Matrix matrix;  // gradient square or bitmap (one bitmap pixel = one unit) to shape space
    Gradient gradient;
    uint16_t bitmapId = 0;
    bool operator==(const FillStyle&) const = default;

    bool isGradient() const { return kind == FillKind::LinearGradient || kind == FillKind::RadialGradient || kind == FillKind::FocalGradient; }
    bool isBitmap() const { return static_cast<uint8_t>(kind) >= 0x40; }
    bool repeats() const { return kind == FillKind::RepeatingBitmap || kind == FillKind::RepeatingBitmapHard; }
    bool smoothed() const { return kind == FillKind::RepeatingBitmap || kind == FillKind::ClippedBitmap; }
};

enum class CapStyle : uint8_t { Round, None, Square };
enum class JoinStyle : uint8_t { Round, Bevel, Miter };

struct LineStyle {
    uint16_t width = 0;  // twips; 0 is a hairline
    Rgba color;
    bool hasFill = false;  // drawn with fill instead of color
    FillStyle fill;
    CapStyle startCap = CapStyle::Round, endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miterLimit = 3;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    bool operator==(const LineStyle&) const = default;
};

// One shape record: a style change (with an optional move and new style tables) or an
// edge given relative to the pen.
struct ShapeRecord {
    enum class Kind : uint8_t { StyleChange, Straight, Curve } kind = Kind::StyleChange;
    bool hasMove = false, hasFill0 = false, hasFill1 = false, hasLine = false, hasNewStyles = false;
    int32_t moveX = 0, moveY = 0;
    uint32_t fill0 = 0, fill1 = 0, line = 0;  // 1-based in the current tables, 0 = none
    std::vector<FillStyle> newFills;
    std::vector<LineStyle> newLines;
    int32_t controlDx = 0, controlDy = 0;  // curves only
    int32_t anchorDx = 0, anchorDy = 0;
};

struct PathSegment {
    enum class Kind : uint8_t { Move, Line, Curve } kind = Kind::Move;
    Point control;  // curves only: the quadratic control point
    Point to;
    bool operator==(const PathSegment&) const = default;
};

// The outline of one style: for a fill, closed contours to fill with the even-odd rule;
// for a line, the strokes in drawing order.
struct ShapePath {
    bool isFill = true;
    uint32_t style = 0;  // index into Shape::fills or Shape::lines
    std::vector<PathSegment> segments;
};

// A shape's records, kept as read to be made into paths when the shape is first drawn or
// hit: most of a large movie's shapes are never shown, and a movie is read at once.
struct ShapeRecordSource {
    std::shared_ptr<const std::vector<uint8_t>> file;  // keeps `records` readable
    Bytes records;  // from the bit counts to the end record
    int shapeVersion = 1;
    size_t firstFills = 0, firstLines = 0;  // style tables before the records
};

struct Shape {
    Rect bounds;
    // Every style table of the shape, the first one's then those its records start.
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;

    Shape() = default;
    Shape(Rect bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines, std::vector<ShapePath> paths);
    Shape(Rect bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines, ShapeRecordSource records);

    // In drawing order: each layer (new style tables start one) has its fills, then its
    // lines. Built from the records on first use, then kept.
    const std::vector<ShapePath>& paths() const;

private:
    mutable ShapeRecordSource records_;
    mutable std::shared_ptr<const std::vector<ShapePath>> paths_;
};

// Which DefineShape a record set belongs to: 1-4. Morph shapes read as 3 (morph 1) or 4.
std::vector<FillStyle> readFillStyles(SwfReader& r, int shapeVersion);
std::vector<LineStyle> readLineStyles(SwfReader& r, int shapeVersion);
FillStyle readFillStyle(SwfReader& r, int shapeVersion);
// Reads records up to the end record; the bit counts come first, as in every SHAPE.
std::vector<ShapeRecord> readShapeRecords(SwfReader& r, int shapeVersion);

// Turns records into a shape's paths, one record at a time, given the sizes of the style
// tables before the first record.
class ShapeBuilder {
public:
    ShapeBuilder(size_t fillCount, size_t lineCount);
    ~ShapeBuilder();
    void add(const ShapeRecord& record);
    std::vector<ShapePath> finish();

private:
    class LayerBuilder;
    std::vector<ShapePath> paths_;
    std::unique_ptr<LayerBuilder> layer_;
    size_t fillBase_ = 0, lineBase_ = 0, fillCount_ = 0, lineCount_ = 0;
    long fill0_ = -1, fill1_ = -1, line_ = -1;  // current styles in the shape's whole lists, -1 for none
    Point pen_;
};

Shape buildShape(std::vector<FillStyle> fills, std::vector<LineStyle> lines, const std::vector<ShapeRecord>& records);

// DefineShape 1-4, after the character id. The records are checked and their style
// tables read now; `file` holds the reader's bytes, which the shape keeps to build its
// paths from later.
bool readShape(SwfReader& r, int shapeVersion, const std::shared_ptr<const std::vector<uint8_t>>& file, Shape& shape);

// Whether a point (shape space) is inside any filled contour of the shape.
bool shapeContains(const Shape& shape, Point p);

}  // namespace kelvorn::player
