// Shapes kept drawn. Wine's GDI+ fills gradient and texture brushes pixel by pixel at a
// cost of about a millisecond for a shape a few dozen pixels across, far too slow to draw
// a moving animation from its paths every frame. A shape drawn once into a raster of its
// own at its scale, rotation and colour transform is copied with one blend per pixel while
// those stay, wherever it moves: since drawing over is associative, the stage looks as it
// would drawn directly.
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
};

// Draws src over target with its top left at (x, y), inside the target's clip.
void blendOver(const Raster& src, int x, int y, const PixelTarget& target);
// Sets the pixels of area inside the target's clip to one premultiplied colour. (GDI+
// under Wine takes milliseconds to clear a stage; this takes a tenth of one.)
void fillPixels(const PixelTarget& target, const RECT& area, uint32_t color);

class RasterCache {
public:
    // What makes a drawing reusable: the character, and how it is drawn except where.
    struct Key {
        uint16_t character = 0;
        float a = 1, b = 0, c = 0, d = 1;
        player::ColorTransform colorTransform;
        bool operator==(const Key&) const = default;
    };

    // Positions are kept to half a screen pixel: an object moving freely lands on one of
    // four rasters and moves by at most a quarter of a pixel; at whole and half pixels it
    // is exact. (A quarter of a pixel made 16, more than a looping animation of 200 shapes
    // can keep within the budget.)
    static constexpr int kSubPixel = 2;

    // One object drawn one way: where edges are made soft by drawing larger, the larger
    // drawing at a whole-pixel position, from which each screen-size raster is averaged
    // down at its half-pixel offset without drawing again.
    struct Entry {
        Raster larger;
        Raster placed[kSubPixel * kSubPixel];  // by offset, y * kSubPixel + x; empty until needed
        uint64_t lastUse = 0;
    };

    // The entry for the key, or nullptr. An object is worth keeping the first time its
    // character is drawn at all, and again when it is drawn the same way (wherever) a
    // second time; something scaling, turning or fading every frame thus costs one raster
    // for its first look, not one a frame.
    Entry* find(const Key& key, bool& worthKeeping);
    Entry& add(const Key& key);
    // Puts a raster into one of the entry's places, counting its pixels.
    void store(Raster& place, Raster raster);
    // Frees the least recently used entries once their pixels pass the budget.
    void endFrame();
    void clear();

    size_t entryCount() const { return entries_.size(); }

    // Pixels in all rasters (32 MB); one raster may take at most a quarter of them.
    static constexpr size_t kBudgetPixels = 8u << 20;

private:
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::unordered_set<Key, KeyHash> seen_;
    std::unordered_set<uint16_t> charactersSeen_;
    size_t pixels_ = 0;
    uint64_t clock_ = 0;
};

}  // namespace kelvorn::standin
