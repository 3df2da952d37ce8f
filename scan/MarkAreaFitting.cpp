// Rectangles fitted along the lattice directions around the marks of one dense block.
#include <algorithm>
#include <climits>
#include <cmath>

#include "geometry/LineSegment.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct BlockRect {
    int x0, x1, y0, y1;
};

// A cell is 32 pixels wide at level 0 and doubles per level: columns 2 to 3 span x 64 to 128 at
// level 0 and 128 to 256 at level 1. x1 and y1 lie one past the last pixel.
BlockRect RectOfBlock(const MarkBlock& b) {
    const int s = 32 << b.level;
    return {s * std::min(b.firstColumn, b.lastColumn), s * std::max(b.firstColumn, b.lastColumn) + s,
            s * std::min(b.firstRow, b.lastRow), s * std::max(b.firstRow, b.lastRow) + s};
}

// A side line across direction t at projection u: vertical (x = c) or y = m x + k.
struct SideLine {
    bool vertical;
    double c, m, k;
};

// Inverse of Projection: the line along t on which that function returns u, with the intercept cut
// to a whole pixel. Both must keep the same origin and sign, or rectangles shift against the bands
// they come from.
SideLine LineAt(int t, double u, const BlockRect& r) {
    if (t == 90) return {true, r.x0 + u, 0, 0};
    if (t == 0) return {false, 0, 0, r.y1 - u};
    const double rad = t * kPi / 180.0;
    const double tn = static_cast<float>(std::tan(rad));
    const double k = t < 90 ? static_cast<int>(r.y1 - u / std::cos(rad) - r.x0 * tn)
                            : static_cast<int>(u / std::fabs(std::cos(rad)) - r.x0 * tn + r.y0);
    return {false, 0, tn, k};
}

// Parallel sides yield (0, 0), which a caller cannot tell from a real crossing at the origin.
VLPoint_<int> Intersect(const SideLine& a, const SideLine& b) {
    double x, y;
    if (a.vertical && b.vertical) return VLPoint_<int>(0, 0);
    if (a.vertical) {
        x = a.c;
        y = b.m * x + b.k;
    } else if (b.vertical) {
        x = b.c;
        y = a.m * x + a.k;
    } else {
        if (a.m == b.m) return VLPoint_<int>(0, 0);
        x = (b.k - a.k) / (a.m - b.m);
        y = a.m * x + a.k;
    }
    // Far outside any image: keep the value representable.
    x = std::max(-1e9, std::min(1e9, x));
    y = std::max(-1e9, std::min(1e9, y));
    return VLPoint_<int>(static_cast<int>(x), static_cast<int>(y));
}

// Distance across direction t, from the block's lower left corner up to 90 degrees and from its
// upper left beyond. That choice keeps both terms non-negative inside the block, so bands count
// from 0.
float Projection(const VLPoint_<int>& p, int t, const BlockRect& r) {
    const double rad = t * kPi / 180.0;
    const float s = static_cast<float>(std::sin(rad)), c = static_cast<float>(std::cos(rad));
    if (t <= 90) return static_cast<float>(p.x - r.x0) * s + static_cast<float>(r.y1 - p.y) * c;
    return static_cast<float>(p.x - r.x0) * s + static_cast<float>(p.y - r.y0) * std::fabs(c);
}

bool ProfileIsClean(const std::vector<int>& profile, const BandRange& range) {
    for (int i = 0; i < static_cast<int>(profile.size()); ++i) {
        const bool inside = i >= range.first && i < range.end;
        if (inside ? profile[static_cast<size_t>(i)] < 4 : profile[static_cast<size_t>(i)] != 0) return false;
    }
    return true;
}

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Edge-relative tests of the engine's quadrilateral assume the clockwise (on screen) order.
VL_Quad ClockwiseQuad(const VLPoint_<int> c[4]) {
    if (VL_Quad::IsClockwise(c)) return VL_Quad(c);
    // Swapping corners 1 and 3 reverses the turn. The caller's array keeps its order, so
    // SplitMarksByArea has to accept either turn.
    const VLPoint_<int> r[4] = {c[0], c[3], c[2], c[1]};
    return VL_Quad(r);
}

