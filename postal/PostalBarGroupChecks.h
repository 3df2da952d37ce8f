// Whether a group of bar candidates can be a postal symbol at all, before a postal locator is
// started on it: one bar width, and regular bar runs across the rectangle around the bars.
#pragma once

#include <vector>

#include "contour/VLContourImg.h"
#include "geometry/CodeArea.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

// True when the values scatter little around their mean: spread below 0.21, or below 0.285 for
// a mean under 5. The mean is written when asked for. An empty list is not uniform.
bool IsBarWidthUniform(const std::vector<int>& values, float* mean = nullptr);

// The postal kind (3 or 4) of the rotated rectangle around the points, its corners numbered so
// that edge 0 runs across the given bar angle.
int ClassifyRotatedRectArea(const VLMatrix* image, const std::vector<VLPoint_<int>>& points, bool twoTrack,
                            int barAngle);

// Whether the zone's blocks look like the bars of a postal code.
bool LocatePostalCodeByBarContours(VLContourImg* region, const ContourBlockZone& zone);

// Whether the paired lines of the group (ordered across the bars) look like the bars of a
// postal code.
bool VerifyPostalBarLines(const VLContourImg* region, const std::vector<BarLineRecord>& group);

}  // namespace qtx
}  // namespace velorin
