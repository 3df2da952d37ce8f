/*
 * Cuts a position-sorted group of bars into runs, works out the four corners of a run and judges
 * the PDF417 patterns at its ends. SplitBarRunsByGap yields the record ranges, and
 * EstimateRunCrossSegment turns such a range into a segment from end to end. That segment gives
 * AlignCrossLinesToRun the direction for two cross lines, whose crossings with the end edges
 * IntersectRunCorners computes. The helpers share no state: results go out through reference
 * parameters, so each step relies on what the caller passes on from the step before.
 */
#include "locate/OneDRunHelpers.h"

#include "geometry/LineIntersection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {
namespace onedruns {

namespace {

// Largest distance of the bar's corners from the edge's line; -1 without a bar.
float BarWidthFromEdge(const CodeConnBlock* bar, const VL_LineSegmentEnhanced& edge) {
    if (!bar) return -1.0f;
    float w = 0.0f;
    // The farthest corner decides, so a slanted bar reads wider than its average width.
    for (const VLPoint_<int>& c : bar->corners) w = std::max(w, std::fabs(edge.GetSignedDistance(c)));
    return w;
}

// The difference is relative to the smaller value, and a value of zero or less matches nothing:
// 100 and 109 agree (0.09), 100 and 111 do not (0.11).
bool Within10Percent(float a, float b) {
    const float m = std::min(a, b);
    return m > 0.0f && std::fabs(a - b) / m < 0.1f;
}

}  // namespace

void OuterBarEdge(const CodeConnBlock& b, VL_LineSegmentEnhanced& edge, const VLPoint_<int>& p) {
    // A marked block names its own side, so neither p nor the colour matters; the masks let side 3
    // wrap from corner 3 to corner 0.
    if (b.sideIndex >= 0) {
        const int k = b.sideIndex & 3;
        edge = VL_LineSegmentEnhanced(b.corners[k], b.corners[(k + 1) & 3]);
        return;
    }
    const VL_LineSegmentEnhanced A = b.longSidesFirst ? VL_LineSegmentEnhanced(b.corners[1], b.corners[2])
                                                      : VL_LineSegmentEnhanced(b.corners[0], b.corners[1]);
    const VL_LineSegmentEnhanced B = b.longSidesFirst ? VL_LineSegmentEnhanced(b.corners[0], b.corners[3])
                                                      : VL_LineSegmentEnhanced(b.corners[3], b.corners[2]);
    const float dA = std::fabs(A.GetSignedDistance(p)), dB = std::fabs(B.GetSignedDistance(p));
    const bool dark = b.isDarkOnLight;
    // With dA = 12 and dB = 5 a dark bar yields A, the far side, and a light bar yields B, the
    // near one.
    edge = (dA > dB) == dark ? A : B;
}

int SplitBarRunsByGap(const std::vector<BarLineRecord>& g, std::vector<std::pair<int, int>>& runs, int seed,
                      float v) {
    runs.clear();
    const int n = static_cast<int>(g.size());
    if (n == 0) return -1;
    // Holds the last record of each run, while c counts the gaps inside the current run. With v =
    // 10 and gaps 3, 4, 20, 3, 3, 3 before the last record, breaks becomes {2, 6}, c reaches 2 and
    // then 3, and the second run is the main one.
    std::vector<int> breaks;
    int c = 0, best = -1, mainBreak = 0;
    for (int k = 0; k < n; ++k) {
        if (g[k].position >= v || k == n - 1) {
            breaks.push_back(k);
            // Among equally long runs the first stays the main one; best starts at -1 so that a
            // run of a single record can win too.
            if (c > best) {
                best = c;
                mainBreak = static_cast<int>(breaks.size()) - 1;
            }
            c = 0;
        } else {
            ++c;
        }
    }
    const int nb = static_cast<int>(breaks.size());
    auto runStart = [&](int r) { return r == 0 ? 0 : breaks[r - 1] + 1; };
    auto runSize = [&](int r) { return breaks[r] - runStart(r) + 1; };
    const float v2 = 2 * v;
    // The main run takes in a neighbour while that neighbour has at least six records and the gap
    // between them is at most 2v; the first failure ends the growth on that side.
    int lo = mainBreak, hi = mainBreak;
    while (lo > 0 && runSize(lo - 1) >= 6 && g[breaks[lo - 1]].position <= v2) --lo;
    while (hi + 1 < nb && runSize(hi + 1) >= 6 && g[breaks[hi]].position <= v2) ++hi;
    runs.emplace_back(runStart(lo), breaks[hi]);
    // Side groups of long runs, downward first.
    for (int r = lo - 1; r >= 0;) {
        // Side runs of fewer than six records are left out of the result, so a seed among them
        // gives -1.
        if (runSize(r) < 6) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && runSize(first - 1) >= 6 && g[breaks[first - 1]].position <= v2) --first;
        runs.emplace_back(runStart(first), breaks[r]);
        r = first - 1;
    }
    for (int r = hi + 1; r < nb;) {
        if (runSize(r) < 6) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < nb && runSize(last + 1) >= 6 && g[breaks[last]].position <= v2) ++last;
        runs.emplace_back(runStart(r), breaks[last]);
        r = last + 1;
    }
    int m = -1;
    // The seed is matched against the records' index values, not against their place in the group.
    for (int k = 0; k < n && m < 0; ++k)
        if (g[k].index == seed) m = k;
    if (m < 0) return -1;
    for (size_t r = 0; r < runs.size(); ++r)
        if (runs[r].first <= m && m <= runs[r].second) return static_cast<int>(r);
    return -1;
}

