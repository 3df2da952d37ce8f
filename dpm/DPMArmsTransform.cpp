// The perspective transform that stands two arms of a quadrilateral, meeting at one corner, upright:
// the corner goes to the top left, the arms along the top and the left of the image.
#include <algorithm>

#include "dpm/DPMEdgeSteps.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

// The given corners are the source points, and the squared-up arms span a parallelogram that
// becomes the target. The target is turned by whole quarters and shifted before the pairs go to
// GetPerspectiveTransform.
void ArmsTransform(const VLPoint_<int>& corner, const VLPoint_<int>& endA, const VLPoint_<int>& opposite,
                   const VLPoint_<int>& endB, VLRef<VLMatrix>& out) {
    VL_LineSegmentEnhanced a(corner, endA), b(corner, endB);
    SquareUpArms(a, b);
    VLPoint_<int> src[4] = {corner, endA, opposite, endB};
    // The fourth target point completes the parallelogram: corner (10, 10) with arm ends (110, 10)
    // and (10, 60) gives (110, 60).
    VLPoint_<int> dst[4] = {corner, a.end, VLPoint_<int>(a.end.x + b.end.x - corner.x, a.end.y + b.end.y - corner.y),
                            b.end};
    bool right;
    if (std::abs(dst[1].y - dst[0].y) < std::abs(dst[1].x - dst[0].x))
        right = (dst[1].y < dst[2].y && dst[0].x < dst[1].x) || (dst[1].y >= dst[2].y && dst[1].x < dst[0].x);
    else
        right = (dst[1].x < dst[2].x && dst[0].y < dst[1].y) || (dst[1].x >= dst[2].x && dst[1].y < dst[0].y);
    if (!right) {
        // Source and target swap together, so each corner keeps its own target.
        std::swap(src[1], src[3]);
        std::swap(dst[1], dst[3]);
    }
    // The counts tell where the corner lies: at (100, 0) with the others at (0, 0), (0, 100) and
    // (100, 100), left is 2 and above is 0, so quarter is 1.
    int left = 0, above = 0;
    for (int k = 1; k < 4; ++k) {
        left += dst[k].x < dst[0].x ? 1 : 0;
        above += dst[k].y < dst[0].y ? 1 : 0;
    }
    const int quarter = left < 2 ? (above < 2 ? 0 : 3) : (above < 2 ? 1 : 2);
    if (quarter != 0) {
        const VLPoint_<float> centre(static_cast<float>((dst[0].x + dst[2].x) / 2),
                                     static_cast<float>((dst[0].y + dst[2].y) / 2));
        VLRef<VLMatrix> turn;
        GetRotationMatrix(&turn, centre, 90.0 * quarter, 1.0);
        for (VLPoint_<int>& q : dst) {
            VLPoint_<int> moved;
            TransformPointAffine(&q, &moved, turn.Get());
            q = moved;
        }
    }
    int minX = dst[0].x, minY = dst[0].y;
    for (const VLPoint_<int>& q : dst) {
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
    }
    std::vector<VLPoint_<float>> from, to;
    for (int k = 0; k < 4; ++k) {
        from.emplace_back(static_cast<float>(src[k].x), static_cast<float>(src[k].y));
        // Only a negative minimum is shifted away: with minX at -12 the leftmost point lands on 5,
        // with minX at 40 on 45.
        to.emplace_back(static_cast<float>(dst[k].x - std::min(minX, 0) + 5), static_cast<float>(dst[k].y - std::min(minY, 0) + 5));
    }
    GetPerspectiveTransform(&out, from, to);
}

void BuildSideRectifyingTransform(const VLPoint_<int> corners[4], const int pair[2], VLRef<VLMatrix>& out) {
    // Neighbouring sides {1, 2} share corner 2, with arms to 1 and 3. {0, 3} differs by 3 and
    // takes corner 0.
    const int c = std::abs(pair[0] - pair[1]) == 1 ? std::max(pair[0], pair[1]) : 0;
    const int toA = c == 0 ? 1 : c - 1, toB = c == 0 ? 3 : (c + 1) & 3;
    ArmsTransform(corners[c], corners[toA], corners[(c + 2) & 3], corners[toB], out);
}

void ComputeLTransform(const VLPoint_<int> q[4], const std::vector<int>& solidSides, VLRef<VLMatrix>& out) {
    // Missing sides are filled in: an empty list gives 0 and 3 and so corner 0, while {2} gives 2
    // and 3 and so corner 3.
    const int s = solidSides.size() > 0 ? solidSides[0] : 0, t = solidSides.size() > 1 ? solidSides[1] : 3;
    const int h = std::max(s, t);
    if (std::abs(s - t) == 1 && h >= 1 && h <= 3)
        ArmsTransform(q[h], q[h - 1], q[(h + 2) & 3], q[(h + 1) & 3], out);
    else
        ArmsTransform(q[0], q[1], q[2], q[3], out);
}

}  // namespace qtx
}  // namespace velorin
