/*
 * Solves a pair of lines as a 2x2 system in 64-bit integers, dividing and rounding only at the
 * end, then reuses that solver twice to trim a shifted copy of a quadrilateral edge against its
 * neighbours.
 */
#include "geometry/LineIntersection.h"

#include <cstdint>

namespace velorin {

bool CalcLineIntersection(const VL_LineSegment& a, const VL_LineSegment& b, VLPoint_<int>& out, int width, int height,
                          float tolerance) {
    // Each line is held as a x + b y = c and the pair is solved by Cramer's rule: (0,0)-(10,0)
    // with (5,-5)-(5,5) gives det 100, x = 500 / 100 = 5 and y = 0.
    const int64_t a1 = int64_t(a.start.y) - a.end.y, b1 = int64_t(a.end.x) - a.start.x;
    const int64_t c1 = int64_t(a.end.x) * a.start.y - int64_t(a.start.x) * a.end.y;
    const int64_t a2 = int64_t(b.start.y) - b.end.y, b2 = int64_t(b.end.x) - b.start.x;
    const int64_t c2 = int64_t(b.end.x) * b.start.y - int64_t(b.start.x) * b.end.y;
    const int64_t det = a1 * b2 - a2 * b1;
    if (det == 0) return false;
    const float x = static_cast<float>(static_cast<double>(c1 * b2 - c2 * b1) / static_cast<double>(det));
    const float y = static_cast<float>(static_cast<double>(a1 * c2 - a2 * c1) / static_cast<double>(det));
    out = VLPoint_<int>(RoundHalfAway(x), RoundHalfAway(y));
    if (width == -1 || height == -1) return true;
    const float px = static_cast<float>(out.x), py = static_cast<float>(out.y);
    const float w = static_cast<float>(width), h = static_cast<float>(height), t = tolerance;
    return px >= -w * t && px <= w * (1 + t) && py >= -h * t && py <= h * (1 + t);
}

void GetInsetSideSegment(const VL_Quad& quad, int side, bool reverseNormal, int distance, VL_LineSegmentEnhanced& out) {
    const int i = side & 3;
    VL_LineSegmentEnhanced shifted(quad.edges[i]);
    shifted.Shift(reverseNormal ? 3 : 1, distance);
    // Preset to the shifted ends because a failed intersection leaves its output untouched.
    VLPoint_<int> first = shifted.start, second = shifted.end;
    CalcLineIntersection(shifted, quad.edges[(i + 3) % 4], first);
    CalcLineIntersection(shifted, quad.edges[(i + 1) % 4], second);
    out.SetEndPoints(first, second);
}

}  // namespace velorin
