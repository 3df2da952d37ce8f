// Helpers of the connected-blocks localisation mode.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

// The QR shape test: s3/s2, s2/s0 and s1/s0 strictly within 1 -+ tolerance (outside 0..1: 0.2).
bool IsQuadNearlySquare(const VLPoint_<int> corners[4], float tolerance);
// Orders by decreasing area; equal areas in no defined order.
void SortQuadsByArea(std::vector<VLRef<QTX_CodeArea>>& quads);

}  // namespace qtx
}  // namespace velorin
