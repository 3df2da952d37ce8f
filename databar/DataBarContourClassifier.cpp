/*
 * Decides whether a blob's outline has one side that is a toothed run of bar ends, and derives the
 * bars' direction from it. JudgeDataBarPatternContour goes from cheap ratio tests on the whole
 * outline to costlier ones: it picks the densest side, has ExtractSideMiddlePoints cut off that
 * side's straight ends, boxes what is left and checks the box's two end pieces. MeanEndDirection
 * then supplies the angle. Results travel in the contour's own record, so its corners must index
 * the point list of the same contour.
 */
#include "databar/DataBarContourClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/ContourLine.h"
#include "geometry/LineSegment.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

constexpr uint32_t kDataBarCandidate = 0x800;

int Angle180(const VLPoint_<int>& from, const VLPoint_<int>& to) {
    return VL_LineSegmentEnhanced(from, to).GetDirectionAngle() % 180;
}

float Distance(int x0, int y0, int x1, int y1) {
    const float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
    return std::sqrt(dx * dx + dy * dy);
}

// The local corner nearest to p; the first one on ties.
int NearestCorner(const VLContourInfo& r, const VLPoint_<int>& p) {
    int best = 0;
    float bestDistance = Distance(r.corners[0].x, r.corners[0].y, p.x, p.y);
    for (int k = 1; k < 4; ++k) {
        const float d = Distance(r.corners[k].x, r.corners[k].y, p.x, p.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

}  // namespace

// Both walks compare the direction from one end of the side to a probe point with the chord from a
// to b. On a straight end piece the two agree; where the first tooth leaves the chord they part,
// and that marks the cut.
bool QTXDataBarContourClassifier::ExtractSideMiddlePoints(const ContourPoints& P, ContourPoints& out, int a, int b) {
    const int n = static_cast<int>(P.size());
    if (n == 0 || a < 0 || b < 0 || a >= n || b >= n) return false;
    const auto at = [&](int k) -> const VLPoint_<int>& { return P[static_cast<size_t>(k)]; };
    const int theta = Angle180(at(a), at(b));
    // Side length in points, then a stride of one percent of it, at least 3: a = 900, b = 100
    // gives 801 points and a stride of 8. With a <= b the side crosses the end of the list: a =
    // 50, b = 950, n = 1000 gives 100.
    const int L = a > b ? a - b + 1 : a - b + n;
    const int step = std::max(3, RoundHalfAway(0.01f * static_cast<float>(L)));
    const auto deviation = [&](int from, int to) { return std::abs(Angle180(at(from), at(to)) - theta); };
    const bool wraps = a <= b;

    // Coarse walk from the a end down toward b.
    int ia = -1;
    {
        int k = a - step;
        bool passedZero = false;
        for (;;) {
            // A side that does not wrap has run out of points here. One that wraps restarts once,
            // at the last point, and from then on b is the limit.
            if (k < 0) {
                if (!wraps || passedZero) return false;
                passedZero = true;
                k = n - 1;
            }
            if ((!wraps || passedZero) && k <= b) return false;
            if (deviation(a, k) > 10) {
                ia = k;
                break;
            }
            k -= step;
        }
    }

    // Coarse walk from the b end up toward ia.
    int ib = -1;
    if (!wraps) {
        if (b + step >= ia) return false;
        for (int k = b + step; k < ia; k += step) {
            if (deviation(k, b) > 10) {
                ib = k;
                break;
            }
        }
    } else {
        for (int k = b + step; k < n && ib < 0; k += step)
            if (deviation(k, b) > 10) ib = k;
        // ia may lie beyond the seam with an index above b; then a bounds the low indices,
        // otherwise ia does.
        const int limit = std::min(a, ia);
        for (int k = 0; k < limit && ib < 0; k += step)
            if (deviation(k, b) > 10) ib = k;
    }
    if (ib < 0) return false;

    // Fine walks back onto the last points of the straight ends.
    for (int k = ia + 1; k <= ia + step - 1 && k < n; ++k) {
        // Leaving the chord took more than 10 degrees, belonging to it takes less than 6, so the
        // cut lands on a point clearly on the straight piece. If none lies within one stride, the
        // coarse index stands.
        if (deviation(a, k) < 6) {
            ia = k;
            break;
        }
    }
    for (int k = ib - 1; k >= std::max(0, ib - step + 1); --k) {
        if (deviation(k, b) < 6) {
            ib = k;
            break;
        }
    }

    if (ia > ib) {
        out.insert(out.end(), P.begin() + ib, P.begin() + ia + 1);
    } else {
        out.insert(out.end(), P.begin() + ib, P.end());
        out.insert(out.end(), P.begin(), P.begin() + ia + 1);
    }
    return true;
}

int QTXDataBarContourClassifier::MeanEndDirection(const ContourPoints& run, int depth) {
    const int m = static_cast<int>(run.size());
    if (m == 0) return 0;
    // Bounded for a run whose depth exceeds its point count.
    const int h = std::max(0, std::min(depth / 2, m - 1));
    // Half the depth keeps each chord on the straight bar edge at its end of the run: 200 points
    // at depth 40 give the chords 0 to 20 and 179 to 199.
    const int a1 = Angle180(run[0], run[static_cast<size_t>(h)]);
    const int a2 = Angle180(run[static_cast<size_t>(m - 1 - h)], run[static_cast<size_t>(m - 1)]);
    return (a1 + a2) / 2;
}

void QTXDataBarContourClassifier::JudgeDataBarPatternContour(ContourInfoList& records, int i,
                                                             const ContourSet& contours, int* sideIndex,
                                                             int* direction) {
    if (i < 0 || static_cast<size_t>(i) >= records.size()) return;
    VLContourInfo& R = records[static_cast<size_t>(i)];
    const auto reject = [&R]() { R.typeFlags &= ~kDataBarCandidate; };
    if (static_cast<size_t>(i) >= contours.size()) return reject();
    const ContourPoints& P = contours[static_cast<size_t>(i)];
    const int n = static_cast<int>(P.size());

    // The outline needs at least one and a half times its bounding box's perimeter in points: a
    // 200 by 40 box needs 720.
    if (static_cast<int64_t>(n) < 3 * (static_cast<int64_t>(R.boundingRect.width) + R.boundingRect.height))
        return reject();
    R.ComputeSideLengths();
    const float* s = R.sideLengths;
    if (9.0f * (s[0] + s[1] + s[2] + s[3]) > 5.0f * static_cast<float>(n)) return reject();

    // Corner indices outside the point list belong to another contour's record.
    for (const ContourCorner& c : R.corners)
        if (c.pointIndex < 0 || c.pointIndex >= n) return reject();

    // Points along side k (corner k + 1 forward to corner k) against its straight length.
    int count[4];
    float r[4];
    for (int k = 0; k < 4; ++k) {
        // Indices wrap with the list: corner k at 20 and corner k + 1 at 900 of 1000 points give
        // 20 - 900 + 1000 = 120. r is then points per unit of length, which teeth drive up.
        count[k] = R.corners[k].pointIndex - R.corners[(k + 1) % 4].pointIndex;
        if (count[k] <= 0) count[k] += n;
        r[k] = s[k] > 0.0f ? static_cast<float>(count[k]) / s[k] : 0.0f;
    }
    int g = -1;
    for (int k = 0; k < 4; ++k) {
        const int o = (k + 2) % 4;
        // When opposite sides are about equally toothed, the longer one is preferred even if the
        // shorter is denser: with ratios 5.0 and 4.0 the shorter side is passed over. Among the
        // remaining sides the highest ratio wins, the first on ties.
        if (s[o] > s[k] && std::fabs(r[k] - r[o]) < 1.5f) continue;
        if (g < 0 || r[k] > r[g]) g = k;
    }
    if (g < 0) return reject();
    if (sideIndex) *sideIndex = g;

    bool depthKnown = R.depth != -1;
    // The depth call takes an index into the contour image's own list, so it is made only if
    // records is that very list. Otherwise the depth stays unknown and counts as even.
    if (!depthKnown && m_contourImg && &m_contourImg->GetContourInfos() == &records) {
        m_contourImg->ComputeContourDepth(i);
        depthKnown = R.depth != -1;
    }
    const bool evenDepth = !depthKnown || R.depth % 2 == 0;
    for (int k = 0; k < 4; ++k)
        if (R.sideStates[k] == 0) VLContourImgBase::BuildContourSideLine(P, R, k, evenDepth);

    if (R.sideStates[g] == 1 || r[g] < 3.0f) return reject();
    const int o = (g + 2) % 4;
    if (r[o] < 1.5f && R.sideStates[o] == 1) return reject();

    ContourPoints mid;
    if (!ExtractSideMiddlePoints(P, mid, R.corners[g].pointIndex, R.corners[(g + 1) % 4].pointIndex) || mid.empty())
        return reject();
    const int m = static_cast<int>(mid.size());

    if (!m_contourImg) return reject();
    VLContourInfo local;
    const bool quadLike = R.upright;
    m_contourImg->ComputeContourInfoFromPoints(mid, local, -1, false, &quadLike);
    for (int& state : local.sideStates) state = 0;
    // Tying the nearest box corners to the run's ends gives them the exact indices 0 and m - 1.
    // The two must be neighbours; if they coincide or lie diagonally, the blob is rejected.
    const int I = NearestCorner(local, mid.front());
    local.corners[I] = ContourCorner{mid.front().x, mid.front().y, 0};
    const int M = NearestCorner(local, mid.back());
    local.corners[M] = ContourCorner{mid.back().x, mid.back().y, m - 1};
    bool forward;
    if (M == (I + 1) % 4)
        forward = true;
    else if (M == (I + 3) % 4)
        forward = false;
    else
        return reject();

    float localLength[4];
    for (int k = 0; k < 4; ++k) {
        const ContourCorner& c0 = local.corners[k];
        const ContourCorner& c1 = local.corners[(k + 1) % 4];
        localLength[k] = Distance(c0.x, c0.y, c1.x, c1.y);
        const ContourCorner& from = forward ? c1 : c0;
        const ContourCorner& to = forward ? c0 : c1;
        VL_ContourLine line(VLPoint_<int>(from.x, from.y), VLPoint_<int>(to.x, to.y), from.pointIndex, to.pointIndex,
                            m);
        const int tolerance = std::max(2, RoundHalfAway(0.065f * static_cast<float>(line.GetPixelSpan())));
        local.sideStates[k] = line.CheckStraightness(mid, tolerance, false, true) ? 1 : -1;
    }
    int D = 0;
    for (int k = 1; k < 4; ++k) {
        // D ends as the side that closes the run from its last point to its first: it starts at
        // the corner with index 0 when forward, else at the one with index m - 1. Its two
        // neighbours are the end pieces.
        const int idx = local.corners[k].pointIndex, best = local.corners[D].pointIndex;
        if (forward ? idx < best : idx > best) D = k;
    }
    const int e1 = (D + 1) % 4, e2 = (D + 3) % 4;
    if (localLength[e1] == 0.0f || localLength[e2] == 0.0f) return reject();
    if (local.sideStates[e1] != 1 || local.sideStates[e2] != 1) return reject();

    // Depth of the toothed run: the two straight end pieces are bar edges.
    const int d = RoundHalfAway((localLength[e1] + localLength[e2]) / 2.0f);
    // The teeth must add at least three and a half passes along the depth to the side's own
    // length: depth 40 on a side 100 long needs 240 points.
    if (count[g] < RoundHalfAway(3.5f * static_cast<float>(d) + s[g])) return reject();

    VLPoint_<int> quadCorners[4];
    for (int k = 0; k < 4; ++k) quadCorners[k] = VLPoint_<int>(R.corners[k].x, R.corners[k].y);
    const VL_Quad quad(quadCorners);
    int sampled = 0, outside = 0;
    // Point 0 is always sampled, so the division below is defined. 400 points give 8 samples: two
    // outside (0.25) pass, three (0.375) reject.
    for (int k = 0; k < m; k += 50) {
        ++sampled;
        if (quad.LocatePoint(mid[static_cast<size_t>(k)], 1) == 5) ++outside;
    }
    if (static_cast<float>(outside) / static_cast<float>(sampled) > 0.3f) return reject();

    R.typeFlags = kDataBarCandidate;
    const int mean = MeanEndDirection(mid, d);
    if (direction) *direction = mean;
    R.classifierAngle = (mean + 90) % 180;
}

}  // namespace qtx
}  // namespace velorin
