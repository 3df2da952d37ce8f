// Run helpers the one-dimensional contour locator needs from the shared bar-run
// helpers: cut a sorted group of bars into runs, close a run with cross lines
// and judge PDF417 start/stop blocks at its ends.
#pragma once

#include <utility>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "geometry/CodeArea.h"
#include "geometry/ContourLine.h"
#include "geometry/LineSegment.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {
namespace onedruns {

// A dark bar's far side or a light bar's near side seen from p; the marked
// edge of a marked block.
void OuterBarEdge(const CodeConnBlock& block, VL_LineSegmentEnhanced& edge, const VLPoint_<int>& p);

// Records carry the gap to the next one in `position`. The first run of
// `runs` is the main run; returns the run holding the seed, -1 for none.
int SplitBarRunsByGap(const std::vector<BarLineRecord>& group, std::vector<std::pair<int, int>>& runs, int seed,
                      float threshold);

// The segment crossing the run of records k1..k2 from bar to bar. In line mode the records
// index lines (their lengths and the lines themselves as bar edges, end matches looked for six
// records deep); otherwise they index blocks (outer bar edges, three records deep).
void EstimateRunCrossSegment(VL_LineSegmentEnhanced& cross, const VL_LineSegmentEnhanced& firstEdge,
                             const VL_LineSegmentEnhanced& lastEdge, const std::vector<BarLineRecord>& group, int k1,
                             int k2, const std::vector<VL_ContourLine>* lines, bool lineMode,
                             const VLPoint_<int>& reference, const std::vector<CodeConnBlock>& blocks);

void AlignCrossLinesToRun(const VL_LineSegmentEnhanced& axis, VL_LineSegmentEnhanced& line1,
                          VL_LineSegmentEnhanced& line2, const VL_LineSegmentEnhanced& firstEdge,
                          const VL_LineSegmentEnhanced& lastEdge, const VL_LineSegmentEnhanced& cross);

// Corners of a run: cross line 1 with the first and the last edge, cross line 2 with the last
// and the first (CalcLineIntersection in an image of w x h, tolerance 0.1); false when one fails.
bool IntersectRunCorners(const VL_LineSegmentEnhanced& line1, const VL_LineSegmentEnhanced& line2,
                         const VL_LineSegmentEnhanced& firstEdge, const VL_LineSegmentEnhanced& lastEdge,
                         VLPoint_<int> c[4], int w, int h);

// a, b: bars counted from the start and the stop side up to the first marked
// block; c, d: how many of them are ragged.
void JudgePDF417StartStop(QTX_CodeArea& area, int a, int b, int c, int d, const CodeConnBlock* startBar,
                          const CodeConnBlock* stopBar, const VL_LineSegmentEnhanced& firstEdge,
                          const VL_LineSegmentEnhanced& lastEdge);

// Share of dark pixels along the segment (sampled at most 256 times). Bit 0
// of endMode skips the dark pixels at the start, bit 1 a light last pixel;
// returns the first sampled point, -1 (ratio 0) when an end is outside.
int GetBlackRatioOnSegment(const VLMatrix& image, const VL_LineSegmentEnhanced& segment, float& ratio, int endMode);

}  // namespace onedruns
}  // namespace qtx
}  // namespace velorin
