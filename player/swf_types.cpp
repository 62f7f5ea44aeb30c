/*
 * Implements the arithmetic and parsing of the basic records: uniting rectangles; composing,
 * inverting and bounding affine matrices; applying and composing colour transforms; reading packed
 * records from an SwfReader; stepping over filter lists; and interpolating values. Each bit-packed
 * reader aligns before and after its record, so the next field starts on a byte. A damaged record
 * leaves the reader failed.
 */
#include "player/swf_types.h"

#include <algorithm>
#include <cmath>

namespace kelvorn::player {

// A default Rect is empty, so it serves as the starting value of a union.
void Rect::unite(const Rect& other) {
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    xMin = std::min(xMin, other.xMin);
    yMin = std::min(yMin, other.yMin);
    xMax = std::max(xMax, other.xMax);
    yMax = std::max(yMax, other.yMax);
}

// Applies this matrix first, then o. For example, scale 2 then translate tx = 10 gives a = 2 and
// tx = 10, so (1,0) maps to (12,0).
Matrix Matrix::then(const Matrix& o) const {
    return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d,
            o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}

bool Matrix::invert(Matrix& inverse) const {
    const double det = a * d - b * c;
    // Near-zero determinants are refused; a matrix that scales x by 0 returns false.
    if (std::fabs(det) < 1e-12) return false;
    inverse = {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    return true;
}

Rect Matrix::bounds(const Rect& r) const {
    // All four corners are transformed because a rotation or skew can make any of them the
    // extreme.
    const Point corners[] = {apply({double(r.xMin), double(r.yMin)}), apply({double(r.xMax), double(r.yMin)}),
                             apply({double(r.xMin), double(r.yMax)}), apply({double(r.xMax), double(r.yMax)})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // Minimums are floored and maximums ceiled so the integer rectangle covers the transformed
    // one. Values are clamped to ±2e9 so they fit int32.
    const auto clampTwips = [](double v) { return static_cast<int32_t>(std::clamp(v, -2e9, 2e9)); };
    return {clampTwips(std::floor(x0)), clampTwips(std::ceil(x1)), clampTwips(std::floor(y0)), clampTwips(std::ceil(y1))};
}

Rgba ColorTransform::apply(Rgba c) const {
    const auto channel = [&](uint8_t v, int i) {
        // For example, 200 with multiply 0.5 and add 10 gives 110.
        return static_cast<uint8_t>(std::lround(std::clamp(v * multiply[i] + add[i], 0.0, 255.0)));
    };
    return {channel(c.r, 0), channel(c.g, 1), channel(c.b, 2), channel(c.a, 3)};
}

ColorTransform ColorTransform::then(const ColorTransform& o) const {
    ColorTransform result;
    for (int i = 0; i < 4; ++i) {
        result.multiply[i] = multiply[i] * o.multiply[i];
        // (v*m1 + a1)*m2 + a2 expands to these terms. Clamping happens only in apply, so a
        // composed transform can differ from applying the two in turn.
        result.add[i] = add[i] * o.multiply[i] + o.add[i];
    }
    return result;
}

Rgba readRgb(SwfReader& r) {
    Rgba c;
    c.r = r.u8(), c.g = r.u8(), c.b = r.u8();
    return c;
}

Rgba readRgba(SwfReader& r) {
    Rgba c = readRgb(r);
    c.a = r.u8();
    return c;
}

Rect readRect(SwfReader& r) {
    r.align();
    // A width of 0 gives four zero fields, because sb returns 0.
    const int bits = static_cast<int>(r.ub(5));
    Rect rect;
    rect.xMin = r.sb(bits), rect.xMax = r.sb(bits), rect.yMin = r.sb(bits), rect.yMax = r.sb(bits);
    r.align();
    return rect;
}

Matrix readMatrix(SwfReader& r) {
    r.align();
    Matrix m;
    // Missing scale or rotate fields keep the identity values. Translation is always present, as
    // whole twips.
    if (r.ub(1)) {
        const int bits = static_cast<int>(r.ub(5));
        m.a = r.fb(bits), m.d = r.fb(bits);
    }
    if (r.ub(1)) {
        const int bits = static_cast<int>(r.ub(5));
        m.b = r.fb(bits), m.c = r.fb(bits);
    }
    const int bits = static_cast<int>(r.ub(5));
    m.tx = r.sb(bits), m.ty = r.sb(bits);
    r.align();
    return m;
}

ColorTransform readColorTransform(SwfReader& r, bool withAlpha) {
    r.align();
    ColorTransform t;
    // The add flag comes before the multiply flag, but the multiply values come before the add
    // values. A multiply of 256 gives 1.0. Without alpha, the alpha channel stays identity.
    const bool hasAdd = r.ub(1), hasMultiply = r.ub(1);
    const int bits = static_cast<int>(r.ub(4));
    const int channels = withAlpha ? 4 : 3;
    if (hasMultiply)
        for (int i = 0; i < channels; ++i) t.multiply[i] = r.sb(bits) / 256.0;
    if (hasAdd)
        for (int i = 0; i < channels; ++i) t.add[i] = r.sb(bits);
    r.align();
    return t;
}

// Each filter's id byte selects its length. Gradient filters add 5 bytes per colour, using a count
// byte. Convolution reads its columns and rows. An unknown id fails the reader, which ends the
// loop.
void skipFilterList(SwfReader& r) {
    const int count = r.u8();
    for (int i = 0; i < count && !r.failed(); ++i) {
        switch (r.u8()) {
        case 0: r.skip(23); break;  // drop shadow
        case 1: r.skip(9); break;   // blur
        case 2: r.skip(15); break;  // glow
        case 3: r.skip(27); break;  // bevel
        case 4:                     // gradient glow
        case 7: r.skip(r.u8() * 5u + 19); break;  // gradient bevel
        case 5: {                   // convolution
            const unsigned columns = r.u8(), rows = r.u8();
            r.skip(8 + columns * rows * 4 + 5);
            break;
        }
        case 6: r.skip(80); break;  // colour matrix
        default: r.fail(); break;
        }
    }
}

// t is not clamped: 0 gives from and 1 gives to.
double lerp(double from, double to, double t) {
    return from + (to - from) * t;
}

Rgba lerp(Rgba from, Rgba to, double t) {
    const auto channel = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(lerp(a, b, t))); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a)};
}

Matrix lerp(const Matrix& f, const Matrix& to, double t) {
    return {lerp(f.a, to.a, t), lerp(f.b, to.b, t), lerp(f.c, to.c, t), lerp(f.d, to.d, t), lerp(f.tx, to.tx, t),
            lerp(f.ty, to.ty, t)};
}

Rect lerp(const Rect& f, const Rect& to, double t) {
    // Each edge is rounded separately to the nearest twip.
    const auto v = [t](int32_t a, int32_t b) { return static_cast<int32_t>(std::lround(lerp(a, b, t))); };
    return {v(f.xMin, to.xMin), v(f.xMax, to.xMax), v(f.yMin, to.yMin), v(f.yMax, to.yMax)};
}

}  // namespace kelvorn::player
