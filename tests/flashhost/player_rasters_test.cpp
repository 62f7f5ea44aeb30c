// The stand-in's drawing from kept rasters looks like its drawing from paths: every movie
// of the reference corpus, and shapes scaled, turned, colour-transformed and put at half
// pixels, drawn from their paths by a renderer that keeps no rasters, then by one that
// makes its rasters and then draws from those it kept; and a repaint of part of the stage
// writes only that part.
#include <windows.h>
#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "player/stage.h"
#include "standin/player/edge_smoothing.h"
#include "standin/player/renderer.h"
#include "tests/player/corpus.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;
using kelvorn::standin::MovieRenderer;
using kelvorn::standin::PixelTarget;
namespace gp = Gdiplus;

namespace {

constexpr int kT = 20;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Draws the stage at its first frame, scale 1, as the player draws its frames (larger and
// averaged down where GDI+ draws hard edges), over white; only `clip` when it is given.
void drawInto(MovieRenderer& renderer, const Stage& stage, Picture& picture, const RECT* clip = nullptr) {
    const PixelTarget target{picture.pixels.data(), picture.width, picture.height,
                             clip ? *clip : RECT{0, 0, picture.width, picture.height}};
    kelvorn::standin::drawStageFrame(renderer, stage, target, Matrix{1.0 / kT, 0, 0, 1.0 / kT, 0, 0}, 0xFFFFFFFFu);
}

// The largest difference of a channel between two pictures, and where.
struct Difference {
    int most = 0, x = 0, y = 0;
};

Difference compare(const Picture& a, const Picture& b) {
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int shift : {0, 8, 16, 24}) {
                const size_t i = size_t(y) * a.width + x;
                const int diff = std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
                if (diff > d.most) d = {diff, x, y};
            }
    return d;
}

// Each drawing of a movie's first frame: from paths, rasters made, rasters kept.
std::vector<Picture> drawnThreeTimes(const std::vector<uint8_t>& swf, int width, int height) {
    auto movie = Movie::read(swf);
    if (!movie) return {};
    Stage stage(*movie);
    stage.start();
    MovieRenderer fromPaths(*movie), keeping(*movie);
    fromPaths.setKeepsRasters(false);
    std::vector<Picture> pictures(3, Picture{width, height, std::vector<uint32_t>(size_t(width) * height)});
    drawInto(fromPaths, stage, pictures[0]);
    drawInto(keeping, stage, pictures[1]);
    drawInto(keeping, stage, pictures[2]);
    return pictures;
}

// A linear-gradient square with a 3-pixel stroke, 40 pixels across.
std::vector<uint8_t> strokedGradientSquare(uint16_t id) {
    constexpr int s = 40 * kT;
    SwfWriter body;
    body.u16(id).rect(-2 * kT, s + 2 * kT, -2 * kT, s + 2 * kT).u8(1);
    body.u8(0x10).matrix(s / 2, s / 2, s / 32768.0, s / 32768.0).u8(2).u8(0).rgba(0xFF0000FF).u8(255).rgba(0x0000FF80);
    body.bytes(lineStyles({{3 * kT, 0x202020FF}}, true));
    body.bytes(ShapeRecords(1, 1).moveStyle(0, 0, -1, 1, 1).lineTo(s, 0).lineTo(0, s).lineTo(-s, 0).lineTo(0, -s).end());
    return tag(32, body.take());
}

// PlaceObject2 with a whole matrix and a colour transform.
std::vector<uint8_t> placed(uint16_t depth, uint16_t id, double x, double y, double scale, double turn, int redAdd) {
    SwfWriter w;
    w.u8(0x02 | 0x04 | 0x08).u16(depth).u16(id);
    w.matrix(static_cast<int32_t>(x * kT), static_cast<int32_t>(y * kT), scale, scale, turn, -turn);
    w.cxform({200, 256, 256, 256}, {redAdd, 0, 0, 0}, true);
    return tag(26, w.take());
}

}  // namespace

