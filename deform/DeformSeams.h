// The module splitters of the deformation stage are not in the engine yet: they find nothing.
#pragma once

#include "deform/PointIndex.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// Module splitting (DataMatrix and QR) is not in the engine yet: it never splits.
bool ModuleSplitterSplit(const VLMatrix& image, QTX_CodeArea& area, VLRef<VLMatrix>& out, int scale,
                         VLRef<zxing::Result>& decoded);

}  // namespace qtx
}  // namespace velorin
