// Dot-grid fitting of a rectified dot-marked DataMatrix: the module columns and rows found in the
// grey profiles of the rectified area, left in the decoder's gridLines (list 0 columns, list 1 rows).
#pragma once

#include <utility>
#include <vector>

#include "dpm/DPMCodeAreaUnit.h"
#include "dpm/DPMEdgeSteps.h"

namespace velorin {
namespace qtx {

// Writes codeBounds, grayProfiles, gridLines, gridCoverage and the unit's sidePitch; an axis without
// usable lines ends with an empty list.
void FitDotGrid(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area);

// ---- shared geometry of the grid stages ----
// Coordinate of a border point on the axis (x for axis 0, y for axis 1).
inline int AxisCoord(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.x : p.y; }
// A border at the given axis position running across [from, to] of the other coordinate.
VL_LineSegmentEnhanced AxisBorder(int axis, int position, int from, int to);
// Sets the axis coordinate of both end points and drops the border's caches.
void SetBorderPosition(VL_LineSegmentEnhanced& border, int axis, int startPos, int endPos);
// Where neighbouring lines overlap at an end point, both borders meet in the middle.
void MergeOverlappingBorders(std::vector<DPMGridLine>& lines, int axis);

// ---- grid-line position helpers ----
void SnapLinePosition(DPMDataMatrixDecoder& decoder, int& position, int from, int to, int axis, int radius,
                      float weight, bool useGray);
void ResolvePairRuns(DPMDataMatrixDecoder& decoder, std::vector<std::vector<DPMGridLine>>& runs, int pitch,
                     bool useGray);
// Re-places the weak lines of a regularly spaced set; false when the set is regular already or no
// line was weak.
bool CheckRunLines(DPMDataMatrixDecoder& decoder, std::vector<VL_LineSegmentEnhanced>& lines, int pitch,
                   bool useGray);

// ---- grid-line detection along one axis ----
struct DPMValleyPair {
    int32_t isPair = 0;
    int32_t secondIsDarker = 0;
    int32_t valleyA = 0;
    int32_t valleyB = 0;
    int32_t indexA = 0;
    int32_t indexB = 0;
};

void FindGridLines(DPMDataMatrixDecoder& decoder, const std::vector<double>& profile, int axis,
                   std::vector<DPMGridLine>& out, bool useGray);
// Drops near-duplicate and inverted lines from index first on, and empties the list from there on
// when two neighbours differ in width by more than a factor of 1.85.
void CleanGridLines(std::vector<DPMGridLine>& lines, int axis, size_t first);
void FindStartPair(const std::vector<double>& profile, std::vector<int>& peaks, const std::vector<int>& valleys,
                   bool enabled, DPMValleyPair& start, float contrast);
bool ClassifyValley(const std::vector<double>& profile, const std::vector<int>& peaks,
                    const std::vector<int>& valleys, bool enabled, int k, DPMValleyPair& out, float contrast);
void AdjustPairLine(const VLMatrix& image, DPMValleyPair& pair, int from, int to, int axis,
                    const std::vector<int>& codeBounds, int pitch);
void SplitRegularRuns(const std::vector<double>& profile, const std::vector<int>& positions, int lo, int hi,
                      std::vector<std::vector<int>>& runs);
void RefineRunPositions(const VLMatrix& image, const std::vector<int>& run, int offset, int from, int to, int axis,
                        std::vector<int>& out);

// ---- coverage retry ----
// Share of a profile of n values spanned by the lines; 0 for no lines.
float GridCoverage(const std::vector<DPMGridLine>& lines, int axis, size_t n);
void RetryLowCoverage(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area);

// ---- pitch repair and border equalising ----
void RebuildAxisWithPitch(DPMDataMatrixDecoder& decoder, int axis, int pitch);
void EqualiseRunBorders(DPMDataMatrixDecoder& decoder);

// ---- border snapping ----
void BestInteriorLineStats(const VLMatrix& gray, const DPMGridLine& line, float& contrast, float& range,
                           float& deviation, float& spread);
int SearchQuietShiftInward(const VLMatrix& gray, const VL_LineSegmentEnhanced& border, int steps, int direction,
                           float contrast, float deviation, float spread);
void SearchQuietShiftOutward(const VLMatrix& gray, const VL_LineSegmentEnhanced& border, int steps, int direction,
                             float contrast, float deviation, float spread, int& shift);
void SnapGridLineBorders(DPMDataMatrixDecoder& decoder);

// ---- extension to the code bounds ----
void ExtendGridToBounds(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area);
void DropSpuriousEndLine(DPMDataMatrixDecoder& decoder);
void PitchFromBorderSpacing(const std::vector<DPMGridLine>& lines, int direction, float& startSpacing,
                            float& endSpacing);
void SnapGridLineBordersWithPitch(const VLMatrix& gray, DPMGridLine& line, float startPitch, float endPitch);

// ---- fitting ----
// Per axis the pitch agreed by most line spacings; an unmeasured axis takes the other's, and both
// keep their values when neither is measured.
void EstimateLinePitch(const DPMDataMatrixDecoder& decoder, std::pair<float, float> pitch[2]);

}  // namespace qtx
}  // namespace velorin
