// Module grid lines of a rectified 2D code: the two axis strips over the code box, grid lines
// traced along their extrema, a forced line count, and small measurements the deblurs share.
#pragma once

#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "deblur/RegionOfInterest1D.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLContourImgBase;

namespace qtx {

typedef std::pair<VLRef<RegionOfInterest1D>, VLRef<RegionOfInterest1D>> AxisRegions;  // row axis, column axis
typedef std::pair<std::vector<int>, std::vector<int>> GridLineLists;                   // row y, column x

// box {top, bottom, left, right}. With the budget of stopContext spent the strips find nothing.
void CreateAxisRegions(const VLMatrix* image, const int box[4], const float moduleSize[2], AxisRegions& out,
                       VLContourImgBase* stopContext = nullptr);
// range {rowStart, rowEnd, columnStart, columnEnd}; lines are appended.
void TraceGridLines(const int range[4], const float moduleSize[2], const AxisRegions& regions, GridLineLists& lines,
                    bool usePeaks, bool integerSteps, const int* expectedCounts);
// Mode 8 keeps the eight measured lines at each end of an axis and spreads the rest evenly.
void RegularizeGridLines(const int range[4], const int dimensions[2], GridLineLists& lines, int mode);
float RobustPositiveMean(const float* values, int count);
bool IsDarkLine(const VLMatrix* image, int position, bool horizontal, int first, int last);
void EstimateModuleSizeFromRuns(const VLMatrix* binary, float* moduleX, float* moduleY);
// The module size from the peaks of a run-length histogram taken as 1, 2, 3 ... modules.
float ModuleSizeFromRunHistogram(const std::vector<int>& histogram);

}  // namespace qtx
}  // namespace velorin
