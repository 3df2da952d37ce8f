/*
 * Breaks closed contours into straight lines and appends them to the image's line list. For each
 * contour, FindAllContourLines makes sure that corners and depth are known, and
 * SplitContourIntoLines then halves the four sides between the corners until the pieces pass the
 * straightness test. The accepted lines are trimmed against each other, lengthened at free ends,
 * given a direction code and moved to the output. Lines are ranges of point indexes on a ring, so
 * a lastIndex below firstIndex means that the line runs past the contour's last point. m_accepted
 * and m_endCounts are scratch lists refilled for each contour.
 */
#include "contour/ContourLineExtraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/VLLogger.h"

namespace velorin {

namespace {

// Lines produced between two stop tests.
constexpr size_t kStopTestLines = 1024;

// The remainder keeps the sign of index, hence the correction: -1 with n = 10 gives 9. n must not
// be zero.
inline int Wrap(int index, int n) {
    index %= n;
    return index < 0 ? index + n : index;
}

// Both indexes must already lie in 0..n-1, since they are used on q directly.
void SetRange(VL_ContourLine& line, const ContourPoints& q, int first, int last) {
    const int n = static_cast<int>(q.size());
    line.Set(q[static_cast<size_t>(first)], q[static_cast<size_t>(last)], first, last, n);
}

bool IsStraight(VL_ContourLine& line, const ContourPoints& q, bool exactCount) {
    return line.ValidateStraightness(q, -1, -1, true, exactCount, true);
}

}  // namespace

VLContourLineFinder::VLContourLineFinder(VLContourImg* image) : m_image(image), m_minContourPoints(10) {}

// Zero and negative values leave the earlier limit in force.
void VLContourLineFinder::SetMinContourPoints(int n) {
    if (n > 0) m_minContourPoints = n;
}

// The list is created on first use and kept in the image, so a second run of FindAllContourLines
// appends to the lines of the first.
std::vector<VL_ContourLine>& VLContourLineFinder::GetContourLines() {
    if (!m_image->m_contourLines) m_image->m_contourLines = new VLVector<VL_ContourLine>();
    return m_image->m_contourLines->Values();
}

void VLContourLineFinder::FindAllContourLines(bool exactCount) {
    if (!m_image) return;
    VLLogScope scope("FindAllContourLines");
    const std::vector<ContourPoints>& points = m_image->GetContourSet(true);
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    const int workers = std::max(1, static_cast<int>(m_image->m_threadCount));

    m_image->m_pointLineLinks.resize(points.size());

    typedef std::vector<VL_ContourLine> LineList;
    VLRef<VLArray<LineList>> work(new VLArray<LineList>(workers));
    VLRef<VLArray<LineList>> output(new VLArray<LineList>(workers));
    VLRef<VLArray<bool>> stop(new VLArray<bool>(workers));
    VLRef<VLArray<int32_t>> checks(new VLArray<int32_t>(1, static_cast<size_t>(workers)));
    for (int w = 0; w < workers; ++w) {
        (*work)[w].reserve(16);
        (*output)[w].reserve(points.size());
    }

    LineList& work0 = (*work)[0];
    LineList& out0 = (*output)[0];
    // Points and records are read by the same index, so the shorter list sets the limit.
    const size_t count = std::min(points.size(), records.size());
    for (size_t i = 0; i < count; ++i) {
        // Once a stop is set the remaining contours are passed over, but the lines found so far
        // are still delivered.
        if (records[i].excluded || (*stop)[0]) continue;
        const int n = static_cast<int>(points[i].size());
        if (n < m_minContourPoints) continue;
        work0.clear();
        m_image->m_pointLineLinks[i].assign(static_cast<size_t>(n), PointLineLink{-1, -1});
        // SplitContourIntoLines needs both results: it returns without lines unless infoComputed
        // is set, and the parity of depth decides which way the sides run.
        if (!records[i].infoComputed) m_image->ComputeContourInfo(static_cast<int>(i));
        if (records[i].depth == -1) m_image->ComputeContourDepth(static_cast<int>(i));
        SplitContourIntoLines(static_cast<int>(i), work0, out0, points, records, exactCount);
        // Keeps the exit test rare: with the counter at 2 it waits until 2048 lines are out. The
        // counter rises by one per test, so after a contour that yields many lines the next
        // contours test again until it has caught up.
        if (out0.size() / kStopTestLines >= static_cast<size_t>((*checks)[0])) {
            if (!VLContourImgBase::IsNeedExiting(m_image))
                ++(*checks)[0];
            else
                for (int w = 0; w < workers; ++w) (*stop)[w] = true;
        }
    }

    size_t total = 0;
    for (int w = 0; w < workers; ++w) {
        (*work)[w].clear();
        total += (*output)[w].size();
    }
    // The total is known before anything moves, so the list grows at most once.
    std::vector<VL_ContourLine>& lines = GetContourLines();
    lines.reserve(lines.size() + total);
    for (int w = 0; w < workers; ++w) {
        LineList& out = (*output)[w];
        std::move(out.begin(), out.end(), std::back_inserter(lines));
        out.clear();
    }
}

// W is a queue of ranges still to be judged, and O receives the finished lines. The contour yields
// no lines if its information is not computed or if one of its four corners has no valid point
// index.
void VLContourLineFinder::SplitContourIntoLines(int i, std::vector<VL_ContourLine>& W,
                                                std::vector<VL_ContourLine>& O,
                                                const std::vector<ContourPoints>& P,
                                                std::vector<VLContourInfo>& R, bool exactCount) {
    if (i < 0 || static_cast<size_t>(i) >= P.size() || static_cast<size_t>(i) >= R.size()) return;
    const ContourPoints& Q = P[static_cast<size_t>(i)];
    const int n = static_cast<int>(Q.size());
    const VLContourInfo& record = R[static_cast<size_t>(i)];
    if (n == 0 || !record.infoComputed) return;
    int corner[4];
    for (int k = 0; k < 4; ++k) {
        corner[k] = record.corners[k].pointIndex;
        if (corner[k] < 0 || corner[k] >= n) return;
    }

    // Sides run forward along the contour whatever its orientation.
    const bool even = (record.depth & 1) == 0;
    // Corners at points 40, 30, 20 and 10 with an even depth give 30 to 40 as the first side; with
    // an odd depth the same two corners are joined the other way round.
    for (int k = 0; k < 4; ++k) {
        const int k1 = (k + 1) & 3;
        VL_ContourLine side;
        if (even)
            SetRange(side, Q, corner[k1], corner[k]);
        else
            SetRange(side, Q, corner[k], corner[k1]);
        W.push_back(side);
    }

    std::vector<VL_ContourLine>& A = m_accepted;
    A.clear();
    for (size_t w = 0; w < W.size(); ++w) {
        // A copy, because pushing halves onto W below may move its elements. The loop reads
        // W.size() anew each time and so reaches those halves too.
        VL_ContourLine L = W[w];
        const int c = L.pointCount, f = L.firstIndex, l = L.lastIndex;
        if (c <= 1) continue;
        if (c <= 3) {
            // Too short to judge: retry from four points before its start,
            // skipping past stretches already accepted.
            int s = f - 4;
            if (f < 4) s += n;
            // Example with n = 100 and f = 2: s starts at 98. An accepted line from 95 to 3 counts
            // as 95 to 103, which moves s to 103 and, once wrapped, to 3.
            for (const VL_ContourLine& M : A) {
                const int a = M.firstIndex;
                const int b = M.lastIndex < a ? M.lastIndex + n : M.lastIndex;
                if (a <= s && s < b) s = b;
            }
            if (s >= n) s -= n;
            s = Wrap(s, n);
            SetRange(L, Q, s, l);
            if (IsStraight(L, Q, exactCount)) A.push_back(L);
            continue;
        }
        if (IsStraight(L, Q, exactCount)) {
            A.push_back(L);
            continue;
        }
        // Pieces of four to seven points are not halved. The first four points are tried, then the
        // last four, and the rest of the piece is given up.
        if (c < 8) {
            SetRange(L, Q, f, (f + 3) % n);
            if (IsStraight(L, Q, exactCount)) {
                A.push_back(L);
                continue;
            }
            SetRange(L, Q, Wrap(l - 3, n), l);
            if (IsStraight(L, Q, exactCount)) A.push_back(L);
            continue;
        }
        // On a range that wraps, n is added before halving: f = 90, l = 20 and n = 100 give 105,
        // which becomes 5. Both halves keep point m, so neighbouring lines meet there.
        int m = l >= f ? (f + l) >> 1 : (f + l + n) >> 1;
        if (m >= n) m -= n;
        VL_ContourLine half;
        SetRange(half, Q, f, m);
        W.push_back(half);
        SetRange(half, Q, m, l);
        W.push_back(half);
    }

    // Overlap trimming against earlier accepted lines.
    if (A.size() >= 2) {
        // Going backwards, an erase shifts no line that is still to be visited, and each line is
        // compared with earlier ones that are not trimmed yet.
        for (int j = static_cast<int>(A.size()) - 1; j >= 0; --j) {
            VL_ContourLine& L = A[static_cast<size_t>(j)];
            int a = L.firstIndex;
            int b = L.lastIndex < a ? L.lastIndex + n : L.lastIndex;
            bool removed = false;
            for (int k = j - 1; k >= 0; --k) {
                const int a2 = A[static_cast<size_t>(k)].firstIndex, b2 = A[static_cast<size_t>(k)].lastIndex;
                if (a2 <= a && a < b2) {
                    if (b2 < b)
                        a = b2;
                    else
                        removed = true;
                    break;
                }
                if (a2 < b && b <= b2) {
                    if (a2 <= a)
                        removed = true;
                    else
                        b = a2;
                    break;
                }
            }
            if (removed) {
                A.erase(A.begin() + j);
                continue;
            }
            // Back from unrolled to ring indexes. The deviations belong to the old range and have
            // to follow the new one.
            SetRange(L, Q, a >= n ? a - n : a, b >= n ? b - n : b);
            ComputeLineDeviations(L, Q);
        }
    }

    // Ends per contour point: an end's test for a neighbouring end then looks at three points
    // instead of every accepted line.
    std::vector<int32_t>& ends = m_endCounts;
    ends.assign(static_cast<size_t>(n), 0);
    for (const VL_ContourLine& L : A)
        for (const int x : {L.firstIndex, L.lastIndex}) {
            if (x < 0 || x >= n) {
                ends.clear();
                break;
            }
            ++ends[static_cast<size_t>(x)];
        }
    // j advances only when the line stays, since an erase puts the next line at the same position.
    for (size_t j = 0; j < A.size();) {
        ExtendLineEnds(A[j], static_cast<int>(j), A, P, i, ends.empty() ? nullptr : &ends);
        if (A[j].start == A[j].end) {
            // The ends of a removed line leave the table as well, or they would go on blocking the
            // extension of lines after it.
            if (!ends.empty())
                for (const int x : {A[j].firstIndex, A[j].lastIndex}) --ends[static_cast<size_t>(x)];
            A.erase(A.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
            ++j;
        }
    }

    for (VL_ContourLine& L : A) {
        // Runs after trimming and extension, because the code depends on the final ends.
        SetLineDirectionCode(L);
        L.pieces.assign(1, std::vector<int>{L.firstIndex, L.lastIndex, L.pointCount, i});
        // Has to come before the two copies below, which read endLinks.
        L.SetEndLinks(i, i);
        L.farthestPositivePoint[1] = L.endLinks[0];
        L.farthestNegativePoint[1] = L.endLinks[1];
        O.push_back(std::move(L));
    }
}

// Measures how far the contour strays from the line on either side, using a sample of the inner
// points. A maximum is therefore the largest sampled distance, not necessarily the largest of all.
void VLContourLineFinder::ComputeLineDeviations(VL_ContourLine& L, const ContourPoints& Q) {
    const int n = static_cast<int>(Q.size());
    const int c = L.pointCount, f = L.firstIndex;
    const int lp = L.lastIndex < f ? L.lastIndex + n : L.lastIndex;
    L.farthestPositivePoint[1] = L.endLinks[0];
    L.farthestNegativePoint[1] = L.endLinks[1];
    if (n == 0 || lp < f) {
        L.meanPositiveDeviation = L.maxPositiveDeviation = L.meanNegativeDeviation = L.maxNegativeDeviation = 0;
        L.farthestPositivePoint[0] = L.farthestNegativePoint[0] = 0;
        return;
    }
    // Long lines are sampled more thinly: 7 points give a step of 1, 80 give 10, and from 160 on
    // it stays at 20.
    const int s = c <= 7 ? 1 : (c <= 160 ? c >> 3 : 20);
    double posSum = 0, negSum = 0, largest = 0, smallest = 0;
    int posCount = 0, negCount = 0, largestIndex = 0, smallestIndex = 0;
    for (int h = f; h <= lp; h += s) {
        if (h == f || h == lp) continue;
        const int idx = h >= n ? h - n : h;
        if (idx < 0 || idx >= n) continue;
        const double g = L.GetSignedDistance(Q[static_cast<size_t>(idx)]);
        // A point exactly on the line counts on the positive side and lowers its mean: distances
        // 0, 1 and 2 give a mean of 1 and a maximum of 2.
        if (g >= 0) {
            posSum += g;
            ++posCount;
            if (g > largest) {
                largest = g;
                largestIndex = idx;
            }
        } else {
            negSum += g;
            ++negCount;
            if (g < smallest) {
                smallest = g;
                smallestIndex = idx;
            }
        }
    }
    L.meanPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(posSum / posCount) : 0);
    L.maxPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(largest) : 0);
    L.meanNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(negSum) / negCount) : 0);
    L.maxNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(smallest)) : 0);
    // An index of 0 also stands for no sampled point off the line on that side, so read it
    // together with the maximum.
    L.farthestPositivePoint[0] = largestIndex;
    L.farthestNegativePoint[0] = smallestIndex;
}

