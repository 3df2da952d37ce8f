// The steps that move the four sides of a dot-marked DataMatrix candidate onto its outer rows of
// dots: side-line search, grid measurement, edge evaluation, candidate edges, side judgement,
// wrong-edge correction, the two refinement drivers and the rectification from the solid L.
// Everything works in unit-image coordinates; sides run clockwise, side i from corner i.
#pragma once

#include <cstdint>
#include <vector>

#include "dpm/DPMCodeAreaUnit.h"

namespace velorin {
namespace qtx {

// ---- side-line search ----
bool SearchSideLine(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const VLPoint_<int>& centre, int mode,
                    const int edgeCounts[2], const uint8_t sideFlags[4], float dotContrast);
void MakeTiltedCandidates(const VL_LineSegmentEnhanced& line, int angle, std::vector<DPMEdgeLine>& out);
void ShiftCandidates(std::vector<DPMEdgeLine>& candidates, int direction, int distance);
void CollectMarksNearLine(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& line,
                          std::vector<VLPoint_<int>>& out, float maxDistance);

// ---- dot-row test and candidate score ----
bool LineCrossesDotRow(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line, int edgeNumber, int pitch,
                       std::vector<int>& positions, float dotContrast);
bool ScoreLineOnGray(const DPMCodeAreaUnit& unit, DPMEdgeLine& candidate, const std::vector<VLPoint_<int>>& marks,
                     int edgeNumber, float dotContrast, float pitch);
int FilterValleysByContrast(const std::vector<double>& profile, const std::vector<int>& valleys, int window,
                            std::vector<int>& out, float fraction);

// ---- grid measurement by grey projection ----
// False when the rectified area would be more than four times the image (a degenerate quadrilateral)
// or holds no pixel; the unit then stands as it was.
bool MeasureGridByGrayProjection(DPMCodeAreaUnit& unit, uint8_t& quadChanged, float& dotContrast, int edgeCounts[2]);

// ---- edge line evaluation ----
bool EvaluateEdgeLine(const DPMCodeAreaUnit& unit, DPMEdgeLine& line, const DPMEdgeLine& reference, float contrast,
                      float refLow, float pitch, float dotSize);

// ---- edge candidates ----
bool AdjustEdgesByCandidates(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const uint8_t selected[4],
                             float dotContrast);
bool IsSolidBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, float contrast, float refLow,
                   float pitch, float peakGreyLevel, float dotSize);
bool IsClockBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, const DPMEdgeLine& reference,
                   float contrast, float pitch, float dotSize);
void PushBorderOutward(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, float contrast, float refLow,
                       float pitch, float dotSize, bool solid, DPMEdgeLine& out);

// ---- side judgement and final placement ----
void RefineSparseSides(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const VLPoint_<int>& centre,
                       float dotContrast);
void FlagWrongSidesByMarks(const DPMCodeAreaUnit& unit, const std::vector<DPMEdgeLine>& sides, uint8_t wrongSides[4]);
void FlagWrongSidesByContrast(const DPMCodeAreaUnit& unit, const std::vector<DPMEdgeLine>& sides,
                              uint8_t wrongSides[4], float dotContrast);
void PlaceSidesOnCodeArea(DPMCodeAreaUnit& unit, float dotContrast);

// ---- wrong-edge correction ----
bool AdjustWrongEdgeByGrayProjection(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const int edgeCounts[2],
                                     const uint8_t wrongSides[4], float dotContrast);
// Marks sorted by their distance to the line, the nearest count of them.
std::vector<VLPoint_<int>> MarksNearestTo(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& line,
                                          size_t count);
// Mean angle (folded to 0..90, at most 15) between the side and the pairs of marks closer than the
// limit; 0 with fewer pairs than asked.
float MeanPairAngle(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& side, float limit,
                    size_t minimumPairs);
void BuildSideRectifyingTransform(const VLPoint_<int> corners[4], const int cornerPair[2], VLRef<VLMatrix>& out);

// ---- refinement drivers and side classification ----
bool RefineEdges(DPMDataMatrixDecoder& decoder);
void ClassifySides(DPMDataMatrixDecoder& decoder, float dotContrast);

// ---- rectification ----
// False, with the unit untouched, when the warp would be more than four times the unit image.
bool Rectify(DPMDataMatrixDecoder& decoder, DPMRectifiedArea& area, VLMatrix& transform);
// Upright transform from the corner where arms a and b meet; the corner lands at the top left.
void ArmsTransform(const VLPoint_<int>& corner, const VLPoint_<int>& endA, const VLPoint_<int>& opposite,
                   const VLPoint_<int>& endB, VLRef<VLMatrix>& out);
void ComputeLTransform(const VLPoint_<int> corners[4], const std::vector<int>& solidSides, VLRef<VLMatrix>& out);

// Shared geometry of the steps: the quadrilateral of four side lines (corners at the crossings of
// consecutive lines), false for parallel neighbours or a crossing far off any image.
bool QuadFromSides(const std::vector<DPMEdgeLine>& sides, VLPoint_<int> corners[4]);
// Turns arm b about the shared start until it stands square to arm a, then both until a runs
// horizontally.
void SquareUpArms(VL_LineSegmentEnhanced& a, VL_LineSegmentEnhanced& b);
bool InsideImage(const VLMatrix& image, const VLPoint_<int>& p);
bool LineInsideImage(const VLMatrix& image, const VL_LineSegmentEnhanced& line);

}  // namespace qtx
}  // namespace velorin
