// Cell transforms of the deformation stage: the perspective transform of one quadrilateral onto
// another, a point through it, and the nearest-pixel warp of one target rectangle.
#pragma once

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// The 3x3 (double) transform taking from onto to; null when the points give none.
VLRef<VLMatrix> QuadTransform(const VLPoint_<float> from[4], const VLPoint_<float> to[4]);
// (x, y) through the transform; not finite where the point maps to infinity.
VLPoint_<double> ApplyTransform(const VLMatrix& transform, double x, double y);

// Inverts transform in place and fills [x0, x1) x [y0, y1) of target from source, source
// coordinates truncated toward zero; pixels that map outside the source keep their value.
void WarpRectNearest(const VLMatrix& source, VLMatrix& target, VLMatrix& transform, int x0, int y0, int x1, int y1);

}  // namespace qtx
}  // namespace velorin
