#include "standin/player/renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvorn::standin {

using namespace kelvorn::player;
namespace gp = Gdiplus;

namespace {

constexpr double kGradientHalf = 16384;  // the gradient square's half size, in gradient units
constexpr double kPadStretch = 64;       // linear pads: the gradient drawn this many times wider
constexpr int kRadialTexture = 128;          // pixels across the gradient square
constexpr int kLargestRadialTexture = 1024;  // reflected and repeated, drawn out further
constexpr int kLongestReach = 16;            // gradient squares each way

constexpr int kTextureBorder = 2;           // pixels drawn round a radial gradient's texture

// How a radial gradient's texture is drawn: out to `reach` gradient squares each way from
// its centre (one when padding, else as far as the area goes), `pixels` across them plus
// a border each side, and whether it covers the area with a pixel to spare. Where it
// does not, the last colour pads the area first.
struct RadialSpan {
    int reach = 1;
    int pixels = kRadialTexture;
    bool covers = false;
    bool known = false;  // false where the gradient's matrix cannot be inverted
};

RadialSpan radialSpan(const FillStyle& fill, const Rect& area) {
    RadialSpan span;
    player::Matrix inverse;
    if (area.empty() || !fill.matrix.invert(inverse)) return span;
    span.known = true;
    double most = 0;
    for (double x : {area.xMin, area.xMax})
        for (double y : {area.yMin, area.yMax}) {
            const Point p = inverse.apply({x, y});
            most = std::max({most, std::fabs(p.x), std::fabs(p.y)});
        }
    if (fill.gradient.spread != SpreadMode::Pad)
        span.reach = std::clamp(static_cast<int>(std::ceil(most / kGradientHalf)), 1, kLongestReach);
    span.pixels = std::min(kRadialTexture * span.reach, kLargestRadialTexture);
    span.covers = most <= kGradientHalf * span.reach * (span.pixels + kTextureBorder - 1) / span.pixels;
    return span;
}

constexpr double kTextureNudge = -0.5;      // pixels across a radial gradient's texture

bool gdiplusReady = false;

gp::Color toColor(Rgba c) {
    return gp::Color(c.a, c.r, c.g, c.b);
}

gp::Matrix* newMatrix(const player::Matrix& m) {
    return new gp::Matrix(static_cast<gp::REAL>(m.a), static_cast<gp::REAL>(m.b), static_cast<gp::REAL>(m.c),
                          static_cast<gp::REAL>(m.d), static_cast<gp::REAL>(m.tx), static_cast<gp::REAL>(m.ty));
}

gp::PointF pointOf(Point p) {
    return {static_cast<gp::REAL>(p.x), static_cast<gp::REAL>(p.y)};
}

// Quadratic curves become the cubic Béziers GDI+ draws: the same curve, its control points
// two thirds of the way from each end towards the quadratic one.
std::unique_ptr<gp::GraphicsPath> buildPath(const std::vector<PathSegment>& segments, bool closeFigures) {
    auto path = std::make_unique<gp::GraphicsPath>(gp::FillModeAlternate);
    Point pen;
    for (const PathSegment& s : segments) {
        switch (s.kind) {
        case PathSegment::Kind::Move:
            if (closeFigures) path->CloseFigure();
            else path->StartFigure();
            pen = s.to;
            break;
        case PathSegment::Kind::Line:
            path->AddLine(pointOf(pen), pointOf(s.to));
            pen = s.to;
            break;
        case PathSegment::Kind::Curve: {
            const Point c1{pen.x + 2.0 / 3 * (s.control.x - pen.x), pen.y + 2.0 / 3 * (s.control.y - pen.y)};
            const Point c2{s.to.x + 2.0 / 3 * (s.control.x - s.to.x), s.to.y + 2.0 / 3 * (s.control.y - s.to.y)};
            path->AddBezier(pointOf(pen), pointOf(c1), pointOf(c2), pointOf(s.to));
            pen = s.to;
            break;
        }
        }
    }
    if (closeFigures) path->CloseFigure();
    return path;
}

// A radial gradient's texture paints only as far as it is drawn: beyond it the last colour
// pads the shape, not under it, where the gradient may be clear. The texture's outermost
// pixel fades out as GDI+ samples it: the pad reaches under that pixel.
void padBeyondTexture(gp::Graphics& g, const FillStyle& fill, const Rect& bounds, const ColorTransform& cx,
                      gp::GraphicsPath& outline) {
    const RadialSpan span = radialSpan(fill, bounds);
    if (span.covers) return;
    gp::SolidBrush pad(toColor(cx.apply(fill.gradient.stops.back().color)));
    if (!span.known) {
        g.FillPath(&pad, &outline);
        return;
    }
    const double unit = 2 * kGradientHalf * span.reach / span.pixels;
    const auto inside = static_cast<gp::REAL>(kGradientHalf * span.reach + (kTextureBorder - 1) * unit);
    gp::GraphicsPath texture;
    texture.AddRectangle(gp::RectF(-inside, -inside, 2 * inside, 2 * inside));
    std::unique_ptr<gp::Matrix> placed(newMatrix(fill.matrix));
    texture.Transform(placed.get());
    const gp::GraphicsState saved = g.Save();
    g.SetClip(&texture, gp::CombineModeExclude);
    g.FillPath(&pad, &outline);
    g.Restore(saved);
}

// Stops as GDI+ wants them: positions from 0 to 1, rising, the ends always present.
void gradientStops(const Gradient& gradient, const ColorTransform& cx, std::vector<gp::Color>& colors,
                   std::vector<gp::REAL>& positions) {
    for (const GradientStop& stop : gradient.stops) {
        gp::REAL at = stop.ratio / 255.0f;
        if (!positions.empty() && at <= positions.back()) at = std::min(1.0f, positions.back() + 1e-4f);
        colors.push_back(toColor(cx.apply(stop.color)));
        positions.push_back(at);
    }
    if (colors.empty()) return;
    if (positions.front() > 0) {
        colors.insert(colors.begin(), colors.front());
        positions.insert(positions.begin(), 0);
    }
    if (positions.back() < 1) {
        colors.push_back(colors.back());
        positions.push_back(1);
    } else {
        positions.back() = 1;
    }
}

// The same settings for the stage and for every raster of the cache, which must look alike.
void prepare(gp::Graphics& g) {
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    g.SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
}

}  // namespace

