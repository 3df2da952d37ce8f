// The centre-point localisation mode: a direct-part-marking code assumed in the middle of the
// region.
#pragma once

#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

// The square of half side min(W, H) / 4 around the centre of a W x H image, clamped to it.
VLRef<QTX_CodeArea> BuildCentreCandidate(int width, int height);

}  // namespace qtx
}  // namespace velorin
