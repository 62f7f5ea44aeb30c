/*
 * Lays out an edit field's characters as glyph origins in twips. layoutEditText turns "\r\n" and
 * "\r" into single line breaks, or into spaces in a single-line field, and feeds each character to
 * a LineBreaker. The LineBreaker tracks the pen within the current line, remembers the last space
 * as a break point, and moves the word after it to a new line when a glyph would pass the field's
 * width. finish flushes the last line. Each line is then shifted for alignment, and the baseline
 * steps down by ascent + descent + leading.
 */
#include "player/text_layout.h"

#include <algorithm>

namespace kelvorn::player {
namespace {

struct Line {
    // These pen positions are already scaled to twips.
    std::vector<std::pair<uint32_t, double>> glyphs;  // glyph and its pen position from the line's start
    // Spaces do not update the width, so trailing spaces do not count toward alignment.
    double width = 0;
};

// A glyph's advance: the font's layout table when it has one, else the outline's width.
double advanceOf(const Font& font, uint32_t glyph) {
    // The glyph index must be valid, and callers pass only glyphFor results.
    const Glyph& g = font.glyphs[glyph];
    if (font.hasLayout) return g.advance;
    double right = 0;
    // This takes the farthest x of any segment's end or control point. An empty outline, such as a
    // space in a font without a layout table, gives 0.
    for (const ShapePath& path : g.outline.paths())
        for (const PathSegment& s : path.segments) right = std::max({right, s.to.x, s.control.x});
    return right;
}

class LineBreaker {
public:
    LineBreaker(const Font& font, double scale, double width, bool wrap)
        : font_(font), scale_(scale), width_(width), wrap_(wrap) {}

    void add(char16_t ch) {
        if (ch == u'\n') return endLine();
        const int glyph = font_.glyphFor(ch);
        if (glyph < 0) return;
        // The advance is converted from font units to twips. For example, height 240, emSize 1024
        // and advance 512 give 120 twips.
        const double advance = advanceOf(font_, static_cast<uint32_t>(glyph)) * scale_;
        // A space never causes a wrap and may hang past the width. It records the break point
        // after itself and the line's width before itself.
        if (ch == u' ') {
            current_.glyphs.push_back({static_cast<uint32_t>(glyph), pen_});
            pen_ += advance;
            breakAfter_ = current_.glyphs.size();
            widthAtBreak_ = current_.width;
            return;
        }
        // A glyph that starts a line never wraps, so a glyph wider than the field stays on its
        // line.
        if (wrap_ && pen_ + advance > width_ && !current_.glyphs.empty()) wrapLine();
        current_.glyphs.push_back({static_cast<uint32_t>(glyph), pen_});
        pen_ += advance;
        current_.width = pen_;
    }

    std::vector<Line> finish() {
        endLine();
        return std::move(lines_);
    }

private:
    // The word being set moves to a new line; a word wider than the field breaks where it is.
    void wrapLine() {
        Line next;
        if (breakAfter_ > 0) {
            // The shift is the pen position of the first glyph after the break, or the whole pen
            // when the space was last. For example, 'c' at 300 and 'd' at 400 move to 0 and 100.
            const double shift = current_.glyphs.size() > breakAfter_ ? current_.glyphs[breakAfter_].second : pen_;
            for (size_t i = breakAfter_; i < current_.glyphs.size(); ++i)
                next.glyphs.push_back({current_.glyphs[i].first, current_.glyphs[i].second - shift});
            current_.glyphs.resize(breakAfter_);
            current_.width = widthAtBreak_;
            pen_ -= shift;
        } else {
            // With no space on the line, the break falls before the incoming glyph, which starts
            // the new line at 0.
            pen_ = 0;
        }
        lines_.push_back(std::move(current_));
        current_ = std::move(next);
        current_.width = pen_;
        // The moved word has no break point of its own, so a wrap in the middle of it breaks where
        // it is.
        breakAfter_ = 0;
    }

    // This pushes even an empty line, so consecutive breaks leave blank lines that advance the
    // baseline.
    void endLine() {
        lines_.push_back(std::move(current_));
        current_ = {};
        pen_ = 0;
        breakAfter_ = 0;
    }

    // Only a reference is held, so the font must outlive the breaker.
    const Font& font_;
    const double scale_, width_;
    const bool wrap_;
    std::vector<Line> lines_;
    Line current_;
    double pen_ = 0, widthAtBreak_ = 0;
    size_t breakAfter_ = 0;  // glyphs of the current line up to its last space
};

}  // namespace

EditTextLayout layoutEditText(const EditText& field, const Font& font, std::u16string_view text) {
    EditTextLayout layout;
    // This is the twips per font unit. For example, 240 / 20480 for a font with a 20480-unit em.
    layout.scale = double(field.height) / font.emSize;
    const double left = field.bounds.xMin + kEditTextGutter + field.leftMargin;
    // The width can be negative for a narrow box, in which case every glyph after a line's first
    // one wraps.
    const double width = field.bounds.xMax - kEditTextGutter - field.rightMargin - left;
    // Lines wrap only when the field is both word-wrapped and multiline.
    LineBreaker breaker(font, layout.scale, width, field.wordWrap && field.multiline);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;  // one break for "\r\n"
        if (ch == u'\r') ch = u'\n';
        if (ch == u'\n' && !field.multiline) ch = u' ';
        breaker.add(ch);
    }
    // Without a layout table the em stands in for the ascent and descent.
    const double ascent = (font.hasLayout ? font.ascent : font.emSize * 0.8) * layout.scale;
    const double descent = (font.hasLayout ? font.descent : font.emSize * 0.2) * layout.scale;
    // The first baseline sits one ascent below the top of the text area.
    double baseline = field.bounds.yMin + kEditTextGutter + ascent;
    for (const Line& line : breaker.finish()) {
        double x = left;
        // Justify is placed like Left.
        if (field.align == EditText::Align::Right) x += width - line.width;
        else if (field.align == EditText::Align::Center) x += (width - line.width) / 2;
        for (const auto& [glyph, at] : line.glyphs) layout.glyphs.push_back({glyph, x + at, baseline});
        baseline += ascent + descent + field.leading;
    }
    return layout;
}

}  // namespace kelvorn::player
