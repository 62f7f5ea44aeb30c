// The renderer's text and images: glyph runs of static text, edit text in its embedded
// font or a system one, and bitmaps decoded into premultiplied GDI+ images.
#include <objidl.h>

#include "standin/player/renderer.h"

#include "base/unique_handle.h"
#include "player/text_layout.h"

namespace kelvorn::standin {

using namespace kelvorn::player;
namespace gp = Gdiplus;

namespace {

// Two passes of MultiByteToWideChar: the first, with no buffer, returns how many UTF-16 units the
// text needs, and the second fills a string of exactly that size. When the first pass returns 0,
// the result is an empty string rather than a partial one.
std::wstring widen(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The text an HTML edit field shows: tags dropped, paragraph and line breaks kept, the
// common entities decoded.
std::wstring plainText(const std::wstring& html) {
    std::wstring out;
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] == L'<') {
            const size_t end = html.find(L'>', i);
            // A '<' with no closing '>' ends the text there, so nothing after an unterminated tag
            // is shown.
            if (end == std::wstring::npos) break;
            std::wstring tag = html.substr(i + 1, end - i - 1);
            // The tag is lowercased so that "BR" and "/P" match. Attributes stay in the tag, so
            // only the bare forms below compare equal.
            for (wchar_t& ch : tag) ch = static_cast<wchar_t>(towlower(ch));
            // Only <br>, <br/> and </p> become a newline, and every other tag vanishes. For
            // example, "<p>a</p><p>b</p>" gives "a\nb\n", and the trailing newline is then
            // trimmed, leaving "a\nb".
            if (tag == L"br" || tag == L"br/" || tag == L"/p") out += L'\n';
            i = end;
            continue;
        }
        if (html[i] == L'&') {
            static const std::pair<const wchar_t*, wchar_t> entities[] = {
                {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&nbsp;", 0xA0}};
            bool decoded = false;
            for (const auto& [name, ch] : entities) {
                // With fewer characters left than the entity's length, compare sees only what
                // remains and reports a mismatch, so a cut-off "&am" at the end is copied as it
                // stands.
                if (html.compare(i, wcslen(name), name) == 0) {
                    out += ch;
                    // Minus one because the loop's ++i steps past the entity's last character.
                    i += wcslen(name) - 1;
                    decoded = true;
                    break;
                }
            }
            // An entity not in the table falls through, and its '&' is copied literally, so
            // "&copy;" is shown as written.
            if (decoded) continue;
        }
        out += html[i];
    }
    while (!out.empty() && out.back() == L'\n') out.pop_back();
    return out;
}

// An image file decoded by GDI+ from memory, then copied into a bitmap of its own so
// that nothing keeps the stream.
std::unique_ptr<gp::Bitmap> decodeImage(const std::vector<uint8_t>& file) {
    win::UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, file.size()));
    if (!memory) return nullptr;
    if (void* p = GlobalLock(memory.get())) {
        memcpy(p, file.data(), file.size());
        GlobalUnlock(memory.get());
    }
    win::ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(memory.get(), TRUE, stream.put()))) return nullptr;
    memory.release();  // the stream frees it
    std::unique_ptr<gp::Bitmap> decoded(gp::Bitmap::FromStream(stream.get()));
    std::unique_ptr<gp::Bitmap> copy;
    if (decoded && decoded->GetLastStatus() == gp::Ok) {
        const UINT w = decoded->GetWidth(), h = decoded->GetHeight();
        // The copy is 32-bit premultiplied ARGB, the same format as bitmaps built from raw pixels
        // and the format applyAlpha locks.
        copy = std::make_unique<gp::Bitmap>(static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppPARGB);
        gp::Graphics g(copy.get());
        g.DrawImage(decoded.get(), 0, 0, static_cast<INT>(w), static_cast<INT>(h));
    }
    // Null when GDI+ could not decode the file.
    return copy;
}

