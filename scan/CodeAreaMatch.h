// Comparing located areas with each other and with decoded results.
#pragma once

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// True when the groups match (unless ignored) and each corner of a, in order, finds the first
// not yet matched corner of b within |dx| < tx and |dy| < ty; then *same (when given) tells
// whether all four corners coincide.
bool IsSameCodeArea(const QTX_CodeArea& a, const QTX_CodeArea& b, int tx, int ty, bool* same, bool ignoreGroup);

// The result's first four corners in region coordinates (minus the offsets, divided by the
// scale, truncated), widened by 3..5 pixels for results that are not linear, and clamped into
// width x height. False (out untouched) when the result has fewer than four points.
bool MapResultCornersToImage(const zxing::Result& result, VLPoint_<int> out[4], int xOffset, int yOffset, int width,
                             int height, float scale);

}  // namespace qtx
}  // namespace velorin
