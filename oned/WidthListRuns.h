// Run records made from lists of element widths (bar first) instead of pixels.
#pragma once

#include <vector>

#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

// One run per width: length = the width, width 10x, first sample the running
// sum, start 10x that, colour 0 for even (bars) and 255 for odd positions.
// total receives the sum of the widths (may be null).
void WidthsToRuns(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* total);

// Appends one run per width scaled so that a narrow element measures about
// unit: f = unit / ((s[floor(0.2 n)] + m) / 2), s the widths sorted, m the mean
// of the ceil(0.2 n) smallest. total grows by the raw widths.
void NormalizedWidthsToRuns(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* total, int unit);

}  // namespace qtx
}  // namespace velorin
