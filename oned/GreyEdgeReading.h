// EAN/UPC and Code 128 characters of a row read again from the grey image's edges: at about two
// pixels a module, whole-pixel runs can leave a character's similar-edge distances exactly
// halfway between two values, where the first table row wins, and blur can move a narrow
// element's edges; where the grey level crosses halfway between the neighbouring bar and space
// places each edge within the pixel.
#pragma once

#include <string>
#include <vector>

#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"
#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

// Edge between runs k - 1 and k, in samples from the first probe point: where the grey level
// crosses halfway between the bar's darkest and the space's lightest pixel, within the two
// pixels on either side of the binary edge. Runs carry their first and last pixels; the ones
// between are taken along the line joining them.
double GreyEdgeBetweenRuns(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs, int k);

// Widths in code order, in thousandths of a sample, of the count elements (at most 8) from run
// first on, between the edges the grey level places; false where the runs were taken apart or
// joined since sampling or have no neighbour on either side. forward: the code runs with the row.
bool GreyElementWidths(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs, int first, int count,
                       bool forward, int* widths);

// True when every character unit of the row (four runs each, units in code order from the
// start guard) reads from its grey edges' similar-edge distances, clear of halfway, as values
// forming a text that passes the parity pattern and check digit and differs from the values the
// row was read as: the two texts cannot both be right. forward: the code runs with the row.
// runsText: the text of the values the row was read as, when they pass the checks.
bool GreyEdgesReadAnotherText(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs,
                              const std::vector<const OnedUnit*>& units, bool forward, std::string& runsText);

// The same for a Code 128 row (six runs a character, units in code order from the start
// character): true when every character reads from its grey edges' similar-edge distances, the
// values pass the check character with the start character's, and some value differs from the
// one the row was read as.
bool GreyEdgesReadAnotherCode128(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs,
                                 const std::vector<const OnedUnit*>& units, bool forward);

}  // namespace qtx
}  // namespace velorin