// Grows a range outward from the fullest band, end exclusive. A range under 3 bands is rejected:
// its peak is zeroed in the caller's profile and the next fullest is tried, until no band holds 3
// marks. Callers read first >= end as nothing found. With extents the walk goes by pixel gaps
// alone, and dotCode and strict have no effect.
BandRange FindProfileExtent(std::vector<int>& profile, bool dotCode, bool strict, int gap,
                            const std::vector<BandExtent>* extents) {
    BandRange range;
    const int n = static_cast<int>(profile.size());
    if (extents && static_cast<int>(extents->size()) != n) extents = nullptr;
    const int minHit = dotCode ? 1 : 2;
    for (;;) {
        int peak = -1;
        for (int i = 0; i < n; ++i)
            if (peak < 0 || profile[static_cast<size_t>(i)] > profile[static_cast<size_t>(peak)]) peak = i;
        if (peak < 0 || profile[static_cast<size_t>(peak)] < 3) return range;
        int ends[2] = {peak, peak};
        for (int side = 0; side < 2; ++side) {
            const int step = side == 0 ? -1 : 1;
            if (extents) {
                BandExtent cur = (*extents)[static_cast<size_t>(peak)];
                int i = peak;
                for (;;) {
                    const int nb = i + step;
                    int j = nb;
                    while (j >= 0 && j < n && (*extents)[static_cast<size_t>(j)].empty) j += step;
                    if (j < 0 || j >= n) break;
                    ends[side] = nb;
                    const BandExtent& next = (*extents)[static_cast<size_t>(j)];
                    // Measured in pixels between the facing marks of two filled bands: marks up to
                    // 57 on one side and from 70 on the other are 13 apart, however many empty
                    // bands lie between.
                    const int distance = side == 0 ? cur.low - next.high : next.low - cur.high;
                    if (distance > gap) break;
                    cur = next;
                    i = j;
                }
            } else {
                bool single = false;
                int empty = 0;
                for (int i = peak + step; i >= 0 && i < n; i += step) {
                    const int c = profile[static_cast<size_t>(i)];
                    if (c == 0) {
                        if (strict) break;
                        if (++empty >= gap) break;
                        continue;
                    }
                    // A band with one mark is held back until the next filled band confirms it
                    // with minHit marks. Counts 6, 5, 1, 1 outward from the peak end at the 5
                    // without dotCode; with it the range reaches the second 1.
                    if (!single) {
                        empty = 0;
                        if (c >= 2) ends[side] = i;
                        else single = true;
                    } else {
                        if (c < minHit) break;
                        ends[side] = i;
                        single = false;
                        empty = 0;
                    }
                }
            }
        }
        range.first = ends[0];
        range.end = ends[1] + 1;
        if (range.end - range.first >= 3) return range;
        range.end = range.first;
        profile[static_cast<size_t>(peak)] = 0;
    }
}

void QTXStatisticMarksLocator::RectangleFromExtents(VLPoint_<int> corners[4], int d1, int d2, int p1, int p2,
                                                    const BandRange& a, const BandRange& b, const MarkBlock& block) {
    const BlockRect r = RectOfBlock(block);
    const SideLine aFirst = LineAt(d1, static_cast<double>(a.first) * p2, r);
    const SideLine aEnd = LineAt(d1, static_cast<double>(a.end) * p2, r);
    const SideLine bFirst = LineAt(d2, static_cast<double>(b.first) * p1, r);
    const SideLine bEnd = LineAt(d2, static_cast<double>(b.end) * p1, r);
    if (d1 == 0 || d1 == 90) {
        corners[0] = Intersect(aFirst, bEnd);
        corners[1] = Intersect(aFirst, bFirst);
        corners[2] = Intersect(aEnd, bFirst);
        corners[3] = Intersect(aEnd, bEnd);
    } else if (d1 < 90 && d2 == 90) {
        corners[0] = Intersect(aFirst, bFirst);
        corners[1] = Intersect(aEnd, bFirst);
        corners[2] = Intersect(aEnd, bEnd);
        corners[3] = Intersect(aFirst, bEnd);
    } else {
        corners[0] = Intersect(aFirst, bFirst);
        corners[1] = Intersect(aFirst, bEnd);
        corners[2] = Intersect(aEnd, bEnd);
        corners[3] = Intersect(aEnd, bFirst);
    }
}