void EstimateRunCrossSegment(VL_LineSegmentEnhanced& cross, const VL_LineSegmentEnhanced& firstEdge,
                             const VL_LineSegmentEnhanced& lastEdge, const std::vector<BarLineRecord>& group, int k1,
                             int k2, const std::vector<VL_ContourLine>* lines, bool lineMode,
                             const VLPoint_<int>& reference, const std::vector<CodeConnBlock>& blocks) {
    // This midpoint segment is the fallback: it stays if the end edges differ in length by less
    // than 10 %, if there are fewer than three records, or if no better pair of bars turns up
    // below.
    cross = VL_LineSegmentEnhanced(firstEdge.GetMidPoint(), lastEdge.GetMidPoint());
    const float L1 = firstEdge.GetLength(), L2 = lastEdge.GetLength();
    const int n = k2 - k1;
    if (n <= 1 || std::fabs(L1 - L2) / std::max(std::min(L1, L2), 1e-6f) < 0.1f) return;
    const bool byLines = lineMode && lines;
    // Records index the line array in line mode and the block array otherwise.
    auto barLength = [&](int k) {
        return byLines ? (*lines)[static_cast<size_t>(group[k].index)].GetLength()
                       : static_cast<float>(blocks[static_cast<size_t>(group[k].index)].length);
    };
    auto barEdge = [&](int k) {
        if (byLines) return static_cast<VL_LineSegmentEnhanced>((*lines)[static_cast<size_t>(group[k].index)]);
        VL_LineSegmentEnhanced e;
        OuterBarEdge(blocks[static_cast<size_t>(group[k].index)], e, reference);
        return e;
    };
    std::vector<float> lengths;
    for (int k = k1; k <= k2; ++k) lengths.push_back(barLength(k));
    std::sort(lengths.begin(), lengths.end());
    // Looks for a length that dominates the run. Lengths 40, 100, 101, 99, 100, 98 have the median
    // 100; five of six lie within 10 % of it, more than 0.66 * 6 = 3.96, so cross runs from the
    // second record to the last and passes over the short first bar.
    const int mid = (n + 1) / 2;
    const float f = lengths[mid];
    int a = mid, b = mid;
    while (a > 0 && Within10Percent(lengths[a - 1], f)) --a;
    while (b + 1 < static_cast<int>(lengths.size()) && Within10Percent(lengths[b + 1], f)) ++b;
    if (b - a + 1 > 0.66f * (n + 1)) {
        int j1 = k2, j2 = k1;
        for (int k = k1; k <= k2; ++k)
            if (Within10Percent(barLength(k), f)) {
                j1 = k;
                break;
            }
        for (int k = k2; k >= k1; --k)
            if (Within10Percent(barLength(k), f)) {
                j2 = k;
                break;
            }
        if (j2 - j1 + 1 > 0.66f * (n + 1)) {
            cross = VL_LineSegmentEnhanced(barEdge(j1).GetMidPoint(), barEdge(j2).GetMidPoint());
            return;
        }
    }
    if (n <= 3) return;
    const int reach = byLines ? 6 : 3;  // 3r + 3 records
    const int middle = (k1 + k2) / 2;
    // Without a dominant length the longer end edge is kept, and the shorter end is replaced by
    // the nearest bar within reach whose length matches the longer edge.
    if (L2 > L1) {
        for (int k = k1 + 1; k <= std::min(k1 + reach, k2); ++k) {
            if (k == middle) continue;
            const VL_LineSegmentEnhanced e = barEdge(k);
            if (Within10Percent(e.GetLength(), L2)) {
                cross = VL_LineSegmentEnhanced(e.GetMidPoint(), lastEdge.GetMidPoint());
                return;
            }
        }
    } else {
        for (int k = k2 - 1; k >= std::max(k2 - reach, k1); --k) {
            if (k == middle) continue;
            const VL_LineSegmentEnhanced e = barEdge(k);
            if (Within10Percent(e.GetLength(), L1)) {
                cross = VL_LineSegmentEnhanced(firstEdge.GetMidPoint(), e.GetMidPoint());
                return;
            }
        }
    }
}