// Lengthens each end by up to three contour points, provided that no other line ends within one
// point of it. With endCounts the neighbours are looked up and the table is kept current; without
// it, A is scanned and j tells which entry is the line itself.
bool VLContourLineFinder::ExtendLineEnds(VL_ContourLine& L, int j, const std::vector<VL_ContourLine>& A,
                                         const std::vector<ContourPoints>& P, int i, std::vector<int32_t>* endCounts) {
    if (i < 0 || static_cast<size_t>(i) >= P.size()) return false;
    const ContourPoints& Q = P[static_cast<size_t>(i)];
    const int n = static_cast<int>(Q.size());
    if (n == 0) return false;
    if (endCounts && endCounts->size() != static_cast<size_t>(n)) endCounts = nullptr;
    bool extended = false;
    for (int e = 0; e < 2; ++e) {
        const int x = e == 0 ? L.firstIndex : L.lastIndex;
        bool blocked = false;
        if (endCounts && x >= 0 && x < n) {
            // The ends on the points beside x, less the line's own.
            int others = 0;
            for (int v = std::max(x - 1, 0); v <= std::min(x + 1, n - 1); ++v) others += (*endCounts)[static_cast<size_t>(v)];
            // On a line from 10 to 11 both ends lie within one point of x, so both are taken off.
            for (const int own : {L.firstIndex, L.lastIndex})
                if (std::abs(own - x) < 2) --others;
            blocked = others > 0;
        } else {
            for (size_t k = 0; k < A.size() && !blocked; ++k) {
                if (static_cast<int>(k) == j) continue;
                blocked = std::abs(A[k].firstIndex - x) < 2 || std::abs(A[k].lastIndex - x) < 2;
            }
        }
        if (blocked) continue;

        const int t = e == 0 ? -1 : 1;
        VLPoint_<int> walk[4];
        walk[0] = Q[static_cast<size_t>(Wrap(x, n))];
        int k = 0;
        for (int m = 1; m <= 3; ++m) {
            const VLPoint_<int>& p = Q[static_cast<size_t>(Wrap(x + m * t, n))];
            // The contour turning back on itself ends the walk.
            if (p == Q[static_cast<size_t>(Wrap(x + (m - 2) * t, n))]) break;
            walk[m] = p;
            k = m;
        }

        // Taken anew for each end, because extending the start has already changed the line when
        // the second end is tried.
        const int ax = std::abs(L.start.x - L.end.x), ay = std::abs(L.start.y - L.end.y);
        int k1 = 0;
        for (int s = 0; s < k; ++s) {
            const int dx = std::abs(walk[s + 1].x - walk[s].x), dy = std::abs(walk[s + 1].y - walk[s].y);
            const bool inLine = ax == ay || dx == dy || (ax >= ay && dx >= dy) || (ax < ay && dx < dy);
            if (!inLine) break;
            ++k1;
        }

        // The allowed offset starts at 0 and can grow by one per point: offsets 0, 1, 2 all pass,
        // 0, 2 stops after the first point, and 1 at once fails. Offsets are cut to whole pixels,
        // so 0.9 counts as 0. After the first rejection no later point counts.
        int tol = -1, k2 = 0;
        bool rejectedSeen = false;
        for (int s = 0; s < k1; ++s) {
            const VLPoint_<int>& p = walk[s + 1];
            bool ok = false;
            const float on = ax < ay ? L.GetXAtY(p.y, ok) : L.GetYAtX(p.x, ok);
            bool rejected = !ok;
            if (ok) {
                const int d = static_cast<int>(std::fabs(static_cast<float>(ax < ay ? p.x : p.y) - on));
                if (d > tol) {
                    ++tol;
                    if (d > tol) rejected = true;
                }
            }
            if (rejected) rejectedSeen = true;
            if (!rejectedSeen) ++k2;
        }

        if (k2 > 0) {
            int first = L.firstIndex, last = L.lastIndex;
            if (e == 0) {
                first -= k2;
                if (first < 0) first += n;
            } else {
                last += k2;
                if (last >= n) last -= n;
            }
            // The old ends leave the table before SetRange overwrites them and the new ones enter
            // after it, so lines tested later see the current ends.
            if (endCounts)
                for (const int v : {L.firstIndex, L.lastIndex}) --(*endCounts)[static_cast<size_t>(v)];
            SetRange(L, Q, first, last);
            if (endCounts)
                for (const int v : {L.firstIndex, L.lastIndex}) ++(*endCounts)[static_cast<size_t>(v)];
            ComputeLineDeviations(L, Q);
            extended = true;
        }
    }
    return extended;
}

// The longer axis gives the main direction, and the other axis is added when the line is close
// enough to a diagonal. Equal lengths take the y branch.
void VLContourLineFinder::SetLineDirectionCode(VL_ContourLine& L) {
    const int dx = L.end.x - L.start.x, dy = L.end.y - L.start.y;
    const int ax = std::abs(dx), ay = std::abs(dy);
    uint8_t code;
    if (ay < ax) {
        code = dx >= 1 ? kLineXGrows : kLineXShrinks;
        // With ax = 10, a height of 5 adds the y flag (11 < 12) and a height of 4 does not (11 <
        // 10 fails). A level line gets no y flag, as ax is at least 1 here.
        if (ax + 1 < 2 * (ay + 1)) code |= dy < 0 ? kLineYShrinks : kLineYGrows;
    } else {
        code = dy >= 1 ? kLineYGrows : kLineYShrinks;
        if (ay + 1 < 2 * (ax + 1)) code |= dx < 0 ? kLineXShrinks : kLineXGrows;
    }
    L.SetFlag(code);
}

}  // namespace velorin
