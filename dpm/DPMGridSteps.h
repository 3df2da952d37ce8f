// Dot-grid fitting of a rectified dot-marked DataMatrix: the module columns and rows found in the
// grey profiles of the rectified area, left in the decoder's gridLines (list 0 columns, list 1 rows).
#pragma once

#include "dpm/DPMCodeAreaUnit.h"
#include "dpm/DPMEdgeSteps.h"

namespace velorin {
namespace qtx {

// Writes codeBounds, grayProfiles, gridLines, gridCoverage and the unit's sidePitch; an axis without
// usable lines ends with an empty list.
void FitDotGrid(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area);

}  // namespace qtx
}  // namespace velorin