void AlignCrossLinesToRun(const VL_LineSegmentEnhanced& axis, VL_LineSegmentEnhanced& line1,
                          VL_LineSegmentEnhanced& line2, const VL_LineSegmentEnhanced& firstEdge,
                          const VL_LineSegmentEnhanced& lastEdge, const VL_LineSegmentEnhanced& cross) {
    const VL_LineSegmentEnhanced& S = firstEdge.GetLength() < lastEdge.GetLength() ? firstEdge : lastEdge;
    VLPoint_<int> pivot1 = axis.start, pivot2 = axis.end;
    // The cross lines have to pass through the shorter edge's ends once the axis is over 5 %
    // longer: an axis of 100 against an edge of 90 qualifies, since 10 > 4.5.
    if (axis.GetLength() - S.GetLength() > 0.05f * std::fabs(S.GetLength())) {
        const int d = std::abs(S.GetDirectionAngle() - axis.GetDirectionAngle());
        // An edge running against the axis has its ends swapped, so that line1 stays on the axis
        // start side and line2 on its end side.
        const bool opposite = d >= 91 && d <= 270;
        pivot1 = opposite ? S.end : S.start;
        pivot2 = opposite ? S.start : S.end;
        line1.MoveTo(pivot1, 2);
        line2.MoveTo(pivot2, 2);
    }
    const int crossAngle = cross.GetDirectionAngle();
    // Taking the angles modulo 180 ignores which way either segment points: 350 and 80 are
    // perpendicular, as 170 - 80 = 90. This exit also skips the reversal at the end.
    if (std::abs(crossAngle % 180 - axis.GetDirectionAngle() % 180) == 90) return;
    line1.RotateAroundPoint(pivot1, (crossAngle - line1.GetDirectionAngle()) % 360);
    line2.RotateAroundPoint(pivot2, (crossAngle - line2.GetDirectionAngle()) % 360);
    // Turning both lines to the angle of cross can leave them pointing the same way; reversing
    // line1 makes them run opposite ways again.
    if (IsSameWay(line1.GetDirectionAngle(), line2.GetDirectionAngle())) line1.Reverse();
}

bool IntersectRunCorners(const VL_LineSegmentEnhanced& line1, const VL_LineSegmentEnhanced& line2,
                         const VL_LineSegmentEnhanced& firstEdge, const VL_LineSegmentEnhanced& lastEdge,
                         VLPoint_<int> c[4], int w, int h) {
    // The corners go round the run: c[0] and c[3] lie on the first edge, c[1] and c[2] on the
    // last. The first failure ends the chain, so c is complete only on true.
    return CalcLineIntersection(line1, firstEdge, c[0], w, h, 0.1f) &&
           CalcLineIntersection(line1, lastEdge, c[1], w, h, 0.1f) &&
           CalcLineIntersection(line2, lastEdge, c[2], w, h, 0.1f) &&
           CalcLineIntersection(line2, firstEdge, c[3], w, h, 0.1f);
}

