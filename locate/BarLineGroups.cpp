/*
 * Grows a group of parallel bar edges outward from one seed line, and pairs neighbouring edges of
 * such a group. CollectParallelBarLines steps to both sides in turn through index cells that
 * ListCellsByDistanceToLine sorts by distance; once the group is large enough, it steers by a line
 * fitted through the midpoints if ScoreLineFit rates that line well. MarkSeparatedLinePairs sorts
 * the records by position and marks pairs whose gap holds few white pixels. Records name lines by
 * their index in the region's line list, so that list must not change in between.
 */
#include "locate/BarLineGroups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "geometry/LineIntersection.h"
#include "geometry/Quad.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kStopEvery = 500;

// Signed distance of p from the seed line s0 -> s0 + (dx, dy): negative on the side where
// (p.y - s0.y) dx - (p.x - s0.x) dy < 0.
float SignedPosition(const VLPoint_<int>& s0, float dx, float dy, float len, const VLPoint_<int>& p) {
    // Dividing the cross product by the length gives pixels. For a seed from (0, 0) to (0, 10),
    // the point (5, 3) yields -50 / 10 = -5.
    const float cross = static_cast<float>(p.y - s0.y) * dx - static_cast<float>(p.x - s0.x) * dy;
    return len > 0.0f ? cross / len : 0.0f;
}

}  // namespace

// Averages a weight per point that falls from 100 on the line to 0 at distance d. With d = 10,
// distances 0, 5, 10 and 20 give 25 + 12.5 + 0 + 0 = 37.5.
float ScoreLineFit(const VL_LineSegmentEnhanced& line, const std::vector<VLPoint_<int>>& points, float d) {
    if (points.empty() || !(d > 0.0f)) return 0.0f;
    const float n = static_cast<float>(points.size());
    float score = 0.0f;
    for (const VLPoint_<int>& p : points) {
        const float e = std::fabs(line.GetSignedDistance(p));
        if (e < d) score += (d - e) / d * 100.0f / n;
    }
    return score;
}

int ListCellsByDistanceToLine(const VLContourImg* region, const VL_LineSegmentEnhanced& line,
                              const VLPoint_<int> corners[4], std::vector<CellDistanceEntry>& out, int shift,
                              bool* degenerate, bool signedDistance) {
    out.clear();
    std::vector<VLPoint_<int>> cells;
    const int result = VL_Quad(corners).GetInnerPixels(cells, 1, shift, region->m_width, region->m_height);
    // The line is moved into cell coordinates, so distances are in cells rather than pixels. A
    // short line can collapse into one cell; it then has no direction, and distance is taken to
    // that cell.
    const VLPoint_<int> a(line.start.x >> shift, line.start.y >> shift), b(line.end.x >> shift, line.end.y >> shift);
    const bool same = a == b;
    const VL_LineSegmentEnhanced shifted(a, b);
    out.reserve(cells.size());
    for (const VLPoint_<int>& c : cells) {
        float d;
        if (same) {
            d = std::hypot(static_cast<float>(c.x - a.x), static_cast<float>(c.y - a.y));
        } else {
            d = std::fabs(shifted.GetSignedDistance(c));
            if (signedDistance && shifted.GetPointSide(c, 0) == 3) d = -d;
        }
        out.push_back({c.x, c.y, d});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const CellDistanceEntry& x, const CellDistanceEntry& y) { return x.distance < y.distance; });
    if (degenerate) *degenerate = same;
    return result;
}

