#include "player/shapes.h"

#include <algorithm>
#include <map>

namespace kelvorn::player {
namespace {

Gradient readGradient(SwfReader& r, int shapeVersion, bool focal) {
    Gradient g;
    r.align();
    const uint32_t spread = r.ub(2), interpolation = r.ub(2);
    const uint32_t count = r.ub(4);
    // Before DefineShape4 the two fields were reserved: read them as the defaults.
    if (shapeVersion >= 4) {
        g.spread = spread == 1 ? SpreadMode::Reflect : spread == 2 ? SpreadMode::Repeat : SpreadMode::Pad;
        g.interpolation = interpolation == 1 ? Interpolation::Linear : Interpolation::Normal;
    }
    g.stops.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        GradientStop stop;
        stop.ratio = r.u8();
        stop.color = shapeVersion >= 3 ? readRgba(r) : readRgb(r);
        g.stops.push_back(stop);
    }
    if (focal) g.focalPoint = r.fixed8();
    return g;
}

size_t readCount(SwfReader& r, int shapeVersion) {
    size_t count = r.u8();
    if (count == 0xFF && shapeVersion >= 2) count = r.u16();
    return count;
}

struct Edge {
    Point from, control, to;
    bool curve = false;
    Edge reversed() const { return {to, control, from, curve}; }
};

PathSegment segmentOf(const Edge& e) {
    return {e.curve ? PathSegment::Kind::Curve : PathSegment::Kind::Line, e.control, e.to};
}


// Joins one fill's edges into contours, each edge followed by one that starts where it ends,
// so that every contour closes and the even-odd rule fills the right area. Writers mostly
// give a contour's edges in order: the next edge is tried first, and the index of start
// points is only built for a shape that needs it.
std::vector<PathSegment> linkContours(const std::vector<Edge>& edges) {
    // Edge indices by start point, built the first time the next edge is not the next one.
    std::vector<std::pair<Point, size_t>> starts;
    const auto before = [](const std::pair<Point, size_t>& a, const std::pair<Point, size_t>& b) {
        return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y != b.first.y ? a.first.y < b.first.y : a.second < b.second;
    };
    const auto findNext = [&](size_t current, const std::vector<bool>& used) -> size_t {
        const Point end = edges[current].to;
        if (current + 1 < edges.size() && !used[current + 1] && edges[current + 1].from == end) return current + 1;
        if (starts.empty()) {
            starts.reserve(edges.size());
            for (size_t i = 0; i < edges.size(); ++i) starts.push_back({edges[i].from, i});
            std::sort(starts.begin(), starts.end(), before);
        }
        // The lowest unused index starting there, so that record order is kept.
        for (auto it = std::lower_bound(starts.begin(), starts.end(), std::pair<Point, size_t>{end, 0}, before);
             it != starts.end() && it->first == end; ++it)
            if (!used[it->second]) return it->second;
        return edges.size();
    };
    std::vector<bool> used(edges.size());
    std::vector<PathSegment> segments;
    segments.reserve(edges.size() + 8);
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        segments.push_back({PathSegment::Kind::Move, {}, edges[first].from});
        for (size_t current = first; current < edges.size(); current = findNext(current, used)) {
            used[current] = true;
            segments.push_back(segmentOf(edges[current]));
            if (edges[current].to == edges[first].from) break;  // closed: the next contour
        }
    }
    return segments;
}

std::vector<PathSegment> strokeSegments(const std::vector<Edge>& edges) {
    std::vector<PathSegment> segments;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i == 0 || !(edges[i - 1].to == edges[i].from))
            segments.push_back({PathSegment::Kind::Move, {}, edges[i].from});
        segments.push_back(segmentOf(edges[i]));
    }
    return segments;
}

}  // namespace

// Edges gathered per style for one layer; flushed into paths when new tables start a layer.
class ShapeBuilder::LayerBuilder {
public:
    explicit LayerBuilder(std::vector<ShapePath>& paths) : paths_(paths) {}
    void addFill(uint32_t style, const Edge& e) { fills_[style].push_back(e); }
    void addLine(uint32_t style, const Edge& e) { lines_[style].push_back(e); }
    void flush() {
        for (auto& [style, edges] : fills_) paths_.push_back({true, style, linkContours(edges)});
        for (auto& [style, edges] : lines_) paths_.push_back({false, style, strokeSegments(edges)});
        fills_.clear();
        lines_.clear();
    }

private:
    std::vector<ShapePath>& paths_;
    std::map<uint32_t, std::vector<Edge>> fills_, lines_;
};

