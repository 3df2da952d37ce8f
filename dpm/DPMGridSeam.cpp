// Dot-grid fitting is not in the engine yet: no axis gets lines, so every candidate fails its grid check.
#include "dpm/DPMGridSteps.h"

namespace velorin {
namespace qtx {

void FitDotGrid(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea&) {
    decoder.gridLines.assign(2, std::vector<DPMGridLine>());
}

}  // namespace qtx
}  // namespace velorin