// Returns the index of the median-length line, or -1 if the group never reached 10 records. A seed
// shorter than 10 gives 0 and leaves group and corners untouched; a requested stop gives -1 and
// also sets *seedHolder to -1. Records are appended, so entries already in group count towards the
// 10. lineFlags is indexed by line number.
int CollectParallelBarLines(VLContourImg* region, int* seedHolder, int level, std::vector<BarLineRecord>& group,
                            VLPoint_<int> corners[4], bool /*fromPdf*/, uint8_t* lineFlags) {
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    const int s = *seedHolder;
    const VL_ContourLine& seed = lines[static_cast<size_t>(s)];
    const float L = seed.GetLength();
    if (L < 10.0f) return 0;
    VLSpatialIndexOfLines* index = EnsureLineIndex(region);
    const int searchLevel = std::max(0, level - 2);
    const int shift = index->GetBaseLog2() + searchLevel;

    int P = RoundHalfAway(0.6f * L);
    const int H = RoundHalfAway(0.25f * L);
    const float T = L > 60.0f ? 6.0f : L / 10.0f;
    // The slack shrinks for longer seeds: length 40 gives T = 4 and limits 10 and 170, length 60
    // or more gives 8 and 172.
    const int angleLo = 14 - static_cast<int>(T), angleHi = 166 + static_cast<int>(T);
    const int As = seed.GetDirectionAngle();
    const float sdx = static_cast<float>(seed.end.x - seed.start.x), sdy = static_cast<float>(seed.end.y - seed.start.y);

    // Side 0 grows toward negative positions and side 1 toward positive ones. frontier holds the
    // outermost line per side, dirByte whether that line points the same way as the seed.
    int frontier[2] = {s, s};
    uint8_t dirByte[2] = {1, 1};
    bool done[2] = {false, false};
    float smallest = 99999.0f, largest = 0.0f;
    int smallestLine = s, largestLine = s;
    int median = -1;
    bool fitTried = false, fit = false, doubled = false;
    VL_LineSegmentEnhanced reference;
    std::vector<std::pair<int, uint8_t>> saved;
    std::vector<CellDistanceEntry> cells;
    int examined = 0;

    auto lengthOf = [&lines](int n) { return lines[static_cast<size_t>(n)].GetLength(); };

    // One step outward on side k; the number of records added, -1 on a stop.
    auto step = [&](int k, int& addedSeedOnly) -> int {
        const VL_ContourLine& F = lines[static_cast<size_t>(frontier[k])];
        const int AF = F.GetDirectionAngle();
        // A line that points against the seed has its outward side on the other hand, so the 90
        // degree turn flips with dirByte.
        const int D = dirByte[k] == (k == 0 ? 1 : 0) ? AF - 90 : AF + 90;
        VL_LineSegmentEnhanced ray;
        if (!fit) {
            ray = VL_LineSegmentEnhanced(F.GetMidPoint(), ((D % 360) + 360) % 360, P);
        } else {
            VLPoint_<int> X;
            const int r = VL_LineSegmentEnhanced::GetIntersection(reference, F, X);
            const bool far = std::fabs(reference.GetSignedDistance(F.GetMidPoint())) > 0.2f * L;
            // If the frontier line's midpoint lies more than 0.2 L off the fitted line, the ray
            // starts where the two cross, so one offset line does not pull the search sideways.
            const VLPoint_<int> from = (r != 4 && r != 5 && far) ? X : F.GetMidPoint();
            int angle = reference.GetDirectionAngle();
            const int diff = std::abs(angle - (((D % 360) + 360) % 360));
            // The fitted line may point either way along the group, so it is reversed when it
            // faces away from D: angle 180 against D = 10 becomes 0.
            if (diff >= 91 && diff <= 270) angle = (angle + 180) % 360;
            ray = VL_LineSegmentEnhanced(from, angle, P);
        }
        VL_LineSegmentEnhanced c1(ray.start, ray.end), c2(ray.start, ray.end);
        c1.Shift(3, H);
        c2.Shift(1, H);
        const VLPoint_<int> band[4] = {c1.start, c1.end, c2.end, c2.start};
        VLPoint_<int> accept[4];
        // band selects the cells, accept the midpoints. Before the fit, accept spans the full
        // length of the frontier line; afterwards it is the narrower band.
        if (fit) {
            for (int i = 0; i < 4; ++i) accept[i] = band[i];
        } else {
            const int d = ((D % 360) + 360) % 360;
            const VL_LineSegmentEnhanced rs(F.start, d, P), re(F.end, d, P);
            accept[0] = rs.start;
            accept[1] = rs.end;
            accept[2] = re.end;
            accept[3] = re.start;
        }
        ListCellsByDistanceToLine(region, F, band, cells, shift, nullptr, false);
        int added = 0;
        addedSeedOnly = 0;
        for (const CellDistanceEntry& cell : cells) {
            if (!index->IsInside(searchLevel, cell.row, cell.column)) continue;
            const std::vector<LineCellEntry>& entries = index->Cell(searchLevel, cell.row, cell.column).entries;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (++examined % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(region)) return -1;
                const int c = entries[i].lineNumber;
                if (lineFlags[c] == kLineInGroup) continue;
                const VL_ContourLine& cand = lines[static_cast<size_t>(c)];
                const float N = cand.GetLength();
                const int Ac = cand.GetDirectionAngle();
                if (!IsParallel180(Ac, As, 14)) continue;
                if (std::fabs(N - L) > 0.35f * L) continue;
                const VLPoint_<int> mid = cand.GetMidPoint();
                if (!IsInsideLineQuad(accept, mid)) continue;
                const int outer = k == 1 ? largestLine : smallestLine;
                const VL_ContourLine& O = lines[static_cast<size_t>(outer)];
                // Bar lengths may drift along the group: with L = 100 a line of 125 fails against
                // the seed but passes if the outermost line on this side measures 115.
                if (!(std::fabs(N - L) < 0.2f * L || std::fabs(O.GetLength() - N) < 0.12f * L)) continue;
                const int dSeed = AngleDiff180(Ac, As), dOuter = AngleDiff180(Ac, O.GetDirectionAngle());
                if (!(dSeed <= angleLo || dSeed >= angleHi || dOuter <= angleLo || dOuter >= angleHi)) continue;

                BarLineRecord r;
                r.index = c;
                r.position = SignedPosition(seed.start, sdx, sdy, L, mid);
                r.sameDirection = IsSameWay(Ac, As) ? 1 : 0;
                group.push_back(r);
                if (r.position > largest) {
                    largest = r.position;
                    largestLine = c;
                    if (k == 1) dirByte[1] = r.sameDirection;
                }
                if (r.position < smallest) {
                    smallest = r.position;
                    smallestLine = c;
                    if (k == 0) dirByte[0] = r.sameDirection;
                }
                saved.emplace_back(c, lineFlags[c]);
                lineFlags[c] = kLineInGroup;
                ++added;
                // The seed starts without the group flag and is picked up like other lines. A step
                // that finds nothing else has made no progress, and the loop below closes that
                // side.
                addedSeedOnly = added == 1 && c == s ? 1 : 0;
            }
        }
        return added;
    };

    // Each pass adds new lines or closes a side, and the fit reopens both sides at most once, so
    // the loop ends.
    while (!done[0] || !done[1]) {
        if (group.size() >= 10 && !fitTried) {
            if (median < 0) {
                std::vector<int> order;
                for (const BarLineRecord& r : group) order.push_back(r.index);
                std::stable_sort(order.begin(), order.end(),
                                 [&](int a, int b) { return lengthOf(a) > lengthOf(b); });
                median = order[order.size() / 2];
            }
            const float Lm = lengthOf(median);
            std::vector<VLPoint_<int>> mids;
            for (const BarLineRecord& r : group) {
                const float n = lengthOf(r.index);
                if (n > 0.9f * Lm && n < 1.1f * Lm) mids.push_back(lines[static_cast<size_t>(r.index)].GetMidPoint());
            }
            if (mids.size() >= 10) {
                fitTried = true;
                const VL_LineSegmentEnhanced fitted(mids, region->m_width, region->m_height);
                // With L = 100 the tolerance is 10; if every midpoint lies within it, a score
                // above 70 means a mean deviation below 3.
                if (ScoreLineFit(fitted, mids, 0.1f * L) > 70.0f) {
                    reference = fitted;
                    fit = true;
                    // Sides that ran dry in the unguided search get another try along the fitted
                    // line, with one more doubling of P allowed.
                    done[0] = done[1] = false;
                    doubled = false;
                }
            }
        }
        for (int k = 0; k < 2; ++k) {
            if (done[k]) continue;
            int seedOnly = 0;
            int added = step(k, seedOnly);
            // The doubling is shared: whichever side runs dry first uses it up, and P stays larger
            // for both.
            if (added == 0 && !doubled) {
                P *= 2;
                doubled = true;
                added = step(k, seedOnly);
            }
            if (added < 0) {
                *seedHolder = -1;
                return -1;
            }
            if (added == 0 || seedOnly) {
                done[k] = true;
            } else {
                frontier[k] = k == 0 ? smallestLine : largestLine;
            }
        }
    }
    // The group marks serve this search alone, so the flags the caller passed in are put back.
    for (const auto& f : saved) lineFlags[f.first] = f.second;

    const int e = median >= 0 ? median : s;
    const VL_ContourLine& E = lines[static_cast<size_t>(e)];
    const int crossAngle = fit ? reference.GetDirectionAngle() : (((As - 90) % 360) + 360) % 360;
    VL_LineSegmentEnhanced cross(E.GetMidPoint(), crossAngle, 100);
    const VLPoint_<int> half((cross.end.x - cross.start.x) / 2, (cross.end.y - cross.start.y) / 2);
    // The ends are ordered by the seed's direction, so a median line that points the other way
    // does not swap the corners.
    const bool sameWay = IsSameWay(E.GetDirectionAngle(), As);
    const VLPoint_<int>& first = sameWay ? E.start : E.end;
    const VLPoint_<int>& second = sameWay ? E.end : E.start;
    const VL_ContourLine& big = lines[static_cast<size_t>(largestLine)];
    const VL_ContourLine& small = lines[static_cast<size_t>(smallestLine)];
    VL_LineSegment at1(VLPoint_<int>(first.x - half.x, first.y - half.y), VLPoint_<int>(first.x + half.x, first.y + half.y));
    VL_LineSegment at2(VLPoint_<int>(second.x - half.x, second.y - half.y),
                       VLPoint_<int>(second.x + half.x, second.y + half.y));
    // Corners run round the area: 0 and 1 at the first end, 2 and 3 at the second, with 0 and 3 on
    // the line of largest position and 1 and 2 on that of the smallest.
    CalcLineIntersection(at1, big, corners[0]);
    CalcLineIntersection(at1, small, corners[1]);
    CalcLineIntersection(at2, small, corners[2]);
    CalcLineIntersection(at2, big, corners[3]);
    return median;
}

