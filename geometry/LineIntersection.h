// Intersections of infinite lines through integer segments, and segments laid
// parallel to a quadrilateral's side.
#pragma once

#include "geometry/LineSegment.h"
#include "geometry/Quad.h"

namespace velorin {

// Intersection of the infinite lines through a's and b's end points, rounded
// half away from zero. False (point untouched) for parallel lines or a
// zero-length segment. With width and height both other than -1, false also
// when the point lies outside [-w t, w (1 + t)] x [-h t, h (1 + t)]; the point
// is still written then.
bool CalcLineIntersection(const VL_LineSegment& a, const VL_LineSegment& b, VLPoint_<int>& out, int width = -1,
                          int height = -1, float tolerance = 0.0f);

// Edge `side` of the quadrilateral moved `distance` pixels along its normal
// (-dy, dx), or (dy, -dx) with reverseNormal, and cut by the two neighbouring
// edges; it runs in the direction of the side. Where a neighbour is parallel
// the shifted end stays as it is.
void GetInsetSideSegment(const VL_Quad& quad, int side, bool reverseNormal, int distance, VL_LineSegmentEnhanced& out);

}  // namespace velorin
