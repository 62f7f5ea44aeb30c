// Draws a playing movie with GDI+: anti-aliased paths with gradient, bitmap and solid
// brushes, strokes with the movie's caps and joins, decoded JPEG/PNG/GIF images, masks
// and colour transforms. GDI+ is on every Windows and in Wine, so the player carries no
// drawing library of its own.
#pragma once

#include <windows.h>
#include <objidl.h>  // before GDI+, which needs its PROPID

#include <gdiplus.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/stage.h"
#include "standin/player/raster_cache.h"

namespace kelvorn::standin {

// GDI+ for the whole process, started on first use. It is never shut down:
// GdiplusShutdown may not run inside DllMain, and the DLL has no later last moment.
bool ensureGdiplus();

// Sets the graphics' world transform to a player matrix.
void setTransform(Gdiplus::Graphics& g, const player::Matrix& m);

class MovieRenderer {
public:
    static constexpr int kMaxNesting = 32;

    explicit MovieRenderer(const player::Movie& movie) : movie_(movie) {}

    // Draws the stage's display list over the target's pixels, inside its clip; toDevice
    // maps stage twips to its pixels. What GDI+ draws is drawn `samples` times larger each
    // way, object by object, and averaged down (Wine's GDI+ draws hard edges).
    void draw(const PixelTarget& target, const player::Stage& stage, const player::Matrix& toDevice);

    // GDI+'s pixels across one of the target's. Kept rasters of another size are dropped.
    void setSamples(int samples);
    // Off: every object is drawn by GDI+ every time (to compare against).
    void setKeepsRasters(bool keeps) { keepsRasters_ = keeps; }

    // Whole-pixel bounds in character space (strokes included), empty when not known.
    struct Box {
        double xMin = 0, yMin = 0, xMax = -1, yMax = -1;
        bool empty() const { return xMax < xMin || yMax < yMin; }
        void add(double x, double y);
        void unite(const Box& other);
    };

private:
    struct Context {
        player::Matrix matrix;                 // character space to device pixels
        player::ColorTransform colorTransform;
        int nesting = 0;
        // The masks' area, in the target's pixels: what is under it is drawn by GDI+ only.
        std::shared_ptr<const Gdiplus::Region> clip;
        // A child placed by the given matrix and colour transform.
        Context inner(const player::Matrix& m, const player::ColorTransform& cx) const {
            return {m.then(matrix), cx.then(colorTransform), nesting + 1, clip};
        }
    };
    using DrawFunction = std::function<void(Gdiplus::Graphics&, const Context&)>;

    void drawList(const player::DisplayList& list, const Context& outer);
    void drawObject(const player::DisplayObject& object, const Context& c);
    void drawCharacter(uint16_t id, uint16_t ratio, uint8_t buttonState, const Context& c);
    // Shapes, edit fields and static text: skipped outside the target's clip, drawn from
    // the raster cache where it can be, else by GDI+ through `paint`.
    void drawLeaf(uint16_t id, const Context& c, const DrawFunction& draw);
    bool drawCached(uint16_t id, const Context& c, const Box& local, const DrawFunction& draw);
    // The screen-size raster of an entry at a half-pixel offset, made when missing.
    const Raster* placedRaster(RasterCache::Entry& entry, int subX, int subY, const Context& c, const Box& local,
                               const DrawFunction& draw);
    // Drawn by GDI+ where `local` (character space) lands, inside the target's clip, and
    // blended over the target.
    void paint(const Context& c, const Box& local, const DrawFunction& draw);
    // The object drawn alone, transparent around it, over `area` of the device pixels,
    // `samples_` times larger (its position and size in those larger pixels).
    void drawAlone(const Context& c, const RECT& area, const DrawFunction& draw, Raster& into);
    const Box& contentBounds(uint16_t id);
    void drawShape(Gdiplus::Graphics& g, const player::Shape& shape, const Context& c, const player::Rgba* textColor);
    void drawStaticText(Gdiplus::Graphics& g, const player::StaticText& text, const Context& c);
    // Each glyph of a static text that its font has: its outline, where it stands in the
    // text's own space (the text's matrix applied), and its run (the colour).
    template <typename Visit>
    void forEachGlyph(const player::StaticText& text, Visit&& visit) const {
        for (const player::TextRun& run : text.runs) {
            const player::Font* font = movie_.find<player::Font>(run.fontId);
            if (!font) continue;
            const double size = double(run.height) / font->emSize;
            double x = run.x;
            for (const player::TextRun::Entry& entry : run.glyphs) {
                if (entry.glyph < font->glyphs.size()) {
                    const player::Matrix place{size, 0, 0, size, x, double(run.y)};
                    visit(font->glyphs[entry.glyph].outline, place.then(text.matrix), run);
                }
                x += entry.advance;
            }
        }
    }
    void drawEditText(Gdiplus::Graphics& g, const player::EditText& text, const Context& c);
    void drawEditTextGlyphs(Gdiplus::Graphics& g, const player::EditText& text, const player::Font& font,
                            const std::wstring& content, const Gdiplus::RectF& box, const Context& c);
    void drawEditTextInSystemFont(Gdiplus::Graphics& g, const player::EditText& text, const player::Font* font,
                                  const std::wstring& content, const Gdiplus::RectF& box, const Context& c);
    // area: what the brush fills, in the shape's space (reflected and repeated radial
    // gradients are drawn out to it).
    std::unique_ptr<Gdiplus::Brush> makeBrush(const player::FillStyle& fill, const Context& c, const player::Rect& area);
    std::unique_ptr<Gdiplus::Brush> makeGradientBrush(const player::FillStyle& fill, const Context& c,
                                                      const player::Rect& area);
    std::unique_ptr<Gdiplus::Brush> makeBitmapBrush(const player::FillStyle& fill, const Context& c);
    // The region a mask object covers, in device pixels.
    void addMaskArea(Gdiplus::Region& region, const player::DisplayObject& mask, const Context& c);
    Gdiplus::Bitmap* bitmap(uint16_t id);
    // The gradient over `reach` gradient squares each way from its centre.
    Gdiplus::Bitmap* radialTexture(const player::FillStyle& fill, const player::ColorTransform& cx, int reach);
    const std::vector<uint8_t>& radialRatios(double focalPoint, player::SpreadMode spread, int reach);

    const player::Movie& movie_;
    int samples_ = 1;
    bool keepsRasters_ = true;
    PixelTarget target_;
    Raster larger_, drawn_;  // an object drawn by GDI+ before it is blended, kept for their memory
    RasterCache rasters_;
    std::map<uint16_t, Box> contentBounds_;
    std::map<uint16_t, std::unique_ptr<Gdiplus::Bitmap>> bitmaps_;  // decoded on first use
    std::map<uint16_t, std::vector<uint8_t>> bitmapPixels_;         // memory behind the decoded bitmaps
    // Radial gradient textures by their colours, spread and focal point, with their pixels.
    std::map<std::string, std::pair<std::unique_ptr<Gdiplus::Bitmap>, std::vector<uint32_t>>> gradientTextures_;
    std::map<std::string, std::vector<uint8_t>> radialRatios_;  // by focal point, spread and reach
};

}  // namespace kelvorn::standin