void MarkSeparatedLinePairs(const VLContourImg* region, std::vector<BarLineRecord>& group) {
    if (group.size() <= 5 || !region->m_contourLines) return;
    const std::vector<VL_ContourLine>& lines = region->m_contourLines->Values();
    const VLMatrix* image = region->m_binaryImage.Get();
    // Sorting puts neighbouring lines next to each other, so comparing a record with its successor
    // is enough. The caller's group keeps this new order.
    std::stable_sort(group.begin(), group.end(),
                     [](const BarLineRecord& a, const BarLineRecord& b) { return a.position < b.position; });
    std::vector<VLPoint_<int>> pixels;
    for (size_t i = 0; i + 1 < group.size(); ++i) {
        BarLineRecord& r = group[i];
        BarLineRecord& q = group[i + 1];
        if (r.paired || r.sameDirection == q.sameDirection) continue;
        const VL_ContourLine& li = lines[static_cast<size_t>(r.index)];
        const VL_ContourLine& lj = lines[static_cast<size_t>(q.index)];
        const float a = li.GetLength(), b = lj.GetLength();
        if (!(0.8f * b <= a && a <= 1.2f * b)) continue;
        // The two lines point opposite ways, so the start of one faces the end of the other.
        VL_LineSegmentEnhanced joins[3] = {VL_LineSegmentEnhanced(li.GetMidPoint(), lj.GetMidPoint()),
                                           VL_LineSegmentEnhanced(li.start, lj.end),
                                           VL_LineSegmentEnhanced(li.end, lj.start)};
        std::stable_sort(std::begin(joins), std::end(joins), [](const VL_LineSegmentEnhanced& x,
                                                               const VL_LineSegmentEnhanced& y) {
            return x.GetLength() > y.GetLength();
        });
        for (const VL_LineSegmentEnhanced& j : joins) {
            pixels.clear();
            j.GetPixelPoints(pixels, 0, 1, -1);
            // 12 pixels allow 2 white ones and the third fails the join; below 6 pixels a single
            // white one does. Pixels outside the image still count towards the limit.
            const int limit = static_cast<int>(0.167f * static_cast<float>(pixels.size()));
            int white = 0;
            bool fails = false;
            for (const VLPoint_<int>& p : pixels) {
                if (!image || p.x < 0 || p.y < 0 || p.x >= image->Cols() || p.y >= image->Rows()) continue;
                if (image->Ptr<uint8_t>(p.y)[p.x] == 255 && ++white > limit) {
                    fails = true;
                    break;
                }
            }
            if (fails) continue;
            r.paired = q.paired = 1;
            // The join ends on lj, so this is the distance of that point from li. One passing join
            // is enough, and the longest is tried first.
            r.pairDistance = q.pairDistance = std::fabs(li.GetSignedDistance(j.end));
            ++i;  // the partner cannot start the next pair
            break;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
