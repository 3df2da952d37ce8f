// Geometry the contour-free classifiers share: points of an area given as fractions of its
// sides, probe-line settings of a scan, and segments cut between two lines.
#pragma once

#include <cmath>

#include "geometry/LineIntersection.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {
namespace classifier_tools {

inline float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// Point at (s, r) of the quad: s along edge 0, r from edge 0 toward edge 2.
inline void QuadPoint(const VL_Quad& q, float s, float r, float& x, float& y) {
    const VLPoint_<int>* c = q.corners;
    const float ax = (1 - s) * c[0].x + s * c[1].x, ay = (1 - s) * c[0].y + s * c[1].y;
    const float bx = (1 - s) * c[3].x + s * c[2].x, by = (1 - s) * c[3].y + s * c[2].y;
    x = ax * (1 - r) + bx * r;
    y = ay * (1 - r) + by * r;
}

inline VLPoint_<int> QuadPointRounded(const VL_Quad& q, float s, float r) {
    float x, y;
    QuadPoint(q, s, r, x, y);
    return VLPoint_<int>(RoundHalfAway(x), RoundHalfAway(y));
}

inline VLPoint_<int> PointTowards(const VLPoint_<int>& a, const VLPoint_<int>& b, float t) {
    return VLPoint_<int>(RoundHalfAway(static_cast<float>(a.x) + t * static_cast<float>(b.x - a.x)),
                         RoundHalfAway(static_cast<float>(a.y) + t * static_cast<float>(b.y - a.y)));
}

inline BinaryProbeLineParams ScanParams(const VLMatrix* image, const VL_LineSegment& seg, int runMode,
                                        int startColour, int startFraction, int endFraction) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = seg.start;
    p.end = seg.end;
    p.runMode = runMode;
    p.startColour = startColour;
    p.startFraction = startFraction;
    p.endFraction = endFraction;
    return p;
}

// Segment cut at both ends by two lines; unchanged when a line does not meet it.
inline bool CutBetween(VL_LineSegmentEnhanced& seg, const VL_LineSegment& first, const VL_LineSegment& second) {
    VLPoint_<int> a, b;
    if (!CalcLineIntersection(seg, first, a) || !CalcLineIntersection(seg, second, b)) return false;
    seg.SetEndPoints(a, b);
    return true;
}

}  // namespace classifier_tools
}  // namespace qtx
}  // namespace velorin