// Counted in pitches, not pixels; other modes, absent parameters and unknown formats get 4.
int QTXStatisticMarksLocator::QuietZoneWidth() const {
    const CFormatParameters* spec = nullptr;
    if (imageParameters)
        spec = mode == 1 ? imageParameters->FindFormatParameters(0x8000000)
                         : mode == 3 ? imageParameters->FindFormatParameters_2(2) : nullptr;
    return spec ? spec->GetMinQuietZoneWidth() : 4;
}

// Counts marks per band across direction t and, if extents is given, keeps the lowest and highest
// projection of each band for the gap test in FindProfileExtent. Both outputs are rebuilt, and a
// null quad applies no area filter.
void QTXStatisticMarksLocator::ProjectMarks(int t, const MarkBlock& block, const std::vector<int>& marks,
                                            std::vector<int>& profile, int bandWidth, int g, const VL_Quad* quad,
                                            std::vector<BandExtent>* extents) const {
    const BlockRect r = RectOfBlock(block);
    const double rad = t * kPi / 180.0;
    bandWidth = std::max(1, bandWidth);
    const double span = (r.x1 - r.x0) * std::sin(rad) + (r.y1 - r.y0) * std::fabs(std::cos(rad));
    // The extra band takes the remainder: 128 pixels at t 0 with bandWidth 10 give 13 bands, the
    // last starting at 120.
    const int bands = std::max(1, static_cast<int>(t <= 90 ? span + 0.5 : span) / bandWidth + 1);
    profile.assign(static_cast<size_t>(bands), 0);
    if (extents) extents->assign(static_cast<size_t>(bands), BandExtent());
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    for (int m : marks) {
        if (m < 0 || static_cast<size_t>(m) >= list.size()) continue;
        const VLPoint_<int>& p = list[static_cast<size_t>(m)];
        if (quad && quad->LocatePoint(p, 1) == 5) continue;
        const int u = static_cast<int>(Projection(p, t, r));
        const int band = u / bandWidth;
        // The sign is tested on u because -5 / 10 gives band 0, which would count a mark outside
        // the block.
        if (u < 0 || band >= bands) continue;
        ++profile[static_cast<size_t>(band)];
        if (extents) {
            BandExtent& e = (*extents)[static_cast<size_t>(band)];
            if (e.empty) {
                e.empty = false;
                e.low = e.high = u;
            } else {
                e.low = std::min(e.low, u);
                e.high = std::max(e.high, u);
            }
        }
    }
}

// Finds the strip of bands across direction1 first, then projects only the marks of that strip
// across direction2, so marks beside it don't stretch the second range. It repeats on the marks
// near the result until the corners stop changing. Early returns leave info.dpmCorners as the
// previous round or the caller set them.
void QTXStatisticMarksLocator::FitLatticeRectangle(const std::vector<int>& marks, const MarkBlock& block,
                                                   QTX_CodeArea& info, int g, int depth) {
    const BlockRect r = RectOfBlock(block);
    const VLPoint_<int> blockCorners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
    VL_Quad q(blockCorners);
    // Copies, because mode 3 halves the pitches and info goes on to the next round, where halving
    // in place would repeat.
    int p1 = info.pitch1, p2 = info.pitch2;
    if (mode == 3) {
        p1 = RoundHalfAway(p1 * 0.5f);
        p2 = RoundHalfAway(p2 * 0.5f);
    }
    p1 = std::max(1, p1);
    p2 = std::max(1, p2);
    const int z = std::max(0, QuietZoneWidth());
    const int d1 = info.direction1, d2 = info.direction2;
    const bool dot = mode == 3;

    std::vector<int> profA, profB;
    std::vector<BandExtent> extA, extB;
    ProjectMarks(d1, block, marks, profA, p2, g, &q, &extA);
    BandRange rangeA = FindProfileExtent(profA, dot, false, z * p2, &extA);
    if (rangeA.first >= rangeA.end) return;
    const double rad2 = d2 * kPi / 180.0;
    BandRange rangeB;
    rangeB.end = static_cast<int>(((r.x1 - r.x0) * std::sin(rad2) + (r.y1 - r.y0) * std::fabs(std::cos(rad2)) + 0.5) /
                                      p1 + 1);
    VLPoint_<int> c[4];
    RectangleFromExtents(c, d1, d2, p1, p2, rangeA, rangeB, block);
    q = ClockwiseQuad(c);
    ProjectMarks(d2, block, marks, profB, p1, g, &q, &extB);
    rangeB = FindProfileExtent(profB, dot, false, z * p1, &extB);
    if (rangeB.first >= rangeB.end) return;
    // A dense, unbroken dot profile is refitted by counts, each side ending at the first empty
    // band. rangeA is replaced before its own check; rangeB follows only if that check passes.
    if (mode == 3 && rangeB.end - rangeB.first >= 41 && ProfileIsClean(profB, rangeB)) {
        rangeA = FindProfileExtent(profA, true, true, z * p1, nullptr);
        if (rangeA.end - rangeA.first >= 41 && ProfileIsClean(profA, rangeA))
            rangeB = FindProfileExtent(profB, true, true, z * p1, nullptr);
    }
    RectangleFromExtents(c, d1, d2, p1, p2, rangeA, rangeB, block);
    q = ClockwiseQuad(c);
    if (mode == 3 && q.GetArea() < 25) return;
    if (std::equal(c, c + 4, info.dpmCorners,
                   [](const VLPoint_<int>& a, const VLPoint_<int>& b) { return a.x == b.x && a.y == b.y; }))
        return;
    std::copy(c, c + 4, info.dpmCorners);
    // The refit converges in a few rounds; the bound guards a fit that alternates.
    if (depth >= 32) return;
    q.Expand((p1 + p2) / 2);
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    std::vector<int> inside;
    for (int m : marks)
        if (m >= 0 && static_cast<size_t>(m) < list.size() && q.LocatePoint(list[static_cast<size_t>(m)], 1) == 4)
            inside.push_back(m);
    // Each round draws from the marks of the one before, so the set can only shrink.
    if (inside.size() >= 13) FitLatticeRectangle(inside, block, info, g, depth + 1);
}

