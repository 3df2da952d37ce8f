// The fitters of the deformation stage that are not in the engine yet: each finds nothing.
#pragma once

#include "deform/PointIndex.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// The QR fitter is not in the engine yet: it fits nothing, so the decode stage sees a failed
// resampling with the entry's own mode.
class ResistDeformationQRCode {
public:
    explicit ResistDeformationQRCode(int entryMode) : mode(entryMode) {}
    bool ApplyToDecodeUnit(QTX_CodeArea&, VLRef<VLMatrix>&, int) { return false; }
    VLRef<GridPointPositionInfo> grid;
    int32_t mode;
};

}  // namespace qtx
}  // namespace velorin
