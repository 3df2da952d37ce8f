// Geometry of two pieces of one split 1D code merged into one result.
#pragma once

#include "core/VLObject.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// The kept result's corners become the outer corners of both pieces (the other's own points
// where they lie outside), and its angle follows the merged quadrilateral. Corners are the two
// results' points scaled into the region.
void MergeOnedResultGeometry(zxing::Result& kept, const zxing::Result& other, const VLPoint_<int> keptCorners[4],
                             const VLPoint_<int> otherCorners[4]);

}  // namespace qtx
}  // namespace velorin