void setTransform(gp::Graphics& g, const player::Matrix& m) {
    std::unique_ptr<gp::Matrix> gm(newMatrix(m));
    g.SetTransform(gm.get());
}

bool ensureGdiplus() {
    if (gdiplusReady) return true;
    gp::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    gdiplusReady = gp::GdiplusStartup(&token, &input, nullptr) == gp::Ok;
    return gdiplusReady;
}

void MovieRenderer::drawAlone(const Context& c, const RECT& area, const DrawFunction& draw, Raster& into) {
    const int k = samples_;
    into.left = area.left * k, into.top = area.top * k;
    into.width = (area.right - area.left) * k, into.height = (area.bottom - area.top) * k;
    into.pixels.assign(size_t(into.width) * into.height, 0);
    gp::Bitmap image(into.width, into.height, into.width * 4, PixelFormat32bppPARGB,
                     reinterpret_cast<BYTE*>(into.pixels.data()));
    gp::Graphics g(&image);
    prepare(g);
    const player::Matrix toLarger{double(k), 0, 0, double(k), -double(into.left), -double(into.top)};
    if (c.clip) {
        std::unique_ptr<gp::Region> clip(c.clip->Clone());
        std::unique_ptr<gp::Matrix> m(newMatrix(toLarger));
        clip->Transform(m.get());
        g.SetClip(clip.get());
    }
    Context at = c;
    at.matrix = c.matrix.then(toLarger);
    draw(g, at);
}