TEST(PlayerRasters, EveryCorpusMovieLooksTheSameFromRasters) {
    ASSERT_TRUE(kelvorn::standin::ensureGdiplus());
    for (const CorpusMovie& m : referenceCorpus()) {
        const std::vector<Picture> drawn = drawnThreeTimes(m.swf, m.width, m.height);
        ASSERT_EQ(drawn.size(), 3u) << m.name;
        const Difference made = compare(drawn[0], drawn[1]), kept = compare(drawn[0], drawn[2]);
        // Blending a raster rounds once more than GDI+ drawing in place.
        EXPECT_LE(made.most, 2) << m.name << " at " << made.x << ", " << made.y;
        EXPECT_LE(kept.most, 2) << m.name << " at " << kept.x << ", " << kept.y;
    }
}

TEST(PlayerRasters, ScaledTurnedTintedShapesAtHalfPixelsLookTheSame) {
    ASSERT_TRUE(kelvorn::standin::ensureGdiplus());
    MovieOptions o;
    o.width = 200, o.height = 160;
    const auto swf = movie({strokedGradientSquare(1), placed(1, 1, 20, 20, 1, 0, 0), placed(2, 1, 100.5, 10.5, 1.5, 0, 40),
                            placed(3, 1, 60.5, 90, 0.7, 0.7, -60), placed(4, 1, 150, 100.5, 0.5, -0.3, 0), showFrame()},
                           o);
    const std::vector<Picture> drawn = drawnThreeTimes(swf, o.width, o.height);
    ASSERT_EQ(drawn.size(), 3u);
    const Difference made = compare(drawn[0], drawn[1]), kept = compare(drawn[0], drawn[2]);
    EXPECT_LE(made.most, 2) << "at " << made.x << ", " << made.y;
    EXPECT_LE(kept.most, 2) << "at " << kept.x << ", " << kept.y;
}

TEST(PlayerRasters, ARepaintWritesOnlyItsArea) {
    ASSERT_TRUE(kelvorn::standin::ensureGdiplus());
    MovieOptions o;
    o.width = 120, o.height = 80;
    const auto swf = movie({strokedGradientSquare(1), placed(1, 1, 10, 10, 1, 0, 0), placed(2, 1, 60, 20, 1, 0, 0), showFrame()}, o);
    auto m = Movie::read(swf);
    ASSERT_TRUE(m);
    Stage stage(*m);
    stage.start();
    MovieRenderer renderer(*m);
    Picture whole{o.width, o.height, std::vector<uint32_t>(size_t(o.width) * o.height)};
    for (int i = 0; i < 2; ++i) drawInto(renderer, stage, whole);  // the second one from rasters

    constexpr uint32_t kUntouched = 0xFF00FF00u;
    Picture part{o.width, o.height, std::vector<uint32_t>(size_t(o.width) * o.height, kUntouched)};
    const RECT area{30, 15, 75, 50};  // across both squares' edges
    drawInto(renderer, stage, part, &area);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            const size_t i = size_t(y) * o.width + x;
            const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            ASSERT_EQ(part.pixels[i], inside ? whole.pixels[i] : kUntouched) << x << ", " << y;
        }
}

