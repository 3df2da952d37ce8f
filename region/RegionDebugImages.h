// Debug images of the localisation drivers: located areas outlined on a colour copy of the
// binary image, coloured by format group.
#pragma once

#include <cstdint>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Outline colour (B, G, R) by format group: 1 green, 2 blue, 4 cyan, 8 red, 16 yellow.
void GroupColour(int32_t group, int bgr[3]);
// The corners times scale as a closed polygon with each corner numbered.
void DrawCodeArea(VLMatrix* image, const QTX_CodeArea& area, int scale);
// A colour copy of the binary image; empty when debug images of the level are off.
bool MakeDebugCanvas(const VLMatrix* binary, int level, VLMatrix& canvas);

}  // namespace qtx
}  // namespace velorin