void MovieRenderer::drawShape(gp::Graphics& g, const Shape& shape, const Context& c, const Rgba* textColor) {
    setTransform(g, c.matrix);
    // One screen pixel in shape units: the width of hairlines and of thinner lines.
    const double scale = std::sqrt(std::fabs(c.matrix.a * c.matrix.d - c.matrix.b * c.matrix.c));
    const double pixel = scale > 1e-9 ? samples_ / scale : 20;
    for (const ShapePath& path : shape.paths()) {
        if (path.isFill) {
            if (path.style >= shape.fills.size()) continue;
            const FillStyle& fill = shape.fills[path.style];
            auto outline = buildPath(path.segments, true);
            if (textColor) {
                gp::SolidBrush brush(toColor(c.colorTransform.apply(*textColor)));
                g.FillPath(&brush, outline.get());
                continue;
            }
            if ((fill.kind == FillKind::RadialGradient || fill.kind == FillKind::FocalGradient) &&
                !fill.gradient.stops.empty())
                padBeyondTexture(g, fill, shape.bounds, c.colorTransform, *outline);
            g.SetInterpolationMode(fill.isBitmap() && !fill.smoothed() ? gp::InterpolationModeNearestNeighbor
                                                                       : gp::InterpolationModeBilinear);
            if (auto brush = makeBrush(fill, c, shape.bounds)) g.FillPath(brush.get(), outline.get());
            continue;
        }
        if (path.style >= shape.lines.size()) continue;
        const LineStyle& line = shape.lines[path.style];
        const auto width = static_cast<gp::REAL>(std::max<double>(line.width, pixel));
        std::unique_ptr<gp::Brush> fillBrush = line.hasFill ? makeBrush(line.fill, c, shape.bounds) : nullptr;
        gp::Pen pen(toColor(c.colorTransform.apply(line.color)), width);
        if (fillBrush) pen.SetBrush(fillBrush.get());
        const auto cap = [](CapStyle s) {
            return s == CapStyle::None ? gp::LineCapFlat : s == CapStyle::Square ? gp::LineCapSquare : gp::LineCapRound;
        };
        pen.SetStartCap(cap(line.startCap));
        pen.SetEndCap(cap(line.endCap));
        pen.SetLineJoin(line.join == JoinStyle::Bevel   ? gp::LineJoinBevel
                        : line.join == JoinStyle::Miter ? gp::LineJoinMiterClipped
                                                        : gp::LineJoinRound);
        if (line.join == JoinStyle::Miter) pen.SetMiterLimit(static_cast<gp::REAL>(std::max(1.0, line.miterLimit)));
        auto stroke = buildPath(path.segments, false);
        g.DrawPath(&pen, stroke.get());
    }
}

std::unique_ptr<gp::Brush> MovieRenderer::makeBrush(const FillStyle& fill, const Context& c, const Rect& area) {
    if (fill.isGradient()) return makeGradientBrush(fill, c, area);
    if (fill.isBitmap()) return makeBitmapBrush(fill, c);
    return std::make_unique<gp::SolidBrush>(toColor(c.colorTransform.apply(fill.color)));
}

std::unique_ptr<gp::Brush> MovieRenderer::makeGradientBrush(const FillStyle& fill, const Context& c, const Rect& area) {
    std::vector<gp::Color> colors;
    std::vector<gp::REAL> positions;
    gradientStops(fill.gradient, c.colorTransform, colors, positions);
    if (colors.empty()) return nullptr;
    std::unique_ptr<gp::Matrix> transform(newMatrix(fill.matrix));

    if (fill.kind == FillKind::LinearGradient) {
        // GDI+ only tiles linear gradients. Padding is a gradient drawn much wider with
        // its ends held, so that no shape reaches the tiles.
        const bool pad = fill.gradient.spread == SpreadMode::Pad;
        const double half = kGradientHalf * (pad ? kPadStretch : 1);
        if (pad) {
            for (gp::REAL& p : positions) p = static_cast<gp::REAL>(0.5 + (p - 0.5) / kPadStretch);
            colors.insert(colors.begin(), colors.front());
            positions.insert(positions.begin(), 0);
            colors.push_back(colors.back());
            positions.push_back(1);
        }
        auto brush = std::make_unique<gp::LinearGradientBrush>(
            gp::PointF(static_cast<gp::REAL>(-half), 0), gp::PointF(static_cast<gp::REAL>(half), 0), colors.front(),
            colors.back());
        brush->SetInterpolationColors(colors.data(), positions.data(), static_cast<INT>(colors.size()));
        brush->SetWrapMode(fill.gradient.spread == SpreadMode::Reflect ? gp::WrapModeTileFlipX : gp::WrapModeTile);
        brush->SetGammaCorrection(fill.gradient.interpolation == Interpolation::Linear ? TRUE : FALSE);
        brush->SetTransform(transform.get());
        return brush;
    }

    // Radial and focal: a texture of the gradient square, drawn here, stretched over it.
    const RadialSpan span = radialSpan(fill, area);
    gp::Bitmap* texture = radialTexture(fill, c.colorTransform, span.reach);
    if (!texture) return nullptr;
    auto brush = std::make_unique<gp::TextureBrush>(texture, gp::WrapModeClamp);
    const double half = kGradientHalf * span.reach, unit = 2 * half / span.pixels, start = -half - kTextureBorder * unit;
    std::unique_ptr<gp::Matrix> placed(newMatrix(player::Matrix{unit, 0, 0, unit, start, start}.then(fill.matrix)));
    brush->SetTransform(placed.get());
    return brush;
}

