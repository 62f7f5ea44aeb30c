// Shapes kept drawn. Wine's GDI+ fills gradient and texture brushes pixel by pixel at a
// cost of about a millisecond for a shape a few dozen pixels across, far too slow to draw
// a moving animation from its paths every frame. A shape drawn once into a raster of its
// own at its scale, rotation, colour transform and sub-pixel offset is copied with one
// blend per pixel while those stay, wherever it moves: since drawing over is associative,
// the stage looks as it would drawn directly.
#pragma once

#include <windows.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/swf_types.h"

namespace kelvorn::standin {

// Premultiplied 32-bit pixels, row by row, top down.
struct PixelTarget {
    uint32_t* bits = nullptr;
    int width = 0, height = 0;
    RECT clip{};  // what may be written, inside the target
};

struct Raster {
    int left = 0, top = 0;  // from the whole-pixel position of the drawing's origin
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // premultiplied, transparent where nothing was drawn
    uint64_t lastUse = 0;
};

// Draws src over target with its top left at (x, y), inside the target's clip.
void blendOver(const Raster& src, int x, int y, const PixelTarget& target);
// Sets the pixels of area inside the target's clip to one premultiplied colour. (GDI+
// under Wine takes milliseconds to clear a stage; this takes a tenth of one.)
void fillPixels(const PixelTarget& target, const RECT& area, uint32_t color);

class RasterCache {
public:
    // What makes a raster reusable: the character, and how it is drawn except where.
    struct Key {
        uint16_t character = 0;
        int16_t subX = 0, subY = 0;  // steps of half a screen pixel past the whole-pixel position
        float a = 1, b = 0, c = 0, d = 1;
        player::ColorTransform colorTransform;
        bool operator==(const Key&) const = default;
    };

    // Sub-pixel offsets are kept to half a screen pixel (a whole one of a frame drawn twice
    // as large to be averaged down): an object moving freely lands on one of four rasters, which the cache holds for a stage full of them (a quarter of a pixel
    // made 16, which a looping animation of 200 shapes already cycled through the budget
    // with), and moves by at most a quarter of a pixel. At whole pixels it is exact.
    static constexpr int kSubPixel = 2;

    // The raster for the key, or nullptr. An object drawn the same way (wherever) twice is
    // worth keeping; the first time it is remembered and the caller draws directly, so that
    // something scaling, turning or fading every frame costs no raster it never reuses.
    Raster* find(const Key& key, bool& worthKeeping);
    Raster* add(const Key& key, Raster raster);
    // Frees the least recently used rasters once their pixels pass the budget.
    void endFrame();

    size_t rasterCount() const { return rasters_.size(); }

    // Pixels in all rasters (32 MB); one raster may take at most a quarter of them.
    static constexpr size_t kBudgetPixels = 8u << 20;

private:
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, Raster, KeyHash> rasters_;
    std::unordered_set<Key, KeyHash> seen_;
    size_t pixels_ = 0;
    uint64_t clock_ = 0;
};

}  // namespace kelvorn::standin
