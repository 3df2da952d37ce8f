// Numbers drawn from what a probe line saw: regularity of bars and spaces,
// pixel-value shares along a segment, module size from run widths, and the
// share of a run list one colour covers.
#pragma once

#include <vector>

#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// mode 0 judges both colours, 1 only the light runs, 2 only the dark runs.
bool JudgeRegularBarRuns(const std::vector<ProbeLineRun>& runs, int* darkCount, int* lightCount, float* darkMean,
                         float* lightMean, bool allowFewDark, float* regularity, int mode);

// Largest share 0..1 of the segment's pixels equal to value; with shifted set
// the segment moved by shift pixels to either side is looked at too.
float GetLinePixelValueRatio(const VLMatrix& binary, const VL_LineSegmentEnhanced& segment, int value, bool shifted,
                             int shift);

// Score 0..100 of how well the widths agree with one module size (0: none);
// first or last negative takes the whole list; tolerance <= 0 the default.
int EstimateModuleSizeFromRunWidths(const std::vector<int>& widths, int first, int last, int minCount,
                                    float* moduleSize, bool dampShort, float tolerance);

// Percentage of the total width covered by every other width (from the first
// or the second); 0 unless that share dominates.
int GetRunColourPercentage(const std::vector<int>& widths, bool fromFirst);

}  // namespace velorin
