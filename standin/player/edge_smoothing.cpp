#include "standin/player/edge_smoothing.h"

#include <objidl.h>  // before GDI+, which needs its PROPID

#include <gdiplus.h>

#include <algorithm>
#include <vector>

#include "standin/player/renderer.h"

namespace kelvorn::standin {
namespace gp = Gdiplus;

namespace {

// 2 x 2 samples a pixel: coverage in quarters, as four-sample anti-aliasing gives. Each
// further step costs more than it shows: 3 x 3 doubles the drawing time again under Wine.
constexpr int kSamples = 2;

bool drawsSoftEdges() {
    if (!ensureGdiplus()) return true;  // nothing is drawn at all then
    constexpr int kSize = 8;
    std::vector<uint32_t> pixels(kSize * kSize, 0);
    {
        gp::Bitmap target(kSize, kSize, kSize * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
        gp::Graphics g(&target);
        g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
        const gp::PointF slant[] = {{0.3f, 0}, {6.7f, 0}, {0.3f, 8}};
        gp::SolidBrush black(gp::Color(255, 0, 0, 0));
        g.FillPolygon(&black, slant, 3);
    }
    for (uint32_t p : pixels) {
        const uint32_t alpha = p >> 24;
        if (alpha > 0 && alpha < 255) return true;
    }
    return false;
}

}  // namespace

int edgeSamplesPerPixel() {
    static const int samples = drawsSoftEdges() ? 1 : kSamples;
    return samples;
}

// 2 x 2, the usual case, without divisions: each channel of four samples summed in its
// own lane, then rounded and shifted.
void averageDownByTwo(const uint32_t* src, int srcWidth, uint32_t* dst, int dstWidth, const RECT& area) {
    for (int y = area.top; y < area.bottom; ++y) {
        const uint32_t* upper = src + size_t(y - area.top) * 2 * srcWidth;
        const uint32_t* lower = upper + srcWidth;
        uint32_t* out = dst + size_t(y) * dstWidth + area.left;
        for (int x = 0; x < area.right - area.left; ++x) {
            const uint32_t p0 = upper[2 * x], p1 = upper[2 * x + 1], p2 = lower[2 * x], p3 = lower[2 * x + 1];
            const uint32_t rb = (p0 & 0x00FF00FFu) + (p1 & 0x00FF00FFu) + (p2 & 0x00FF00FFu) + (p3 & 0x00FF00FFu) + 0x00020002u;
            const uint32_t ag = ((p0 >> 8) & 0x00FF00FFu) + ((p1 >> 8) & 0x00FF00FFu) + ((p2 >> 8) & 0x00FF00FFu) +
                                ((p3 >> 8) & 0x00FF00FFu) + 0x00020002u;
            out[x] = ((rb >> 2) & 0x00FF00FFu) | ((ag << 6) & 0xFF00FF00u);
        }
    }
}

void averageDown(const uint32_t* src, int srcWidth, int factor, uint32_t* dst, int dstWidth, const RECT& area) {
    if (factor == 2) return averageDownByTwo(src, srcWidth, dst, dstWidth, area);
    const uint32_t count = static_cast<uint32_t>(factor * factor), half = count / 2;
    for (int y = area.top; y < area.bottom; ++y) {
        const uint32_t* block = src + size_t(y - area.top) * factor * srcWidth;
        uint32_t* out = dst + size_t(y) * dstWidth + area.left;
        for (int x = 0; x < area.right - area.left; ++x, block += factor) {
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < factor; ++sy) {
                const uint32_t* p = block + size_t(sy) * srcWidth;
                for (int sx = 0; sx < factor; ++sx) {
                    a += p[sx] >> 24;
                    r += (p[sx] >> 16) & 0xFF;
                    g += (p[sx] >> 8) & 0xFF;
                    b += p[sx] & 0xFF;
                }
            }
            out[x] = (a + half) / count << 24 | (r + half) / count << 16 | (g + half) / count << 8 | (b + half) / count;
        }
    }
}

namespace {

// Samples per pixel each way for an area of that size: as many as GDI+ needs for soft
// edges, fewer where an object drawn larger over the whole area would pass the memory
// budget.
int smoothingSamples(int width, int height) {
    constexpr double kLargestDrawing = 9e6;  // pixels: 36 MB, a full HD area at 2 x 2
    int samples = edgeSamplesPerPixel();
    while (samples > 1 && double(width) * height * samples * samples > kLargestDrawing) --samples;
    return samples;
}

}  // namespace

namespace {

int floorDiv(int value, int by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

}  // namespace

void averagedDown(const Raster& larger, int factor, int dx, int dy, Raster& out) {
    const int x = larger.left + dx, y = larger.top + dy;
    out.left = floorDiv(x, factor), out.top = floorDiv(y, factor);
    out.width = floorDiv(x + larger.width + factor - 1, factor) - out.left;
    out.height = floorDiv(y + larger.height + factor - 1, factor) - out.top;
    out.pixels.resize(size_t(out.width) * out.height);
    const RECT all{0, 0, out.width, out.height};
    const int padX = x - out.left * factor, padY = y - out.top * factor;
    if (padX == 0 && padY == 0 && larger.width == out.width * factor && larger.height == out.height * factor)
        return averageDown(larger.pixels.data(), larger.width, factor, out.pixels.data(), out.width, all);
    // Off the larger pixel grid or short of whole blocks: laid into transparent ones first.
    const int paddedW = out.width * factor;
    std::vector<uint32_t> padded(size_t(paddedW) * out.height * factor, 0);
    for (int row = 0; row < larger.height; ++row)
        std::copy_n(larger.pixels.data() + size_t(row) * larger.width, larger.width,
                    padded.data() + size_t(row + padY) * paddedW + padX);
    averageDown(padded.data(), paddedW, factor, out.pixels.data(), out.width, all);
}

void drawStageFrame(MovieRenderer& renderer, const player::Stage& stage, const PixelTarget& surface,
                    const player::Matrix& toDevice, uint32_t background) {
    const RECT& area = surface.clip;
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    if (areaW <= 0 || areaH <= 0) return;
    renderer.setSamples(smoothingSamples(areaW, areaH));
    fillPixels(surface, area, background);
    renderer.draw(surface, stage, toDevice);
}

}  // namespace kelvorn::standin
