// Measures a locator takes of a candidate region: circularity of a contour, how clearly a
// rectangle splits into two populations, and the straight edge crossing a rectangle.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "contour/QuadWarp.h"

namespace velorin {

class VLMatrix;
class VL_LineSegmentEnhanced;

// 0..100; 0 = not circular. centre receives the box centre, radius (optional) the fifth
// smallest of eight sampled radii.
int ScoreCircularContour(const VLRect& rect, const std::vector<VLPoint_<int>>& points, int centre[2], float* radius);

// Sum of the two-population scores of five sample squares of the rectangle.
int ScoreRegionBimodality(const VLMatrix& image, const VLRect& rect);

// The edge crossing the rectangle, from gradient maxima on up to 35 scan lines and a
// direction consensus. channel >= 0 works on that channel of a three-channel image (the
// rectangle's x and y then become 0). out is written only when an edge is found.
void FindEdgeLineInRect(const VLMatrix& image, VLRect& rect, VL_LineSegmentEnhanced& out, bool scanRows,
                        bool darkToLight, signed char channel);

}  // namespace velorin
