/*
 * Two independent helpers for judging located areas: one pairs the corners of two areas within a
 * tolerance, the other brings a decoded result's corners into the coordinates of a region so that
 * they can be compared with it or stored. Both work on four corners and keep no state.
 */
#include "scan/CodeAreaMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

// The pairing is greedy: a corner of b once taken is not given back, so b's order decides when
// several lie within tolerance. *same is written only on a full match.
bool IsSameCodeArea(const QTX_CodeArea& a, const QTX_CodeArea& b, int tx, int ty, bool* same, bool ignoreGroup) {
    if (!ignoreGroup && a.formatContainer.locatedFormatGroup != b.formatContainer.locatedFormatGroup) return false;
    bool used[4] = {false, false, false, false};
    int matched = 0;
    long deviation = 0;
    for (int i = 0; i < 4; ++i) {
        int j = 0;
        for (; j < 4; ++j) {
            if (used[j]) continue;
            const long dx = std::labs(static_cast<long>(a.corners[i].x) - b.corners[j].x);
            const long dy = std::labs(static_cast<long>(a.corners[i].y) - b.corners[j].y);
            // The limits are exclusive: with tx 5 a distance of 4 matches and 5 does not.
            if (dx < tx && dy < ty) {
                used[j] = true;
                deviation += dx + dy;
                ++matched;
                break;
            }
        }
        if (j == 4) break;
    }
    if (matched != 4) return false;
    // One pixel of difference in a single corner is enough to make this false while the areas
    // still match.
    if (same) *same = deviation <= 0;
    return true;
}

bool MapResultCornersToImage(const zxing::Result& result, VLPoint_<int> out[4], int xOffset, int yOffset, int width,
                             int height, float scale) {
    const zxing::ResultPointList& points = result.GetResultPoints();
    if (points.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!points[static_cast<size_t>(i)]) return false;
    // A zero or negative divisor would make every corner meaningless; treat it as 1.
    const float s = scale > 0.0f ? scale : 1.0f;
    VLPoint_<int> p[4];
    for (int i = 0; i < 4; ++i) {
        // Truncation happens twice, before the offset and after the division: 125.7 with offset 20
        // and scale 2 becomes 125, then 105, then 52.
        const int x = static_cast<int>(points[static_cast<size_t>(i)]->GetX());
        const int y = static_cast<int>(points[static_cast<size_t>(i)]->GetY());
        p[i] = VLPoint_<int>(static_cast<int>(static_cast<float>(x - xOffset) / s),
                             static_cast<int>(static_cast<float>(y - yOffset) / s));
    }
    if ((static_cast<uint32_t>(result.GetBarcodeFormat()) & 0x3007FFu) == 0) {
        int shortest = 0;
        for (int i = 0; i < 4; ++i) {
            const double dx = p[(i + 1) % 4].x - p[i].x, dy = p[(i + 1) % 4].y - p[i].y;
            const int len = static_cast<int>(std::sqrt(dx * dx + dy * dy));
            if (i == 0 || len < shortest) shortest = len;
        }
        // A sixteenth of the shortest side, held within 3..5: a side of 64 gives 4, one of 200
        // gives 5.
        const int d = std::max(3, std::min(5, shortest >> 4));
        VL_Quad quad(p);
        quad.Expand(d);
        for (int i = 0; i < 4; ++i) p[i] = quad.corners[i];
    }
    for (int i = 0; i < 4; ++i) {
        // The inner maximum keeps the upper limit at 0 when width or height is 0.
        out[i].x = std::min(std::max(p[i].x, 0), std::max(width - 1, 0));
        out[i].y = std::min(std::max(p[i].y, 0), std::max(height - 1, 0));
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