// The gradient's ratio at each pixel of a radial texture, found along the ray from the
// focal point to the circle and spread by the mode: the same for every gradient of that
// focal point, spread and reach whatever its colours, so found once for all of them.
const std::vector<uint8_t>& MovieRenderer::radialRatios(double focalPoint, SpreadMode spread, int reach) {
    const double focal = std::clamp(focalPoint, -0.98, 0.98);
    std::string key(reinterpret_cast<const char*>(&focal), sizeof focal);
    key += {static_cast<char>(spread), static_cast<char>(reach)};
    auto found = radialRatios_.find(key);
    if (found != radialRatios_.end()) return found->second;
    const int across = std::min(kRadialTexture * reach, kLargestRadialTexture), size = across + 2 * kTextureBorder;
    std::vector<uint8_t> ratios(size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double px = ((x - kTextureBorder + 0.5) * 2 / across - 1) * reach;
            const double py = ((y - kTextureBorder + 0.5) * 2 / across - 1) * reach;
            // The point is focal + (edge - focal) * t for the circle's edge in its direction.
            const double dx = px - focal, dy = py, dd = dx * dx + dy * dy;
            double t = 0;
            if (dd > 1e-12) {
                const double fd = focal * dx, s = (-fd + std::sqrt(fd * fd - dd * (focal * focal - 1))) / dd;
                t = s > 1e-12 ? 1 / s : 1;
            }
            if (spread == SpreadMode::Repeat) t -= std::floor(t);
            else if (spread == SpreadMode::Reflect) t = std::fabs(t - 2 * std::floor(t / 2 + 0.5));
            ratios[size_t(y) * size + x] = static_cast<uint8_t>(std::clamp(t, 0.0, 1.0) * 255 + 0.5);
        }
    }
    return radialRatios_[key] = std::move(ratios);
}

// The colours of a radial or focal gradient over its square and a border round it.
gp::Bitmap* MovieRenderer::radialTexture(const FillStyle& fill, const ColorTransform& cx, int reach) {
    std::string key(reinterpret_cast<const char*>(&fill.gradient.focalPoint), sizeof(double));
    key += static_cast<char>(fill.gradient.spread);
    key += static_cast<char>(reach);
    for (const GradientStop& stop : fill.gradient.stops) {
        const Rgba color = cx.apply(stop.color);
        key += {static_cast<char>(stop.ratio), static_cast<char>(color.r), static_cast<char>(color.g),
                static_cast<char>(color.b), static_cast<char>(color.a)};
    }
    auto found = gradientTextures_.find(key);
    if (found != gradientTextures_.end()) return found->second.first.get();

    uint32_t table[256];
    const auto& stops = fill.gradient.stops;
    for (int i = 0; i < 256; ++i) {
        size_t next = 0;
        while (next < stops.size() && stops[next].ratio < i) ++next;
        Rgba color;
        if (next == 0) color = stops.front().color;
        else if (next == stops.size()) color = stops.back().color;
        else {
            const GradientStop &a = stops[next - 1], &b = stops[next];
            color = lerp(a.color, b.color, b.ratio == a.ratio ? 1.0 : double(i - a.ratio) / (b.ratio - a.ratio));
        }
        color = cx.apply(color);
        const auto pm = [&](uint8_t v) { return static_cast<uint32_t>(v) * color.a / 255; };
        table[i] = static_cast<uint32_t>(color.a) << 24 | pm(color.r) << 16 | pm(color.g) << 8 | pm(color.b);
    }
    const int size = std::min(kRadialTexture * reach, kLargestRadialTexture) + 2 * kTextureBorder;
    const std::vector<uint8_t>& ratios = radialRatios(fill.gradient.focalPoint, fill.gradient.spread, reach);
    std::vector<uint32_t> pixels(ratios.size());
    for (size_t i = 0; i < ratios.size(); ++i) pixels[i] = table[ratios[i]];
    auto image = std::make_unique<gp::Bitmap>(size, size, size * 4, PixelFormat32bppPARGB,
                                              reinterpret_cast<BYTE*>(pixels.data()));
    gp::Bitmap* raw = image.get();
    gradientTextures_[key] = {std::move(image), std::move(pixels)};
    return raw;
}

