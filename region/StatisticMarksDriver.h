// Steps of the statistic-marks localisation mode that place a located candidate.
#pragma once

#include "geometry/CodeArea.h"
#include <vector>

#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// The refined corners from the one nearest the image origin (smallest x + y, the first of equals)
// on, each scaled by o and rounded half away from zero.
void OrderMarkCorners(const VLPoint_<int> refined[4], float o, VLPoint_<int> out[4]);
// The angle of the longer of the two sides at corner 0, the side to corner 3 turned by -90.
int MarkAreaAngle(const VLPoint_<int> corners[4]);
// A result found in an image f times the region's size brought back to the region.
void ScaleResultBack(zxing::Result& result, float f);
// The results of units from start on brought back by f; DotCode results already are.
void BringUnitsToRegionScale(std::vector<VLRef<QTXCodeAreaUnit>>& units, size_t start, float f);

}  // namespace qtx
}  // namespace velorin
