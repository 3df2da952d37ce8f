// Nearest-pixel warp of one target rectangle through the inverse of a 3x3 transform.
#pragma once

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Inverts transform in place and fills [x0, x1) x [y0, y1) of target from source, source
// coordinates truncated toward zero; pixels that map outside the source keep their value.
void WarpRectNearest(const VLMatrix& source, VLMatrix& target, VLMatrix& transform, int x0, int y0, int x1, int y1);

}  // namespace qtx
}  // namespace velorin