FillStyle readFillStyle(SwfReader& r, int shapeVersion) {
    FillStyle f;
    const uint8_t type = r.u8();
    f.kind = static_cast<FillKind>(type);
    switch (type) {
    case 0x00:
        f.color = shapeVersion >= 3 ? readRgba(r) : readRgb(r);
        break;
    case 0x10:
    case 0x12:
    case 0x13:
        f.matrix = readMatrix(r);
        f.gradient = readGradient(r, shapeVersion, type == 0x13);
        break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.bitmapId = r.u16();
        f.matrix = readMatrix(r);
        break;
    default:
        r.fail();  // the rest of the shape cannot be found past an unknown style
    }
    return f;
}

std::vector<FillStyle> readFillStyles(SwfReader& r, int shapeVersion) {
    const size_t count = readCount(r, shapeVersion);
    std::vector<FillStyle> fills;
    fills.reserve(std::min(count, r.remaining()));  // a style takes a byte at least
    for (size_t i = 0; i < count && !r.failed(); ++i) fills.push_back(readFillStyle(r, shapeVersion));
    return fills;
}

std::vector<LineStyle> readLineStyles(SwfReader& r, int shapeVersion) {
    const size_t count = readCount(r, shapeVersion);
    std::vector<LineStyle> lines;
    lines.reserve(std::min(count, r.remaining() / 2));  // a style takes its width at least
    for (size_t i = 0; i < count && !r.failed(); ++i) {
        LineStyle l;
        l.width = r.u16();
        if (shapeVersion < 4) {
            l.color = shapeVersion >= 3 ? readRgba(r) : readRgb(r);
        } else {
            l.startCap = static_cast<CapStyle>(r.ub(2) % 3);
            const uint32_t join = r.ub(2);
            l.join = join == 1 ? JoinStyle::Bevel : join == 2 ? JoinStyle::Miter : JoinStyle::Round;
            l.hasFill = r.ub(1);
            l.noHScale = r.ub(1);
            l.noVScale = r.ub(1);
            l.pixelHinting = r.ub(1);
            r.ub(5);
            l.noClose = r.ub(1);
            l.endCap = static_cast<CapStyle>(r.ub(2) % 3);
            if (join == 2) l.miterLimit = r.fixed8();
            if (l.hasFill)
                l.fill = readFillStyle(r, shapeVersion);
            else
                l.color = readRgba(r);
        }
        lines.push_back(l);
    }
    return lines;
}

