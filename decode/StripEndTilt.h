// End-tilt correction of long linear-code areas before the strip warp: each short end is turned
// to where the bars next to it are sharpest, since a located end that leans against the bars
// shears the end characters of the warped strip.
#pragma once

#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// The count bar centres with the highest profile values, highest first (the earlier one on
// ties); out[k] is 0 when fewer positions exist.
void PickStrongestEdges(const std::vector<int>& positions, int* out, int count, const std::vector<double>& profile);

// Mean steepness, in profile units per column, between each reference's nearest bar centre and
// the space centres on either side of it; references of 0 or less are skipped. 0 without terms.
double MeasureEdgeSharpness(int count, const int* references, const std::vector<int>& bars,
                            const std::vector<int>& spaces, const std::vector<double>& profile);

// The tilt in whole degrees of the strip's side `side` (1 or 3) that makes the bars beside it
// sharpest; 0 when no turn is clearly better. The strip's side `side` is the code's end (from
// strip[side] to strip[side + 1]) and the side opposite it lies outside the code; sides 0 and 2
// lie on the code's long sides. u is the module size in image pixels.
int ProbeSideTilt(const VLMatrix& image, int side, const VLPoint_<int> strip[4], float u, float factor);

// Turns the two short sides (edges 1 and 3) of the area, whose corners times scale are image
// pixels, where the probe finds sharper bars. True when a side was turned.
bool RefineStripEnds(const VLMatrix& image, QTX_CodeArea& area, int scale, float factor);

}  // namespace qtx
}  // namespace velorin
