// Comparing located areas with each other and with decoded results.
#pragma once

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "region/RegionTypes.h"

namespace velorin {
namespace qtx {

// True when the groups match (unless ignored) and every corner of one area lies within
// |dx| < tx and |dy| < ty of a distinct corner of the other; then *same tells whether the
// corners are equal.
bool IsSameCodeArea(const QTX_CodeArea& a, const QTX_CodeArea& b, int tx, int ty, bool* same, bool ignoreGroup);

// The result's four corners in region coordinates: minus the offsets, divided by the scale.
// False when the result has not exactly four points.
bool MapCodeAreaCornersToImage(const zxing::Result& result, VLPoint_<int> out[4], int xOffset, int yOffset, int width,
                               int height, int scale);

}  // namespace qtx
}  // namespace velorin
