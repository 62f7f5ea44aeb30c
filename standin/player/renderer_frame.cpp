// A frame, object by object: the display list walked with its masks, objects outside the
// repainted area skipped, kept rasters blended where they serve, and the rest drawn by
// GDI+ alone, larger where its edges are hard, averaged down and blended in its place.
// Blending screen-size pixels keeps a frame of a few hundred moving shapes to about a
// millisecond; a frame drawn larger as a whole would blend four times as many.
#include <objidl.h>

#include "standin/player/edge_smoothing.h"
#include "standin/player/renderer.h"

#include <algorithm>
#include <cmath>

namespace kelvorn::standin {

using namespace kelvorn::player;
namespace gp = Gdiplus;

namespace {

// Device pixels round what is drawn: anti-aliased edges, hairlines and the pixel offset.
constexpr double kRasterMargin = 2;
// Device coordinates beyond this are not cached (whole pixels must fit an int).
constexpr double kMaxDevice = 1 << 24;
constexpr double kEditTextBorder = 10;  // half the border pen's width, in twips

MovieRenderer::Box transformed(const player::Matrix& m, const MovieRenderer::Box& box) {
    const Point corners[] = {m.apply({box.xMin, box.yMin}), m.apply({box.xMax, box.yMin}), m.apply({box.xMin, box.yMax}),
                             m.apply({box.xMax, box.yMax})};
    MovieRenderer::Box out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& q : corners) out.add(q.x, q.y);
    return out;
}

void addPaths(MovieRenderer::Box& box, const Shape& shape, const player::Matrix& m) {
    for (const ShapePath& path : shape.paths())
        for (const PathSegment& s : path.segments) {
            const Point to = m.apply(s.to);
            box.add(to.x, to.y);
            if (s.kind != PathSegment::Kind::Curve) continue;
            const Point control = m.apply(s.control);  // the curve stays inside its control points
            box.add(control.x, control.y);
        }
}

// A shape's paths and how far its strokes reach out: half their width, more at square
// caps and mitred corners.
MovieRenderer::Box shapeBounds(const Shape& shape) {
    MovieRenderer::Box box;
    addPaths(box, shape, {});
    double reach = 0;
    for (const LineStyle& line : shape.lines) reach = std::max(reach, line.width * std::max(1.5, line.miterLimit) / 2);
    if (!box.empty()) box = {box.xMin - reach, box.yMin - reach, box.xMax + reach, box.yMax + reach};
    return box;
}

// Whole device pixels round a box, margin included, within `limit`; empty when apart.
RECT pixelsCovered(const MovieRenderer::Box& device, const RECT& limit) {
    const double left = std::floor(std::max<double>(device.xMin - kRasterMargin, limit.left));
    const double top = std::floor(std::max<double>(device.yMin - kRasterMargin, limit.top));
    const double right = std::ceil(std::min<double>(device.xMax + kRasterMargin, limit.right));
    const double bottom = std::ceil(std::min<double>(device.yMax + kRasterMargin, limit.bottom));
    if (!(right > left && bottom > top)) return {};
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

constexpr RECT kUnlimited{-(1 << 24), -(1 << 24), 1 << 24, 1 << 24};

bool isEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

void MovieRenderer::Box::add(double x, double y) {
    if (empty()) {
        xMin = xMax = x, yMin = yMax = y;
        return;
    }
    xMin = std::min(xMin, x), yMin = std::min(yMin, y);
    xMax = std::max(xMax, x), yMax = std::max(yMax, y);
}

void MovieRenderer::Box::unite(const Box& other) {
    if (other.empty()) return;
    add(other.xMin, other.yMin);
    add(other.xMax, other.yMax);
}

void MovieRenderer::setSamples(int samples) {
    if (samples == samples_) return;
    samples_ = samples;
    rasters_.clear();
}

void MovieRenderer::draw(const PixelTarget& target, const Stage& stage, const player::Matrix& toDevice) {
    target_ = target;
    drawList(stage.root().displayList(), Context{toDevice, {}, 0, nullptr});
    target_ = {};
    rasters_.endFrame();
}

// Objects by depth; a mask (an object with a clip depth) is not drawn but clips the
// depths above it up to its clip depth.
void MovieRenderer::drawList(const DisplayList& list, const Context& outer) {
    struct Mask {
        uint16_t until;
        std::unique_ptr<gp::Region> area;
    };
    std::vector<Mask> masks;
    for (const auto& [depth, object] : list) {
        masks.erase(std::remove_if(masks.begin(), masks.end(), [d = depth](const Mask& m) { return m.until < d; }),
                    masks.end());
        if (object.clipDepth) {
            auto area = std::make_unique<gp::Region>();
            area->MakeEmpty();
            addMaskArea(*area, object, outer);
            masks.push_back({object.clipDepth, std::move(area)});
            continue;
        }
        if (masks.empty()) {
            drawObject(object, outer);
            continue;
        }
        std::shared_ptr<gp::Region> clip(outer.clip ? outer.clip->Clone() : masks.front().area->Clone());
        for (const Mask& m : masks) clip->Intersect(m.area.get());
        Context masked = outer;
        masked.clip = std::move(clip);
        drawObject(object, masked);
    }
}

void MovieRenderer::drawObject(const DisplayObject& object, const Context& c) {
    if (!object.visible || c.nesting > kMaxNesting) return;
    const Context inner = c.inner(object.matrix, object.colorTransform);
    if (object.timeline) drawList(object.timeline->displayList(), inner);
    else drawCharacter(object.characterId, object.ratio, object.buttonState, inner);
}

void MovieRenderer::drawCharacter(uint16_t id, uint16_t ratio, uint8_t buttonState, const Context& c) {
    if (c.nesting > kMaxNesting) return;
    if (const Shape* shape = movie_.find<Shape>(id))
        return drawLeaf(id, c, [this, shape](gp::Graphics& to, const Context& at) { drawShape(to, *shape, at, nullptr); });
    if (const MorphShape* morph = movie_.find<MorphShape>(id)) {
        const Shape between = morph->at(ratio / 65535.0);
        return paint(c, shapeBounds(between), [&](gp::Graphics& to, const Context& at) { drawShape(to, between, at, nullptr); });
    }
    if (const StaticText* text = movie_.find<StaticText>(id))
        return drawLeaf(id, c, [this, text](gp::Graphics& to, const Context& at) { drawStaticText(to, *text, at); });
    // An edit field shows the text its tag gives it, so it is kept like a shape (text set
    // while playing would have to join the raster's key).
    if (const EditText* edit = movie_.find<EditText>(id))
        return drawLeaf(id, c, [this, edit](gp::Graphics& to, const Context& at) { drawEditText(to, *edit, at); });
    if (const Button* button = movie_.find<Button>(id)) {
        std::vector<const ButtonRecord*> shown;
        for (const ButtonRecord& rec : button->records)
            if (rec.states & buttonState) shown.push_back(&rec);
        std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
        for (const ButtonRecord* rec : shown) drawCharacter(rec->characterId, 0, kButtonUp, c.inner(rec->matrix, rec->colorTransform));
        return;
    }
    if (const Sprite* sprite = movie_.find<Sprite>(id)) {
        // A sprite drawn as a character, off any display list: its first frame.
        for (const FrameCommand& command : sprite->timeline.frames.front().commands)
            if (auto* place = std::get_if<PlaceCommand>(&command); place && place->characterId)
                drawCharacter(*place->characterId, place->ratio.value_or(0), kButtonUp,
                              c.inner(place->matrix.value_or(player::Matrix{}), place->colorTransform.value_or(ColorTransform{})));
    }
}

// What a shape, edit field or static text covers in its own space, for shapes and text
// from their paths rather than the bounds their tags declare, which writers do not
// always get right.
const MovieRenderer::Box& MovieRenderer::contentBounds(uint16_t id) {
    auto found = contentBounds_.find(id);
    if (found != contentBounds_.end()) return found->second;
    Box box;
    if (const Shape* shape = movie_.find<Shape>(id)) {
        box = shapeBounds(*shape);
    } else if (const EditText* edit = movie_.find<EditText>(id)) {
        // The text stays inside the field's box; a border reaches half its width out.
        const Rect& b = edit->bounds;
        box = {b.xMin - kEditTextBorder, b.yMin - kEditTextBorder, b.xMax + kEditTextBorder, b.yMax + kEditTextBorder};
    } else if (const StaticText* text = movie_.find<StaticText>(id)) {
        forEachGlyph(*text, [&](const Shape& outline, const player::Matrix& placed, const TextRun&) {
            addPaths(box, outline, placed);
        });
    }
    return contentBounds_[id] = box;
}

void MovieRenderer::drawLeaf(uint16_t id, const Context& c, const DrawFunction& draw) {
    const Box& local = contentBounds(id);
    if (local.empty()) return;  // nothing to fill or stroke
    if (isEmpty(pixelsCovered(transformed(c.matrix, local), target_.clip))) return;
    if (!c.clip && keepsRasters_ && drawCached(id, c, local, draw)) return;
    paint(c, local, draw);
}

// The object's raster, made when it is worth keeping, blended to its place.
bool MovieRenderer::drawCached(uint16_t id, const Context& c, const Box& local, const DrawFunction& draw) {
    const player::Matrix& m = c.matrix;
    if (!(std::fabs(m.tx) < kMaxDevice && std::fabs(m.ty) < kMaxDevice)) return false;
    constexpr int kSub = RasterCache::kSubPixel;
    double wholeX = std::floor(m.tx), wholeY = std::floor(m.ty);
    auto subX = static_cast<int>(std::lround((m.tx - wholeX) * kSub));
    auto subY = static_cast<int>(std::lround((m.ty - wholeY) * kSub));
    if (subX == kSub) subX = 0, wholeX += 1;
    if (subY == kSub) subY = 0, wholeY += 1;
    // + 0.0f: a negative zero is the same scale as a positive one.
    const RasterCache::Key key{id, static_cast<float>(m.a) + 0.0f, static_cast<float>(m.b) + 0.0f,
                               static_cast<float>(m.c) + 0.0f, static_cast<float>(m.d) + 0.0f, c.colorTransform};
    bool worthKeeping = false;
    RasterCache::Entry* entry = rasters_.find(key, worthKeeping);
    if (!entry) {
        if (!worthKeeping) return false;
        player::Matrix turned = m;
        turned.tx = turned.ty = 0;
        const Box area = transformed(turned, local);
        const double largest = double(RasterCache::kBudgetPixels) / 4 / (samples_ * samples_);
        if (!((area.xMax - area.xMin + 2 * kRasterMargin + 1) * (area.yMax - area.yMin + 2 * kRasterMargin + 1) < largest))
            return false;
        entry = &rasters_.add(key);
    }
    const Raster* raster = placedRaster(*entry, subX, subY, c, local, draw);
    if (!raster) return false;
    blendOver(*raster, static_cast<int>(wholeX) + raster->left, static_cast<int>(wholeY) + raster->top, target_);
    return true;
}

// Where the object is drawn larger, one larger drawing serves every half-pixel offset: at
// twice the size half a screen pixel is a whole larger one, so each offset is the larger
// drawing shifted by whole pixels before it is averaged down.
const Raster* MovieRenderer::placedRaster(RasterCache::Entry& entry, int subX, int subY, const Context& c, const Box& local,
                                          const DrawFunction& draw) {
    constexpr int kSub = RasterCache::kSubPixel;
    Raster& place = entry.placed[subY * kSub + subX];
    if (!place.pixels.empty()) return &place;
    const bool shifts = samples_ % kSub == 0;
    Context at = c;
    at.matrix.tx = shifts ? 0 : double(subX) / kSub;
    at.matrix.ty = shifts ? 0 : double(subY) / kSub;
    const RECT area = pixelsCovered(transformed(at.matrix, local), kUnlimited);
    if (isEmpty(area)) return nullptr;
    if (shifts) {
        if (entry.larger.pixels.empty()) {
            Raster larger;
            drawAlone(at, area, draw, larger);
            rasters_.store(entry.larger, std::move(larger));
        }
        const int step = samples_ / kSub;
        Raster placed;
        averagedDown(entry.larger, samples_, subX * step, subY * step, placed);
        rasters_.store(place, std::move(placed));
    } else {
        Raster drawn, placed;
        drawAlone(at, area, draw, drawn);
        if (samples_ > 1) averagedDown(drawn, samples_, 0, 0, placed);
        rasters_.store(place, samples_ > 1 ? std::move(placed) : std::move(drawn));
    }
    return &place;
}

void MovieRenderer::paint(const Context& c, const Box& local, const DrawFunction& draw) {
    if (local.empty()) return;
    const RECT area = pixelsCovered(transformed(c.matrix, local), target_.clip);
    if (isEmpty(area)) return;
    drawAlone(c, area, draw, larger_);
    if (samples_ == 1) return blendOver(larger_, larger_.left, larger_.top, target_);
    averagedDown(larger_, samples_, 0, 0, drawn_);
    blendOver(drawn_, drawn_.left, drawn_.top, target_);
}

}  // namespace kelvorn::standin
