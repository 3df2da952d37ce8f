/*
 * Measures what share of a segment's pixels hold one exact value in an 8-bit image.
 */
#include <vector>

#include "decode/CodeAreaDecoder.h"

namespace velorin {
namespace qtx {

float SegmentValueFraction(const VLMatrix& image, const VL_LineSegmentEnhanced& segment, int value) {
    std::vector<VLPoint_<int>> points;
    segment.GetPixelPoints(points, 0, 1, -1);
    if (points.empty()) return 0.0f;
    int hits = 0;
    for (const VLPoint_<int>& p : points)
        if (image.IsPointInside(p) && image.Type() == CV_8UC1 && image.Mat().at<uint8_t>(p.y, p.x) == value) ++hits;
    // Points outside the image still count in the divisor: 3 hits among 12 points give 0.25.
    return static_cast<float>(hits) / static_cast<float>(points.size());
}

}  // namespace qtx
}  // namespace velorin
