// Groups of long parallel lines of similar length grown around one bar-edge seed, the pairing
// of the two edges of one dark bar, and the cell helpers of the growth.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImg.h"
#include "geometry/LineSegment.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

struct CellDistanceEntry {
    int32_t column;
    int32_t row;
    float distance;
};

// Sum over the points nearer than d to the line of (d - e) / d x 100 / n.
float ScoreLineFit(const VL_LineSegmentEnhanced& line, const std::vector<VLPoint_<int>>& points, float d);

// Cells (side 2^shift) of the quadrilateral ordered by their distance from the line (from its
// shifted end when both ends share one cell: *degenerate). With signedDistance the cells on
// side 3 of the line get negative distances. Returns the inner-pixel count result.
int ListCellsByDistanceToLine(const VLContourImg* region, const VL_LineSegmentEnhanced& line,
                              const VLPoint_<int> corners[4], std::vector<CellDistanceEntry>& out, int shift,
                              bool* degenerate, bool signedDistance);

// Grows the group of parallel lines of similar length on both sides of the seed in *seedHolder
// (found at grid level `level`) and writes the enclosing quadrilateral. Returns the group's
// median-length line, -1 when none was chosen (and after a stop, with *seedHolder -1), 0 for a
// seed under 10 pixels.
int CollectParallelBarLines(VLContourImg* region, int* seedHolder, int level, std::vector<BarLineRecord>& group,
                            VLPoint_<int> corners[4], bool fromPdf, uint8_t* lineFlags);

// Pairs neighbouring records of opposite directions and similar length whose joins cross
// mostly dark pixels: the two edges of one bar.
void MarkSeparatedLinePairs(const VLContourImg* region, std::vector<BarLineRecord>& group);

}  // namespace qtx
}  // namespace velorin