namespace {

// Every record up to the end record, handed to the sink; a template so that a reader that
// only checks the records costs no call per record.
template <class Sink>
void forEachShapeRecord(SwfReader& r, int shapeVersion, Sink&& sink) {
    r.align();
    int fillBits = static_cast<int>(r.ub(4)), lineBits = static_cast<int>(r.ub(4));
    while (!r.failed()) {
        ShapeRecord rec;
        if (r.ub(1)) {  // an edge
            const bool straight = r.ub(1);
            const int bits = static_cast<int>(r.ub(4)) + 2;
            if (straight) {
                rec.kind = ShapeRecord::Kind::Straight;
                if (r.ub(1)) {
                    rec.anchorDx = r.sb(bits), rec.anchorDy = r.sb(bits);
                } else if (r.ub(1)) {
                    rec.anchorDy = r.sb(bits);
                } else {
                    rec.anchorDx = r.sb(bits);
                }
            } else {
                rec.kind = ShapeRecord::Kind::Curve;
                rec.controlDx = r.sb(bits), rec.controlDy = r.sb(bits);
                rec.anchorDx = r.sb(bits), rec.anchorDy = r.sb(bits);
            }
            sink(rec);
            continue;
        }
        const uint32_t flags = r.ub(5);
        if (flags == 0) break;  // end of shape
        rec.hasNewStyles = flags & 0x10, rec.hasLine = flags & 0x08, rec.hasFill1 = flags & 0x04;
        rec.hasFill0 = flags & 0x02, rec.hasMove = flags & 0x01;
        if (rec.hasMove) {
            const int bits = static_cast<int>(r.ub(5));
            rec.moveX = r.sb(bits), rec.moveY = r.sb(bits);
        }
        if (rec.hasFill0) rec.fill0 = r.ub(fillBits);
        if (rec.hasFill1) rec.fill1 = r.ub(fillBits);
        if (rec.hasLine) rec.line = r.ub(lineBits);
        if (rec.hasNewStyles) {
            rec.newFills = readFillStyles(r, shapeVersion);
            rec.newLines = readLineStyles(r, shapeVersion);
            fillBits = static_cast<int>(r.ub(4)), lineBits = static_cast<int>(r.ub(4));
        }
        sink(rec);
    }
}

// Steps over the records up to the end record as forEachShapeRecord reads them, failing
// where it would fail, without decoding the edges: a shape is checked when the movie is
// read and built only when first used. The style tables of new layers are read into the
// given lists.
void checkShapeRecords(SwfReader& r, int shapeVersion, std::vector<FillStyle>& fills, std::vector<LineStyle>& lines) {
    r.align();
    uint32_t fillBits = r.ub(4), lineBits = r.ub(4);
    while (!r.failed()) {
        const uint32_t head = r.ub(6);
        if (head & 0x20) {  // an edge: its straight flag and coordinate size
            const uint32_t bits = (head & 0x0F) + 2;
            if (!(head & 0x10)) r.skipBits(4 * bits);    // a curve: control and anchor
            else if (r.ub(1)) r.skipBits(2 * bits);      // a general line
            else r.skipBits(1 + bits);                   // a vertical or horizontal one
            continue;
        }
        const uint32_t flags = head & 0x1F;
        if (flags == 0) break;  // end of shape
        if (flags & 0x01) r.skipBits(2 * r.ub(5));
        r.skipBits(((flags >> 1) & 1) * fillBits + ((flags >> 2) & 1) * fillBits + ((flags >> 3) & 1) * lineBits);
        if (flags & 0x10) {
            for (FillStyle& f : readFillStyles(r, shapeVersion)) fills.push_back(std::move(f));
            for (LineStyle& l : readLineStyles(r, shapeVersion)) lines.push_back(std::move(l));
            fillBits = r.ub(4), lineBits = r.ub(4);
        }
    }
}

}  // namespace

std::vector<ShapeRecord> readShapeRecords(SwfReader& r, int shapeVersion) {
    std::vector<ShapeRecord> records;
    forEachShapeRecord(r, shapeVersion, [&](const ShapeRecord& rec) { records.push_back(rec); });
    return records;
}

ShapeBuilder::ShapeBuilder(size_t fillCount, size_t lineCount) : fillCount_(fillCount), lineCount_(lineCount) {}

ShapeBuilder::~ShapeBuilder() = default;

void ShapeBuilder::add(const ShapeRecord& rec) {
    const auto pick = [](uint32_t index, size_t base, size_t count) {
        return index == 0 || index > count ? -1L : static_cast<long>(base + index - 1);
    };
    if (!layer_) layer_ = std::make_unique<LayerBuilder>(paths_);
    if (rec.kind == ShapeRecord::Kind::StyleChange) {
        if (rec.hasNewStyles) {
            layer_->flush();
            fillBase_ += fillCount_, lineBase_ += lineCount_;
            fillCount_ = rec.newFills.size(), lineCount_ = rec.newLines.size();
            fill0_ = fill1_ = line_ = -1;
        }
        if (rec.hasMove) pen_ = {double(rec.moveX), double(rec.moveY)};
        if (rec.hasFill0) fill0_ = pick(rec.fill0, fillBase_, fillCount_);
        if (rec.hasFill1) fill1_ = pick(rec.fill1, fillBase_, fillCount_);
        if (rec.hasLine) line_ = pick(rec.line, lineBase_, lineCount_);
        return;
    }
    Edge e;
    e.from = pen_;
    e.curve = rec.kind == ShapeRecord::Kind::Curve;
    e.control = {pen_.x + rec.controlDx, pen_.y + rec.controlDy};
    e.to = {e.control.x + rec.anchorDx, e.control.y + rec.anchorDy};
    if (!e.curve) e.to = {pen_.x + rec.anchorDx, pen_.y + rec.anchorDy};
    pen_ = e.to;
    // fill0 and fill1 lie on opposite sides of the edge: reversing the fill0 edges makes
    // the contours of a style run one way round, so that they join end to start.
    if (fill1_ >= 0) layer_->addFill(static_cast<uint32_t>(fill1_), e);
    if (fill0_ >= 0) layer_->addFill(static_cast<uint32_t>(fill0_), e.reversed());
    if (line_ >= 0) layer_->addLine(static_cast<uint32_t>(line_), e);
}

