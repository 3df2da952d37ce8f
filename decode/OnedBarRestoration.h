// Restores the bars of a blurred linear code binarised with local blocks: dark bands where
// narrow bars melted together are traced over the scan rows, checked to be mid-grey bar groups
// and redrawn as alternating stripes; thin bars of very small modules are thickened.
#pragma once

#include <vector>

#include "decode/CodeAreaDecodeUnit.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

// S grey source, B binarised candidate (redrawn in place), T1 and T2 the images thresholded at
// the dark and at the light main peak.
void RestoreOnedBars(CodeAreaDecodeUnit& unit, const VLRef<VLMatrix>& S, VLRef<VLMatrix>& B, const VLRef<VLMatrix>& T1,
                     const VLRef<VLMatrix>& T2);

// The narrowest run the restoration takes for a bar; below 1 when the module is unmeasured.
int MinimumBarRun(const CodeAreaDecodeUnit& unit);

// Slant (0..179) of the edge that ends at column x of row y, from edge points of rows above and
// below; -1 when no direction dominates.
int EstimateEdgeAngle(const CodeAreaDecodeUnit& unit, const VLMatrix& image, int y, int x, int w, int direction,
                      int colour);
// Median direction (0..179) of the point pairs when it dominates, else -1. Points with x -1
// are left out; prune marks points that disagree with the median as invalid.
int DominantPairAngle(std::vector<VLPoint_<int>>& points, bool& confident, bool prune);

struct BarRowRecord {
    int y;
    std::vector<std::pair<int, int>> runs;  // dark runs: first column, column after the last
};

void FitEdgeLines(const CodeAreaDecodeUnit& unit, const VLMatrix& image, std::vector<VL_LineSegmentEnhanced>& lines,
                  std::vector<BarRowRecord>& rows, int angle, int y, bool extend, int r, int a0, int b0,
                  bool noDefault);
bool IsBlurredBarInterior(const CodeAreaDecodeUnit& unit, const VLMatrix& S, const VL_LineSegmentEnhanced& left,
                          const VL_LineSegmentEnhanced& right, int r);
void RedrawBarStripes(const CodeAreaDecodeUnit& unit, VLMatrix& B, std::vector<VL_LineSegmentEnhanced>& lines, int y,
                      int r, int narrow, int thin);
bool SnapLineToColour(const VLMatrix& image, VL_LineSegmentEnhanced& line, int colour, int width, bool forward);
void DrawBand(VLMatrix& image, const VLPoint_<int>& top, const VLPoint_<int>& bottom, int width, int colour);
void ClampLineToWidth(VL_LineSegmentEnhanced& line, int width);
// A slant close enough to vertical (71..109 degrees) for a bar to be traced.
bool IsBarSlant(int angle);
// Stripe count for a band H narrow widths wide: rounded, then moved by one towards H when its
// parity does not fit the sides (same colour both sides: odd; different: even).
int StripeCount(float H, bool sameColourSides);

}  // namespace qtx
}  // namespace velorin