// Rasters are blended four pixels at a time where the processor can: every width (the
// remainders), opaque, transparent and partly covered pixels, against the rule itself.
TEST(PlayerRasters, BlendingIsSourceOverWithExactRounding) {
    const uint32_t sources[] = {0x00000000u, 0xFF102030u, 0x80402010u, 0x01010000u, 0xFE00FE7Fu, 0x40404040u, 0x7F000000u};
    const uint32_t under[] = {0xFFFFFFFFu, 0xFF000000u, 0x80808080u, 0x00000000u, 0xC0C08040u};
    const auto expected = [](uint32_t s, uint32_t d) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16, 24}) {
            const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF, rest = 255 - (s >> 24);
            out |= (sc + (dc * rest + 127) / 255) << shift;
        }
        return out;
    };
    for (int width = 1; width <= 11; ++width) {
        kelvorn::standin::Raster raster;
        raster.width = width, raster.height = 2;
        for (int i = 0; i < 2 * width; ++i) raster.pixels.push_back(sources[(i * 3 + width) % std::size(sources)]);
        std::vector<uint32_t> pixels(16 * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = under[i % std::size(under)];
        const std::vector<uint32_t> before = pixels;
        kelvorn::standin::blendOver(raster, 2, 1, PixelTarget{pixels.data(), 16, 4, RECT{0, 0, 16, 4}});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t i = size_t(y) * 16 + x;
                const bool covered = x >= 2 && x < 2 + width && y >= 1 && y < 3;
                const uint32_t want = covered ? expected(raster.pixels[size_t(y - 1) * width + x - 2], before[i]) : before[i];
                ASSERT_EQ(pixels[i], want) << "width " << width << " at " << x << ", " << y;
            }
    }
}

// A radial gradient from a clear centre to an opaque edge over white: the centre shows
// the white through it, and beyond the circle the edge colour holds, inside the gradient's
// square and, for a shape larger than the square, beyond it.
TEST(PlayerRasters, RadialGradientsShowWhatIsUnderTheirClearParts) {
    ASSERT_TRUE(kelvorn::standin::ensureGdiplus());
    constexpr int s = 40 * kT;
    const auto clearCentre = [](uint16_t id, int from, int to) {
        SwfWriter body;
        body.u16(id).rect(from, to, from, to).u8(1);
        body.u8(0x12).matrix(s / 2, s / 2, s / 32768.0, s / 32768.0).u8(2).u8(0).rgba(0x0000FF00).u8(255).rgba(0x0000FFFF).u8(0);
        body.bytes(ShapeRecords(1, 0).moveStyle(from, from, -1, 1, -1).lineTo(to - from, 0).lineTo(0, to - from)
                       .lineTo(from - to, 0).lineTo(0, from - to).end());
        return tag(32, body.take());
    };
    MovieOptions o;
    o.width = 180, o.height = 80;
    // The square alone at (10, 10); a shape three squares across whose square is at (110, 20).
    auto m = Movie::read(movie({clearCentre(1, 0, s), clearCentre(2, -s, 2 * s), placed(1, 1, 10, 10, 1, 0, 0),
                                placed(2, 2, 110, 20, 1, 0, 0), showFrame()},
                               o));
    ASSERT_TRUE(m);
    Stage stage(*m);
    stage.start();
    MovieRenderer renderer(*m);
    Picture picture{o.width, o.height, std::vector<uint32_t>(size_t(o.width) * o.height)};
    drawInto(renderer, stage, picture);
    const auto at = [&](int x, int y) { return picture.pixels[size_t(y) * o.width + x]; };
    for (const auto& [x, y] : {std::pair{30, 30}, std::pair{130, 40}})
        EXPECT_GE(at(x, y) >> 16 & 0xFF, 0xF0u) << x << ", " << y << ": " << std::hex << at(x, y);  // white through
    for (const auto& [x, y] : {std::pair{11, 11}, std::pair{48, 11}, std::pair{11, 48}, std::pair{48, 48},
                               std::pair{111, 21}, std::pair{148, 58}, std::pair{100, 10}, std::pair{160, 70}})
        EXPECT_EQ(at(x, y), 0xFF0000FFu) << x << ", " << y << ": " << std::hex << at(x, y);  // the edge colour, whole
    // No seam where the pad meets the texture, beside the corners outside the circle
    // (rounding aside).
    const auto nearBlue = [](uint32_t p) { return (p >> 24) == 255 && (p & 0xFF) >= 253 && (p >> 16 & 0xFF) <= 2 && (p >> 8 & 0xFF) <= 2; };
    for (int y : {22, 23, 24, 25, 55, 56, 57, 58})
        for (int x : {108, 109, 110, 111, 148, 149, 150, 151})
            ASSERT_TRUE(nearBlue(at(x, y))) << x << ", " << y << ": " << std::hex << at(x, y);
}
