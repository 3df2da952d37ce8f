// Line walks of the DataMatrix region-grid fit over 8-bit images: the share of one colour along
// an interpolated line and the edge-contrast sum along a Bresenham line. GridLineTables gives the
// same numbers from per-row and per-column prefix sums, for the thousands of lines one
// exhaustive fit scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// An 8-bit image read through its row pointer.
struct GridPlane {
    explicit GridPlane(const VLMatrix& m)
        : data(m.Ptr<uint8_t>(0)), step(static_cast<ptrdiff_t>(m.Step())), W(m.Cols()), H(m.Rows()) {}
    const uint8_t* Row(int y) const { return data + step * y; }
    const uint8_t* data;
    ptrdiff_t step;
    int W, H;
};

// std::lround of a float without the library call (v - trunc(v) is exact in float).
inline int RoundFloatHalfAway(float v) {
    const int t = static_cast<int>(v);
    const float d = v - static_cast<float>(t);
    return d >= 0.5f ? t + 1 : (d <= -0.5f ? t - 1 : t);
}

inline VLPoint_<int> ClampToPlane(const VLPoint_<int>& p, int W, int H) {
    return VLPoint_<int>(p.x < 0 ? 0 : (p.x > W - 1 ? W - 1 : p.x), p.y < 0 ? 0 : (p.y > H - 1 ? H - 1 : p.y));
}

inline int WalkSteps(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const int dx = b.x > a.x ? b.x - a.x : a.x - b.x, dy = b.y > a.y ? b.y - a.y : a.y - b.y;
    return dx > dy ? dx : dy;
}

// The fewest hits among steps (> 0) whose fraction hits / steps, computed in float, is at least
// the limit (above it when strict); steps + 1 when none is.
int FewestHits(int steps, float limit, bool strict);

// Pixels of the colour (0 dark, 255 light; any other colour counts none) on the walk from a to b,
// both inside the image: one pixel per step along the major axis, the other coordinate
// interpolated in float, rounded half away from zero and clamped, the end point left out. The
// count may stop early once it is known to stay below atLeast or to reach enough: comparing the
// returned count with those two gives the answer the full count gives.
int CountColourAlong(const GridPlane& image, const VLPoint_<int>& a, const VLPoint_<int>& b, int colour, int atLeast,
                     int enough);

// Sum over the Bresenham walk from a to b (inside the image, steeper axis major, end point left
// out) of the grey value one pixel inside minus the one pixel outside: outside is +x for a
// vertical line and -y for a horizontal one; both positions clamped into the image.
int64_t ContrastSumAlong(const GridPlane& grey, const VLPoint_<int>& a, const VLPoint_<int>& b, bool horizontal);

// The two walks above for many lines of one image and one line direction, run by run: a walk
// is a few runs along rows or columns, each summed from a prefix line made on first use.
class GridLineTables {
public:
    GridLineTables(const GridPlane& bin, const GridPlane& grey, bool horizontal);

    int CountColour(const VLPoint_<int>& a, const VLPoint_<int>& b, int colour, int atLeast, int enough);
    int64_t ContrastSum(const VLPoint_<int>& a, const VLPoint_<int>& b);

private:
    // Prefix lines made so far, a null start for one not made yet.
    struct Prefix {
        std::vector<std::vector<int32_t>> lines;
        std::vector<const int32_t*> starts;
    };
    const int32_t* const* DarkLines(bool alongRows);
    // Prefix sums of the dark pixels (or the contrast) of row or column `index`: entry p holds
    // the sum over the first p pixels.
    const int32_t* DarkLine(bool alongRows, int index);
    const int32_t* ContrastLine(bool alongRows, int index);

    GridPlane bin;
    GridPlane grey;
    int ox, oy;
    Prefix darkRows, darkColumns, contrastRows, contrastColumns;
};

}  // namespace qtx
}  // namespace velorin
