// Warps the whole grey image so that a code area given by four corners becomes an upright
// rectangle, with the transform from the image into the warped one.
#pragma once

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// corners top-right, top-left, bottom-left, bottom-right; aspect > 0 forces width / height.
// False (nothing written but the transform) for a target above 50 Mpx or a warped image
// wider or taller than 10000 pixels.
bool RectifyCodeArea(const VLMatrix& image, const VLPoint_<int> corners[4], VLRef<VLMatrix>& outImage,
                     VLPoint_<float> outCorners[4], VLRef<VLMatrix>& outTransform, float aspect);
// The target width and height before the warp; false when either is not positive or their
// product exceeds the limit.
bool RectifiedTargetSize(int imageWidth, int imageHeight, const VLPoint_<int> corners[4], float aspect, int& W,
                         int& H);

}  // namespace qtx
}  // namespace velorin