// Tries three axes 60 degrees apart, each with its perpendicular, and keeps the rectangle of
// smallest area: direction1 20 gives the pairs 20/110, 80/170 and 50/140. If no pair yields both
// ranges, info.dpmCorners stays as it was.
void QTXStatisticMarksLocator::FitHexagonalRectangle(const std::vector<int>& marks, const MarkBlock& block,
                                                     QTX_CodeArea& info, int g) {
    const int b = std::max(1, info.pitch1);
    // Rows of a hexagonal lattice lie sin 60 degrees, 0.866, of the mark distance apart: pitch 10
    // gives bands of 9.
    const int pa = b, pb = std::max(1, static_cast<int>(b * 0.866 + 0.5));
    int64_t best = INT64_MAX;
    VLPoint_<int> bestCorners[4];
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        int c = info.direction1 + 60 * i;
        const int d = (c + 90) % 180;
        c %= 180;
        const int dA = std::min(c, d), dB = std::max(c, d);
        std::vector<int> profA, profB;
        ProjectMarks(dA, block, marks, profA, pa, g, nullptr, nullptr);
        ProjectMarks(dB, block, marks, profB, pb, g, nullptr, nullptr);
        const BandRange rA = FindProfileExtent(profA, false, false, 1, nullptr);
        const BandRange rB = FindProfileExtent(profB, false, false, 1, nullptr);
        if (rA.first >= rA.end || rB.first >= rB.end) continue;
        VLPoint_<int> corners[4];
        // pb precedes pa because RectangleFromExtents scales the first range by its p2, and rA was
        // counted in bands of pa.
        RectangleFromExtents(corners, dA, dB, pb, pa, rA, rB, block);
        const int64_t measure =
            static_cast<int64_t>(Distance(corners[2], corners[1]) * Distance(corners[1], corners[0]));
        if (measure < best) {
            best = measure;
            std::copy(corners, corners + 4, bestCorners);
            any = true;
        }
    }
    if (any) std::copy(bestCorners, bestCorners + 4, info.dpmCorners);
}

// A mark is inside when its cross products with the four sides agree in sign, whichever way the
// corners turn; zero, a mark on a side, fits both signs. The area receives points, leftovers mark
// numbers. leftovers is cleared before marks is read, so the two must be different vectors.
void QTXStatisticMarksLocator::SplitMarksByArea(QTX_CodeArea& info, const std::vector<int>& marks,
                                                std::vector<int>& leftovers, int g) const {
    info.marks.clear();
    leftovers.clear();
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    const VLPoint_<int>* c = info.dpmCorners;
    for (int m : marks) {
        if (m < 0 || static_cast<size_t>(m) >= list.size()) continue;
        const VLPoint_<int>& p = list[static_cast<size_t>(m)];
        bool pos = true, neg = true;
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<int>& a = c[i];
            const VLPoint_<int>& b = c[(i + 1) & 3];
            const int64_t cross = static_cast<int64_t>(b.x - a.x) * (p.y - a.y) - static_cast<int64_t>(b.y - a.y) * (p.x - a.x);
            pos = pos && cross >= 0;
            neg = neg && cross <= 0;
        }
        if (pos || neg) info.marks.push_back(p);
        else leftovers.push_back(m);
    }
}

