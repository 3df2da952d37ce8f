#include "scan/CodeAreaMatch.h"

#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

bool IsSameCodeArea(const QTX_CodeArea& a, const QTX_CodeArea& b, int tx, int ty, bool* same, bool ignoreGroup) {
    if (!ignoreGroup && a.formatContainer.locatedFormatGroup != b.formatContainer.locatedFormatGroup) return false;
    bool used[4] = {false, false, false, false};
    int deviation = 0;
    for (int i = 0; i < 4; ++i) {
        int best = -1, bestDeviation = 0;
        for (int j = 0; j < 4; ++j) {
            if (used[j]) continue;
            const int dx = std::abs(a.corners[i].x - b.corners[j].x);
            const int dy = std::abs(a.corners[i].y - b.corners[j].y);
            if (dx >= tx || dy >= ty) continue;
            if (best < 0 || dx + dy < bestDeviation) {
                best = j;
                bestDeviation = dx + dy;
            }
        }
        if (best < 0) return false;
        used[best] = true;
        deviation += bestDeviation;
    }
    if (same) *same = deviation == 0;
    return true;
}

bool MapCodeAreaCornersToImage(const zxing::Result& result, VLPoint_<int> out[4], int xOffset, int yOffset, int,
                               int, int scale) {
    const zxing::ResultPointList& points = result.GetResultPoints();
    if (points.size() != 4) return false;
    const float s = scale > 0 ? static_cast<float>(scale) : 1.0f;
    for (int i = 0; i < 4; ++i) {
        if (!points[i]) return false;
        out[i] = VLPoint_<int>(static_cast<int>(std::lround((points[i]->GetX() - xOffset) / s)),
                               static_cast<int>(std::lround((points[i]->GetY() - yOffset) / s)));
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
