/*
 * Recognises a bar with one straight long edge and a ragged one opposite, working on the contour's
 * points between its four corners. A side is straight when it has hardly more points than the
 * shortest pixel path between its ends. The pattern test applies this to the four sides, takes the
 * longest straight one as base and compares the rest of the outline with it. The bit is cleared at
 * the start and set near the end, so most exits leave the contour unmarked while still returning
 * the base side.
 */
#include "blocks/Pdf417ContourClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blocks/TextDetection.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

bool QTXPdf417ContourClassifier::IsStraightRun(const VLPoint_<int>& p, const VLPoint_<int>& q, int c) {
    // b is the number of pixels on the shortest path that may step diagonally. From (0, 0) to (40,
    // 3) it is 41, and the tolerance of 4 allows up to 45 points.
    const int b = std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)) + 1;
    const int t = std::max(static_cast<int>(0.1 * b + 0.5), 2);
    return c - b <= t;
}

bool QTXPdf417ContourClassifier::IsStraightSide(const ContourCorner& a, const ContourCorner& b, int c,
                                                const ContourPoints& points) {
    const VLPoint_<int> pa(a.x, a.y), pb(b.x, b.y);
    if (!IsStraightRun(pa, pb, c)) return false;
    if (c < 30) return true;
    // A long side must also be straight in thirds: a bow is straight end to end.
    const int n = static_cast<int>(points.size());
    if (n <= 0) return false;
    // The steps walk forward from corner a and wrap at the end of the contour: c = 60 gives s =
    // 19, so with n = 100 a start at 50 leads to 69, 88 and 7.
    const int s = static_cast<int>(c * 0.333);
    int idx[4] = {a.pointIndex, 0, 0, 0};
    for (int k = 1; k < 4; ++k) {
        idx[k] = idx[k - 1] + s;
        if (idx[k] >= n) idx[k] -= n;
    }
    if (idx[0] < 0 || idx[0] >= n) return false;
    for (int k = 0; k < 3; ++k) {
        const int j = ((idx[k + 1] % n) + n) % n;
        const VLPoint_<int> from = k == 0 ? pa : points[static_cast<size_t>(idx[k])];
        if (!IsStraightRun(from, points[static_cast<size_t>(j)], s)) return false;
    }
    return true;
}

int QTXPdf417ContourClassifier::JudgePdf417PatternContour(std::vector<VLContourInfo>& records, int i,
                                                          const std::vector<ContourPoints>& contours,
                                                          int* skewAngle) {
    if (i < 0 || static_cast<size_t>(i) >= records.size()) return -1;
    VLContourInfo& r = records[static_cast<size_t>(i)];
    // Cleared before any exit, so an earlier verdict does not survive a failed call.
    r.typeFlags &= ~static_cast<uint32_t>(kVerdictPdf417Bar);
    if (static_cast<size_t>(i) >= contours.size()) return -1;
    const ContourPoints& points = contours[static_cast<size_t>(i)];
    const int n = static_cast<int>(points.size());
    if (n <= 0) return -1;
    // The corners serve as indices into the points below, so one corner without a valid point ends
    // the test.
    for (const ContourCorner& c : r.corners)
        if (c.pointIndex < 0 || c.pointIndex >= n) return -1;
    r.ComputeSideLengths();
    const float* len = r.sideLengths;

    // Side k runs from corner k to corner k + 1; the contour walks it the other way.
    int count[4];
    bool straight[4];
    int b = -1;
    for (int k = 0; k < 4; ++k) {
        const ContourCorner& from = r.corners[(k + 1) & 3];
        const ContourCorner& to = r.corners[k];
        count[k] = to.pointIndex - from.pointIndex;
        // A side that crosses the start of the contour: with n = 100, from 90 to 10 is -80 + 100 +
        // 1 = 21 points.
        if (count[k] < 0) count[k] += n;
        ++count[k];
        straight[k] = IsStraightSide(from, to, count[k], points);
        if (straight[k] && (b < 0 || len[k] > len[b])) b = k;
    }
    if (b < 0) return -1;

    const float L = len[b];
    const int o = (b + 2) & 3, s1 = (b + 1) & 3, s3 = (b + 3) & 3;
    // A ragged far edge is required, and it may be at most a tenth longer than the base.
    if (straight[o] || len[o] > 1.1f * L || L <= 0.0f) return b;
    const float r13 = std::max(len[s1], len[s3]) / L;
    if (r13 > 1.5f) return b;
    // Rest of the outline over the base. A smooth 100 x 25 bar has about 150 / 100 = 1.5; the
    // ragged edge must bring it above 3 and above 5 x r13, so above 4 when the short sides are 0.8
    // of the base.
    const float q = static_cast<float>(n - count[b]) / count[b];
    if (q <= 3.0f || q / r13 <= 5.0f) return b;

    r.typeFlags |= kVerdictPdf417Bar;
    // Straight short sides of equal length and a far side as long as the near one: a plain
    // rectangle, not a bar with merged elements.
    const float shortMin = std::min(len[s1], len[s3]), farMin = std::min(L, len[o]);
    if (straight[s1] && straight[s3] && shortMin > 0.0f && std::fabs(len[s1] - len[s3]) / shortMin < 0.2f &&
        r13 > 0.5f && farMin > 0.0f && std::fabs(L - len[o]) / farMin < 0.1f) {
        r.typeFlags &= ~static_cast<uint32_t>(kVerdictPdf417Bar);
        return b;
    }

    if (len[s1] > 0.5f * L && len[s3] > 0.5f * L) {
        auto at = [&r](int k) { return VLPoint_<int>(r.corners[k & 3].x, r.corners[k & 3].y); };
        const VL_LineSegmentEnhanced longAt1(at(b + 1), at(b)), side1(at(b + 1), at(b + 2));
        const VL_LineSegmentEnhanced longAt0(at(b), at(b + 1)), side3(at(b), at(b + 3));
        const int a1 = longAt1.GetAngleDifference(side1, 180);
        const int a2 = longAt0.GetAngleDifference(side3, 180);
        // In a leaning bar the two angles add up to about 180. The angle is written when one of
        // them is at least 11 degrees off square, and the one further from 90 wins: 65 and 110
        // give 180 - 65 = 115.
        if (skewAngle && a1 + a2 >= 161 && std::max(a1, a2) >= 101)
            *skewAngle = std::abs(a1 - 90) > std::abs(a2 - 90) ? 180 - a1 : a2;
    }
    return b;
}

}  // namespace qtx
}  // namespace velorin