// Peels areas off the block for each candidate direction pair: fit a rectangle, take its marks
// out, go on with the rest. Kept areas are clones because tmpl is reused and carries its pitches
// and corners along.
void QTXStatisticMarksLocator::BuildCandidateAreas(CodeAreaRefList& found, const std::vector<int>& blockMarks,
                                                   const MarkBlock& block, int g, int pitch) {
    auto removeBlock = [&]() {
        for (int c = block.firstColumn; c <= block.lastColumn; ++c)
            for (int r = block.firstRow; r <= block.lastRow; ++r) markIndex->RemoveCellMarks(r, c);
    };
    std::vector<DirectionCandidate> candidates;
    EstimateLatticeDirections(blockMarks, g, candidates, pitch);
    if (candidates.empty()) {
        removeBlock();
        return;
    }
    const MarkGroup& group = groups[static_cast<size_t>(g)];
    QTX_CodeArea tmpl(binaryImage->Cols(), binaryImage->Rows());
    tmpl.id = blockSerial;
    const int sizes[6] = {group.widthMode, group.heightMode, group.widthLow,
                          group.widthHigh, group.heightLow, group.heightHigh};
    std::copy(sizes, sizes + 6, tmpl.markSize);
    tmpl.pitch1 = tmpl.pitch2 = pitch;
    for (VLPoint_<int>& c : tmpl.dpmCorners) c = VLPoint_<int>(0, 0);
    const int M = std::max(1, std::max(group.widthMode, group.heightMode));

    for (const DirectionCandidate& cand : candidates) {
        // A fresh copy, so virtual marks that SplitMarkChains adds for one candidate stay out of
        // the next one's list.
        std::vector<int> marks = blockMarks;
        tmpl.direction1 = cand.direction1;
        tmpl.direction2 = cand.direction2;
        tmpl.latticeScore = cand.score;
        RefineDirectionalPitch(g, marks, tmpl);
        if (mode == 1 && cand.score <= 79) SplitMarkChains(block, marks, tmpl, g);
        CodeAreaRefList kept;
        size_t n = blockMarks.size();
        std::vector<int> leftovers;
        // Each pass takes out at least 10 marks or breaks, so the loop ends. After a break n still
        // counts the marks of that last pass.
        while (n >= 20) {
            if (mode == 2) FitHexagonalRectangle(marks, block, tmpl, g);
            else FitLatticeRectangle(marks, block, tmpl, g);
            SplitMarksByArea(tmpl, marks, leftovers, g);
            if (!leftovers.empty()) tmpl.needsEdgeRefinement = true;
            if (tmpl.marks.size() < 10) break;
            const VLPoint_<int>* c = tmpl.dpmCorners;
            // Mean of the two sides at corner 0 in mark sizes: 120 and 100 with M 5 give 22.
            tmpl.sizeInMarks = static_cast<int>((Distance(c[1], c[0]) + Distance(c[3], c[0])) * 0.5f / M);
            tmpl.SetCorners(tmpl.dpmCorners);
            VLRef<QTX_CodeArea> copy = tmpl.Clone();
            if (IsKeptCandidate(mode, copy->GetArea(), copy->marks.size())) kept.push_back(copy);
            marks.swap(leftovers);
            n = marks.size();
        }
        for (VLRef<QTX_CodeArea>& a : kept) {
            // Set after the loop, when n is final: 12 marks left against an area of 48 give 25.
            a->leftoverPercent = a->marks.empty() ? 0 : static_cast<int>(n * 100 / a->marks.size());
            found.push_back(a);
        }
    }
    // Last, because SplitMarkChains inserts virtual marks into these cells, and clearing earlier
    // would leave them there.
    removeBlock();
}

}  // namespace qtx
}  // namespace velorin