// DefineBitsJPEG3/4: the alpha plane over the decoded colours, premultiplying them.
void applyAlpha(gp::Bitmap& image, const std::vector<uint8_t>& alpha) {
    const UINT w = image.GetWidth(), h = image.GetHeight();
    // The plane needs one byte per pixel in row-major order; with fewer bytes the image is left as
    // decoded.
    if (alpha.size() < size_t(w) * h) return;
    gp::BitmapData data;
    gp::Rect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    if (image.LockBits(&all, gp::ImageLockModeRead | gp::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != gp::Ok)
        return;
    for (UINT y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + y * data.Stride);
        for (UINT x = 0; x < w; ++x) {
            // The decoded pixel's own alpha is replaced by the plane's value, and each colour
            // channel is scaled by it. For example, with a = 128, a red of 200 becomes 200 * 128 /
            // 255 = 100.
            const uint32_t a = alpha[size_t(y) * w + x], p = row[x];
            const auto scaled = [a](uint32_t c) { return c * a / 255; };
            row[x] = a << 24 | scaled((p >> 16) & 0xFF) << 16 | scaled((p >> 8) & 0xFF) << 8 | scaled(p & 0xFF);
        }
    }
    image.UnlockBits(&data);
}

}  // namespace

gp::Bitmap* MovieRenderer::bitmap(uint16_t id) {
    auto found = bitmaps_.find(id);
    // A cached null means an earlier failure, and it is returned as such.
    if (found != bitmaps_.end()) return found->second.get();
    std::unique_ptr<gp::Bitmap> image;
    if (const Bitmap* b = movie_.find<Bitmap>(id)) {
        if (b->format == Bitmap::Format::Pixels) {
            // GDI+ keeps drawing from this memory: it lives beside the image.
            auto& pixels = bitmapPixels_[id];
            pixels.resize(b->pixels.size() * 4);
            memcpy(pixels.data(), b->pixels.data(), pixels.size());
            // The bitmap draws straight from bitmapPixels_[id], with a stride of four bytes per
            // pixel, so that vector must not be resized while the image exists.
            image = std::make_unique<gp::Bitmap>(b->width, b->height, b->width * 4, PixelFormat32bppPARGB, pixels.data());
        } else {
            image = decodeImage(b->encoded);
            if (image && !b->alpha.empty()) applyAlpha(*image, b->alpha);
        }
    }
    // A bitmap whose construction failed is dropped, so callers get null rather than an unusable
    // image.
    if (image && image->GetLastStatus() != gp::Ok) image.reset();
    return (bitmaps_[id] = std::move(image)).get();  // a failed decode is not tried again
}

void MovieRenderer::drawStaticText(gp::Graphics& g, const StaticText& text, const Context& c) {
    // Each glyph is drawn as a shape in its run's colour. The glyph's placement is composed onto c
    // with no colour transform of its own, so the object's colour transform still applies.
    forEachGlyph(text, [&](const Shape& outline, const player::Matrix& placed, const TextRun& run) {
        drawShape(g, outline, c.inner(placed, {}), &run.color);
    });
}

void MovieRenderer::drawEditText(gp::Graphics& g, const EditText& text, const Context& c) {
    // Movies of version 6 and later store UTF-8, and older ones the system's ANSI code page.
    std::wstring content = widen(text.initialText, movie_.header.version >= 6 ? CP_UTF8 : CP_ACP);
    if (text.html) content = plainText(content);
    // One asterisk per UTF-16 unit of the text.
    if (text.password) content.assign(content.size(), L'*');
    const Rect& b = text.bounds;
    // The box and the font sizes below are in twips, and this transform maps them to device
    // pixels.
    setTransform(g, c.matrix);
    const gp::RectF box(static_cast<gp::REAL>(b.xMin), static_cast<gp::REAL>(b.yMin),
                        static_cast<gp::REAL>(b.xMax - b.xMin), static_cast<gp::REAL>(b.yMax - b.yMin));
    if (text.border) {
        gp::SolidBrush white(gp::Color(255, 255, 255, 255));
        g.FillRectangle(&white, box);
        gp::Pen black(gp::Color(255, 0, 0, 0), 20);
        g.DrawRectangle(&black, box);
    }
    // The border is drawn even when the field has no text.
    if (content.empty()) return;

    const Font* font = text.fontId ? movie_.find<Font>(text.fontId) : nullptr;
    // Embedded outlines are used only when the field asks for them and the font has glyphs;
    // otherwise the system font draws the text, even for an embedded font.
    if (font && text.useOutlines && !font->glyphs.empty()) return drawEditTextGlyphs(g, text, *font, content, box, c);
    drawEditTextInSystemFont(g, text, font, content, box, c);
}