std::unique_ptr<gp::Brush> MovieRenderer::makeBitmapBrush(const FillStyle& fill, const Context& c) {
    gp::Bitmap* image = bitmap(fill.bitmapId);
    if (!image) return nullptr;
    const gp::WrapMode wrap = fill.repeats() ? gp::WrapModeTile : gp::WrapModeClamp;
    std::unique_ptr<gp::TextureBrush> brush;
    if (c.colorTransform == ColorTransform{}) {
        brush = std::make_unique<gp::TextureBrush>(image, wrap);
    } else {
        gp::ColorMatrix m{};
        for (int i = 0; i < 4; ++i) {
            m.m[i][i] = static_cast<gp::REAL>(c.colorTransform.multiply[i]);
            m.m[4][i] = static_cast<gp::REAL>(c.colorTransform.add[i] / 255.0);
        }
        m.m[4][4] = 1;
        gp::ImageAttributes attributes;
        attributes.SetColorMatrix(&m);
        attributes.SetWrapMode(wrap);
        const gp::RectF whole(0, 0, static_cast<gp::REAL>(image->GetWidth()), static_cast<gp::REAL>(image->GetHeight()));
        brush = std::make_unique<gp::TextureBrush>(image, whole, &attributes);
        brush->SetWrapMode(wrap);
    }
    // GDI+ samples a texture half a device pixel off the pixel centres that players of
    // these movies sample at: shifting the texture back makes hard-edged bitmaps match.
    // Smoothed, it interpolates as if texel centres sat on whole texture coordinates, so
    // the picture slid half a texel up and left and faded out along its right and bottom
    // edges: half a texel the other way puts it back.
    const double sx = std::hypot(c.matrix.a, c.matrix.b), sy = std::hypot(c.matrix.c, c.matrix.d);
    const player::Matrix nudge{1, 0, 0, 1, sx > 0 ? kTextureNudge / sx : 0, sy > 0 ? kTextureNudge / sy : 0};
    const player::Matrix texel{1, 0, 0, 1, 0.5, 0.5};
    std::unique_ptr<gp::Matrix> transform(newMatrix(fill.smoothed() ? texel.then(fill.matrix) : fill.matrix.then(nudge)));
    brush->SetTransform(transform.get());
    return brush;
}

void MovieRenderer::addMaskArea(gp::Region& region, const DisplayObject& mask, const Context& c) {
    const player::Matrix m = mask.matrix.then(c.matrix);
    if (mask.timeline) {
        for (const auto& [depth, child] : mask.timeline->displayList())
            if (c.nesting < kMaxNesting) addMaskArea(region, child, Context{m, {}, c.nesting + 1, nullptr});
        return;
    }
    std::unique_ptr<gp::Matrix> gm(newMatrix(m));
    const auto addShape = [&](const Shape& shape) {
        for (const ShapePath& path : shape.paths()) {
            if (!path.isFill) continue;
            auto outline = buildPath(path.segments, true);
            outline->Transform(gm.get());
            region.Union(outline.get());
        }
    };
    if (const Shape* shape = movie_.find<Shape>(mask.characterId)) return addShape(*shape);
    if (const MorphShape* morph = movie_.find<MorphShape>(mask.characterId)) return addShape(morph->at(mask.ratio / 65535.0));
    // Anything else masks with its bounds.
    const Rect r = boundsOf(movie_, mask, c.matrix);
    region.Union(gp::RectF(static_cast<gp::REAL>(r.xMin), static_cast<gp::REAL>(r.yMin),
                           static_cast<gp::REAL>(r.xMax - r.xMin), static_cast<gp::REAL>(r.yMax - r.yMin)));
}

}  // namespace kelvorn::standin