std::vector<ShapePath> ShapeBuilder::finish() {
    if (layer_) layer_->flush();
    layer_.reset();
    return std::move(paths_);
}

Shape buildShape(std::vector<FillStyle> fills, std::vector<LineStyle> lines, const std::vector<ShapeRecord>& records) {
    ShapeBuilder builder(fills.size(), lines.size());
    for (const ShapeRecord& rec : records) {
        builder.add(rec);
        if (!rec.hasNewStyles) continue;
        fills.insert(fills.end(), rec.newFills.begin(), rec.newFills.end());
        lines.insert(lines.end(), rec.newLines.begin(), rec.newLines.end());
    }
    return Shape({}, std::move(fills), std::move(lines), builder.finish());
}

Shape::Shape(Rect bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines, std::vector<ShapePath> paths)
    : bounds(bounds), fills(std::move(fills)), lines(std::move(lines)),
      paths_(std::make_shared<const std::vector<ShapePath>>(std::move(paths))) {}

Shape::Shape(Rect bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines, ShapeRecordSource records)
    : bounds(bounds), fills(std::move(fills)), lines(std::move(lines)), records_(std::move(records)) {}

const std::vector<ShapePath>& Shape::paths() const {
    if (!paths_) {
        // The records were checked when the shape was read: this reads them again in full.
        ShapeBuilder builder(records_.firstFills, records_.firstLines);
        SwfReader r(records_.records);
        forEachShapeRecord(r, records_.shapeVersion, [&](const ShapeRecord& rec) { builder.add(rec); });
        paths_ = std::make_shared<const std::vector<ShapePath>>(builder.finish());
        records_ = {};  // the paths hold all the shape needs now
    }
    return *paths_;
}

bool readShape(SwfReader& r, int shapeVersion, const std::shared_ptr<const std::vector<uint8_t>>& file, Shape& shape) {
    const Rect bounds = readRect(r);
    if (shapeVersion >= 4) {
        readRect(r);  // edge bounds
        r.u8();       // stroke hints, the fill rule flag
    }
    ShapeRecordSource source;
    std::vector<FillStyle> fills = readFillStyles(r, shapeVersion);
    std::vector<LineStyle> lines = readLineStyles(r, shapeVersion);
    source.firstFills = fills.size(), source.firstLines = lines.size();
    source.shapeVersion = shapeVersion;
    const Bytes rest = r.rest();
    SwfReader records(rest);
    checkShapeRecords(records, shapeVersion, fills, lines);
    if (r.failed() || records.failed()) return false;
    source.records = rest.first(records.position());
    source.file = file;
    shape = Shape(bounds, std::move(fills), std::move(lines), std::move(source));
    if (!file) shape.paths();  // nothing keeps the bytes: built while they are there
    return true;
}

namespace {

// Crossings of a rightward ray from p with the segment a-b, for the even-odd test.
bool crosses(Point a, Point b, Point p) {
    if ((a.y > p.y) == (b.y > p.y)) return false;
    const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    return x > p.x;
}

bool pathContains(const std::vector<PathSegment>& segments, Point p) {
    bool inside = false;
    Point pen, start;
    const auto close = [&] {
        if (!(pen == start)) inside ^= crosses(pen, start, p);
    };
    for (const PathSegment& s : segments) {
        switch (s.kind) {
        case PathSegment::Kind::Move:
            close();
            pen = start = s.to;
            break;
        case PathSegment::Kind::Line:
            inside ^= crosses(pen, s.to, p);
            pen = s.to;
            break;
        case PathSegment::Kind::Curve: {
            constexpr int kSteps = 8;
            Point previous = pen;
            for (int i = 1; i <= kSteps; ++i) {
                const double t = double(i) / kSteps, u = 1 - t;
                const Point q{u * u * pen.x + 2 * u * t * s.control.x + t * t * s.to.x,
                              u * u * pen.y + 2 * u * t * s.control.y + t * t * s.to.y};
                inside ^= crosses(previous, q, p);
                previous = q;
            }
            pen = s.to;
            break;
        }
        }
    }
    close();
    return inside;
}

}  // namespace

bool shapeContains(const Shape& shape, Point p) {
    if (!shape.bounds.empty() && !shape.bounds.contains(p)) return false;
    for (const ShapePath& path : shape.paths())
        if (path.isFill && pathContains(path.segments, p)) return true;
    return false;
}

}  // namespace kelvorn::player
