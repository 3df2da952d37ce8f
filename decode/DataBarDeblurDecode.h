// The deblur path of a located DataBar area: the area warped to an upright strip, a single-row
// symbol read by the 1D deblur decode on the strip's middle, and the result placed back on the area.
#pragma once

#include <functional>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// One decode of a band of the strip (equalised or not); null when nothing decodes.
using DataBarBandDecode = std::function<VLRef<zxing::Result>(const VLRef<VLMatrix>& band, bool equalised)>;

// The single-row decode: the middle third of a strip taller than 20 pixels, an equalised retry
// when the first result reaches no more than 59 and the band is flat enough; the result kept has
// the first result's confidence less 10.
VLRef<zxing::Result> DecodeDataBarStrip(const VLRef<VLMatrix>& strip, const DataBarBandDecode& decode);

// Puts a strip result on the area: corners (image coordinates) in area order, or 2, 3, 0, 1 when
// it was read reversed; the centre line's angle (turned by 180 when reversed); the size of the
// strip-space box and the module size in image pixels.
void PlaceDataBarDeblurResult(zxing::Result& result, const VLPoint_<int> imageCorners[4], int centreAngle,
                              const VLPoint_<int> stripCorners[4], float moduleSize);

}  // namespace qtx
}  // namespace velorin
