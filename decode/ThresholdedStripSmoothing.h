// A deblur strip warped from a thresholded image, given back the soft edges the row deblur models.
#pragma once

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// When the image under the strip's quadrilateral (its bounding box) is thresholded (at least 97 %
// of its pixels black or white), the strip is smoothed along its rows by a Gaussian of half the
// strip's commonest inner run: a thresholded band's averaged profile has hard steps where the
// deblur looks for blurred edges, and its jittered one-module bars read as wider or narrower
// ones. False, leaving smoothed alone, for a grey image or a strip without inner runs.
bool SmoothThresholdedStrip(const VLMatrix& image, const VLPoint_<int> quad[4], const VLMatrix& strip,
                            VLMatrix& smoothed);

}  // namespace qtx
}  // namespace velorin
