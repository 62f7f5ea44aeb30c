// The SWF's basic records: colours, rectangles, matrices and colour transforms. Lengths
// and positions are in twips (1/20 pixel) unless a name says otherwise.
#pragma once

#include <cstdint>

#include "player/swf_reader.h"

namespace kelvorn::player {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool operator==(const Rect&) const = default;
    bool empty() const { return xMax <= xMin || yMax <= yMin; }
    bool contains(Point p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
    void unite(const Rect& other);  // an empty rectangle adds nothing
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Matrix&) const = default;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Matrix then(const Matrix& outer) const;  // this one first, outer after it
    bool invert(Matrix& inverse) const;      // false for a matrix that flattens the plane
    Rect bounds(const Rect& r) const;        // bounds of the transformed rectangle
};

// Each channel becomes channel * multiply + add, clamped to 0..255.
struct ColorTransform {
    double multiply[4] = {1, 1, 1, 1};  // r, g, b, a
    double add[4] = {0, 0, 0, 0};
    bool operator==(const ColorTransform&) const = default;
    Rgba apply(Rgba c) const;
    ColorTransform then(const ColorTransform& outer) const;
};

Rgba readRgb(SwfReader& r);
Rgba readRgba(SwfReader& r);
Rect readRect(SwfReader& r);
Matrix readMatrix(SwfReader& r);
ColorTransform readColorTransform(SwfReader& r, bool withAlpha);
// Filter lists (PlaceObject3, DefineButton2) are not drawn yet; this steps over one.
void skipFilterList(SwfReader& r);

double lerp(double from, double to, double t);
Rgba lerp(Rgba from, Rgba to, double t);
Matrix lerp(const Matrix& from, const Matrix& to, double t);
Rect lerp(const Rect& from, const Rect& to, double t);

}  // namespace kelvorn::player
