// Joining the contour-line pieces of a contour image into longer lines: the
// engine's line-extraction step and the parts of the merge.
#pragma once

#include <vector>

#include "geometry/ContourLine.h"
#include "contour/ContourLineExtraction.h"
#include "contour/LineSpatialIndex.h"
#include "contour/VLContourImg.h"

namespace velorin {

// Passes over the line index in one merge.
constexpr int kLineMergePasses = 12;

// Extracts the contour lines of the image once per binarization result and
// merges them, unless the stop test fires in between.
void ExtractAndMergeContourLines(VLContourImg* image, int minHalfLength);

// Moves the last unflagged line into each flagged place; order is not kept.
void RemoveFlaggedLines(std::vector<VL_ContourLine>& lines, bool* flags);

// Tries to join line number l at one end (1: its start, 0: its end) with the
// lines listed in the candidate cells; every join appends the merged line to
// out and flags both parts. Returns the number of merged lines.
int TryMergeAtEnd(const VL_ContourLine& line, int end, int lineNumber, bool* flags,
                  const std::vector<VL_ContourLine>& lines, const std::vector<VLPoint_<int>>& candidateCells,
                  const VLSpatialIndexOfLines& index, std::vector<VL_ContourLine>& out, int pass,
                  const std::vector<ContourPoints>& points);

// Merged line of L and Q joined at L's end eL (1 start, 0 end) and Q's end
// eQ (1 start, 0 end). Deviations are left to the caller.
void JoinLines(const VL_ContourLine& L, int eL, const VL_ContourLine& Q, int eQ, VL_ContourLine& merged);

// Deviations of a merged line sampled along all of its pieces.
void RecomputeMergedDeviations(VL_ContourLine& line, const std::vector<ContourPoints>& points);

// Walks up to 8 pixels beyond an end of line l (1: its end point, 0: its
// start) over dark pixels and joins a line that starts or ends there in
// place; true when it joined.
bool BridgeGapAtEnd(std::vector<VL_ContourLine>& lines, int lineNumber, int end, const VLSpatialIndexOfLines& index,
                    const VLMatrix& binary, const std::vector<ContourPoints>& points);
void BridgeGaps(std::vector<VL_ContourLine>& lines, const VLSpatialIndexOfLines& index, const VLMatrix* binary,
                const std::vector<ContourPoints>& points);

// Records at each contour point that is a line end which line arrives there
// and which leaves.
void LinkContourPointsToLines(VLContourImg* image);

}  // namespace velorin
