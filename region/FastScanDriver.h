// Geometry and decisions of the fast-scan localisation driver, apart for the tests.
#pragma once

#include "geometry/LineSegment.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

struct FastScanAreaAngles {
    int H = 0;  // across the bars: midpoint of edge 3 to midpoint of edge 1, 0..359
    int V = 0;  // along the bars: midpoint of edge 2 to midpoint of edge 0, 0..359
    bool antiparallel = false;  // edges 1 and 3 run opposite ways
    bool skewed = false;        // the two axes are not at right angles
};

FastScanAreaAngles MeasureFastScanArea(const VLPoint_<int> corners[4]);
// An area angle of the turned pass in the region's frame.
int FastScanVerticalAngle(int angle);
// H of the quadrilateral of the result's corner points.
int FastScanReadingAngle(const zxing::Result& result);
// A reversed result takes the corners in the order 2, 3, 0, 1.
void FastScanResultCornerOrder(bool reversed, const VLPoint_<int> in[4], VLPoint_<int> out[4]);
// The scan-line result stays unless the full decode's confidence comes within 30 of it.
bool KeepScanResult(int scanConfidence, int fallbackConfidence);
bool IsFastScanRetryCandidate(float confidence, int threshold, int verdict);

}  // namespace qtx
}  // namespace velorin