// The field's text in its embedded font, cut at the field's box as players cut it.
void MovieRenderer::drawEditTextGlyphs(gp::Graphics& g, const EditText& text, const Font& font,
                                       const std::wstring& content, const gp::RectF& box, const Context& c) {
    // Each wchar_t is copied to a char16_t; both are 16-bit UTF-16 units on Windows.
    const EditTextLayout layout = layoutEditText(text, font, std::u16string(content.begin(), content.end()));
    const gp::GraphicsState saved = g.Save();
    // The clip is intersected with the field's box and restored afterwards, so it does not carry
    // over to objects drawn later on the same Graphics.
    g.SetClip(box, gp::CombineModeIntersect);
    for (const PlacedGlyph& placed : layout.glyphs) {
        // layout.scale sizes the glyph outline; the glyph is placed in the field's space and
        // composed onto c by inner.
        const player::Matrix at{layout.scale, 0, 0, layout.scale, placed.x, placed.y};
        drawShape(g, font.glyphs[placed.glyph].outline, c.inner(at, {}), &text.color);
    }
    g.Restore(saved);
}

// A field without embedded outlines: a system font of the font's name (else Arial).
void MovieRenderer::drawEditTextInSystemFont(gp::Graphics& g, const EditText& text, const Font* font,
                                             const std::wstring& content, const gp::RectF& box, const Context& c) {
    const std::wstring family = font && !font->name.empty() ? widen(font->name, CP_UTF8) : L"Arial";
    gp::FontFamily fontFamily(family.c_str());
    gp::FontFamily fallback(L"Arial");
    const INT style = (font && font->bold ? gp::FontStyleBold : 0) | (font && font->italic ? gp::FontStyleItalic : 0);
    // Sizes in twips: the world transform maps them to pixels.
    gp::Font drawn(fontFamily.IsAvailable() ? &fontFamily : &fallback, static_cast<gp::REAL>(text.height), style,
                   gp::UnitWorld);
    gp::StringFormat format;
    format.SetAlignment(text.align == EditText::Align::Right    ? gp::StringAlignmentFar
                        : text.align == EditText::Align::Center ? gp::StringAlignmentCenter
                                                                : gp::StringAlignmentNear);
    if (!text.wordWrap) format.SetFormatFlags(gp::StringFormatFlagsNoWrap);
    constexpr auto kGutter = static_cast<gp::REAL>(kEditTextGutter);
    // The text is inset from the box by the gutter on every side, with the field's margins added
    // on the left and right.
    const gp::RectF layout(box.X + kGutter + text.leftMargin, box.Y + kGutter,
                           box.Width - 2 * kGutter - text.leftMargin - text.rightMargin, box.Height - 2 * kGutter);
    // DrawString takes a plain solid brush, so the colour transform is applied to the colour here;
    // the outline path gets it through drawShape instead.
    const Rgba color = c.colorTransform.apply(text.color);
    gp::SolidBrush ink(gp::Color(color.a, color.r, color.g, color.b));
    g.DrawString(content.c_str(), static_cast<INT>(content.size()), &drawn, layout, &format, &ink);
}

}  // namespace kelvorn::standin