void JudgePDF417StartStop(QTX_CodeArea& area, int a, int b, int c, int d, const CodeConnBlock* startBar,
                          const CodeConnBlock* stopBar, const VL_LineSegmentEnhanced& firstEdge,
                          const VL_LineSegmentEnhanced& lastEdge) {
    BarcodeFormatContainer& f = area.formatContainer;
    const float ws = BarWidthFromEdge(startBar, firstEdge), we = BarWidthFromEdge(stopBar, lastEdge);
    const bool micro = (a <= 3 && b <= 4) || c + d > 1;
    // With a = 3, b = 4, c = d = 1 the ragged bars are too few to decide: both format bits are
    // set, and the pattern flags and widths stay untouched. With c = 2 the code goes on to a full
    // Micro PDF417 match at 100.
    if (micro && (b - d > 3 || a - c > 2 || c + d < 3)) {
        f.locatedFormatGroup |= 0x82;
        f.formatConfidence[7] = 65;
        return;
    }
    // Bars of the start and stop patterns and their widths in modules: 3 / 4
    // and 9 / 11 for Micro PDF417, 4 / 5 and 14 / 18 for PDF417.
    f.locatedFormatGroup |= micro ? 0x80 : 2;
    uint8_t& confidence = f.formatConfidence[micro ? 7 : 1];
    const int A = micro ? 3 : 4, B = micro ? 4 : 5;
    const float startModules = micro ? 9.0f : 14.0f, stopModules = micro ? 11.0f : 18.0f;
    float lower = -1.0f, upper = -1.0f;
    bool twoSided = false;
    // One side must have its exact count and the total must be reached. For PDF417, 4 and 5 bars
    // give 100, 5 and 5 give 90, while 6 and 6 fall through to the start pattern alone with 70.
    if (a + b >= A + B && (a == A || b == B)) {
        confidence = a + b == A + B ? 100 : 90;
        area.startPatternFound = area.stopPatternFound = true;
        if (startBar) {
            lower = ws / startModules;
            upper = stopBar ? we / stopModules : -1.0f;
            twoSided = true;
        }
    } else if (a >= A) {
        confidence = a == A ? 80 : 70;
        area.startPatternFound = true;
        if (startBar) lower = upper = ws / startModules;
    } else if (b >= B) {
        confidence = b == B ? 80 : 70;
        area.stopPatternFound = true;
        if (stopBar) lower = upper = we / stopModules;
    }
    // The fields receive the smaller and the larger module estimate, not strictly start and stop:
    // 42 / 14 = 3 and 45 / 18 = 2.5 are stored as 2.5 and 3. An upper value of -1, for a lacking
    // stop bar, is not swapped.
    if (twoSided && upper >= 0.0f && upper < lower) std::swap(lower, upper);
    area.startCodewordWidth = lower;
    area.stopCodewordWidth = upper;
}

int GetBlackRatioOnSegment(const VLMatrix& image, const VL_LineSegmentEnhanced& segment, float& ratio, int endMode) {
    ratio = 0.0f;
    if (!image.IsPointInside(segment.start) || !image.IsPointInside(segment.end)) return -1;
    std::vector<VLPoint_<int>> points;
    segment.GetPixelPoints(points, 0, 1, -1);
    const int n = static_cast<int>(points.size());
    if (n == 0) return 0;
    auto light = [&](int i) { return image.Ptr<uint8_t>(points[i].y)[points[i].x] >= 128; };
    int s = 0;
    if (endMode & 1) {
        while (s < n && !light(s)) ++s;
        // A segment that is dark throughout is sampled from its first point, as skipping would
        // leave nothing to count.
        if (s == n) s = 0;
    }
    int t = n - 1;
    // Drops a single dark pixel at the end when the one before it is light.
    if ((endMode & 2) && !light(n - 1) && n >= 2 && light(n - 2)) t = n - 2;
    const int q = n / 256 + 1;
    int count = 0;
    for (int i = s; i <= t; i += q)
        if (!light(i)) ++count;
    // Each sample stands for q points, and the divisor is all n points, skipped ones included. The
    // cap is needed because 257 dark points with q = 2 give 129 samples, hence 258 / 257.
    ratio = std::min(1.0f, static_cast<float>(count) * q / n);
    return s;
}

}  // namespace onedruns
}  // namespace qtx
}  // namespace velorin
