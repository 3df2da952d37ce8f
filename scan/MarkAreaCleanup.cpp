// Weak and duplicate areas dropped, sides straightened against their rows of marks, corners
// brought into the image.
#include <algorithm>
#include <climits>
#include <cmath>

#include "geometry/LineSegment.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

namespace {

// Reduces a list of mark-lattice areas to distinct ones and fits their outlines.
// MergeDuplicateAreas drops weak areas, splits groups whose members do not cover each other's
// centre, and lets the better of two overlapping, similar lattices win. FitAreasToImage then takes
// each area through RefineAreaSides, which turns and shifts the sides to suit the marks, and
// ClipAreaCornersToImage, which slides outside corners to the border. The corners are changed in
// place in dpmCorners and handed to SetCorners only at the end.
constexpr double kPi = 3.14159265358979323846;

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

int MarkQuadArea(const QTX_CodeArea& a) { return ClockwiseQuad(a.dpmCorners).GetArea(); }

// Signs of the point against the four edges: true when some are negative and some positive.
bool OutsideQuad(const VLPoint_<int> c[4], const VLPoint_<int>& p) {
    // Mixed signs mean outside whichever way the corners wind. A zero product counts as neither
    // sign, so a point on an edge is not outside.
    bool pos = false, neg = false;
    for (int k = 0; k < 4; ++k) {
        const VLPoint_<int>& a = c[k];
        const VLPoint_<int>& b = c[(k + 1) & 3];
        const int64_t cross = static_cast<int64_t>(b.x - a.x) * (p.y - a.y) - static_cast<int64_t>(b.y - a.y) * (p.x - a.x);
        pos = pos || cross > 0;
        neg = neg || cross < 0;
    }
    return pos && neg;
}

// Directions are lines without a heading, so 179 and 1 degrees differ by 2, not 178. Up to 3
// degrees count as close.
bool CloseAngles(int x, int y) {
    const int d = std::abs(x - y);
    return d < 4 || 180 - d <= 3;
}

bool Comparable(const QTX_CodeArea& a, const QTX_CodeArea& b) {
    // Two fits of one code share its spacing; a lattice more than twice as fine beside it is
    // another thing (the 2 x 2 specks of noise in an enlarged image), and must not push the code
    // out only because it holds more marks.
    const int pa = a.pitch1 + a.pitch2, pb = b.pitch1 + b.pitch2;
    if (std::max(pa, pb) > 2 * std::min(pa, pb)) return false;
    // Two fits may number their lattice directions the other way round, so both pairings are
    // tried.
    return (CloseAngles(a.direction1, b.direction1) && CloseAngles(a.direction2, b.direction2)) ||
           (CloseAngles(a.direction1, b.direction2) && CloseAngles(a.direction2, b.direction1));
}

// Projects the corners along direction t: each value is where the line through a corner at that
// angle cuts the y axis, or the corner's x for upright lines, whose tangent is unusable. For t = 0
// the interval is the area's vertical extent.
void Interval(const QTX_CodeArea& area, int t, int64_t& lo, int64_t& hi) {
    lo = INT64_MAX;
    hi = INT64_MIN;
    const float tn = static_cast<float>(std::tan(t * kPi / 180.0));
    for (const VLPoint_<int>& c : area.dpmCorners) {
        const int64_t v = t == 90 ? c.x : static_cast<int64_t>(c.y - c.x * tn);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// A gap between the intervals in either direction separates the areas; touching counts as overlap.
// The directions of a suffice because Comparable, tested first, has found those of b within 3
// degrees of them.
bool Overlap(const QTX_CodeArea& a, const QTX_CodeArea& b) {
    for (int t : {a.direction1, a.direction2}) {
        int64_t alo, ahi, blo, bhi;
        Interval(a, t, alo, ahi);
        Interval(b, t, blo, bhi);
        if (ahi < blo || bhi < alo) return false;
    }
    return true;
}

// Segments with float ends: the side refinement rotates and moves them several times.
struct Side {
    double x0, y0, x1, y1;
    double Angle() const {
        double a = std::atan2(y1 - y0, x1 - x0) * 180.0 / kPi;
        return a < 0 ? a + 360 : a;
    }
    // Adds the full length at both ends, so the segment becomes three times as long and keeps its
    // midpoint.
    void Lengthen() {
        const double dx = x1 - x0, dy = y1 - y0;
        x0 -= dx;
        y0 -= dy;
        x1 += dx;
        y1 += dy;
    }
    // Turns about the midpoint; positive degrees raise Angle() by the same amount.
    void Rotate(int degrees) {
        const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2, a = degrees * kPi / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        const double hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
        x0 = mx - (hx * c - hy * s);
        y0 = my - (hx * s + hy * c);
        x1 = mx + (hx * c - hy * s);
        y1 = my + (hx * s + hy * c);
    }
    void Move(double angleDegrees, int distance) {
        const double a = angleDegrees * kPi / 180.0;
        // The offset is cut to whole pixels towards zero, and a negative distance moves against
        // the angle.
        const int ox = static_cast<int>(distance * std::cos(a)), oy = static_cast<int>(distance * std::sin(a));
        x0 += ox;
        y0 += oy;
        x1 += ox;
        y1 += oy;
    }
};

// Works on the endless lines through the sides, so the crossing may lie beyond their ends.
// Near-parallel sides and crossings too far off for an int return false and leave out untouched.
bool IntersectSides(const Side& a, const Side& b, VLPoint_<int>& out) {
    const double d1x = a.x1 - a.x0, d1y = a.y1 - a.y0, d2x = b.x1 - b.x0, d2y = b.y1 - b.y0;
    const double den = d1x * d2y - d1y * d2x;
    if (std::fabs(den) < 1e-9) return false;
    const double t = ((b.x0 - a.x0) * d2y - (b.y0 - a.y0) * d2x) / den;
    const double x = a.x0 + t * d1x, y = a.y0 + t * d1y;
    if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) return false;
    out = VLPoint_<int>(RoundHalfAway(x), RoundHalfAway(y));
    return true;
}

// The lowest bin wins a tie; -1 means that no pair was counted.
int FirstFullest(const int h[11]) {
    int k = -1;
    for (int i = 0; i < 11; ++i)
        if (h[i] > 0 && (k < 0 || h[i] > h[k])) k = i;
    return k;
}

// Bin 5 stands for the side's own direction t0, one bin per degree: a pair at 42 degrees against
// t0 = 40 lands in bin 7. Pairs more than 5 degrees off are ignored.
void CountPair(int h[11], const VLPoint_<int>& a, const VLPoint_<int>& b, int t0) {
    const int dev = DirectionAngleOf(b.x - a.x, b.y - a.y) % 180 - t0;
    if (dev >= -5 && dev <= 5) ++h[dev + 5];
}

}  // namespace

void MergeDuplicateAreas(CodeAreaRefList& areas, int& blockSerial, int mode) {
    if (areas.size() < 2) return;
    const bool anyGood =
        std::any_of(areas.begin(), areas.end(), [](const VLRef<QTX_CodeArea>& a) { return IsGoodMarksArea(*a); });
    // With no good area the list still keeps one, the highest latticeScore and the earliest on a
    // tie, so that a later step has something to work on.
    if (!anyGood) {
        size_t best = 0;
        for (size_t i = 1; i < areas.size(); ++i)
            if (areas[i]->latticeScore > areas[best]->latticeScore) best = i;
        // Copied out first, because assign replaces the element it would be read from.
        VLRef<QTX_CodeArea> keep = areas[best];
        areas.assign(1, keep);
        return;
    }
    areas.erase(std::remove_if(areas.begin(), areas.end(),
                               [](const VLRef<QTX_CodeArea>& a) { return !IsGoodMarksArea(*a); }),
                areas.end());
    if (areas.size() < 2) return;

    for (size_t a = 0; a + 1 < areas.size(); ++a) {
        const int n = ++blockSerial;
        const QTX_CodeArea& A = *areas[a];
        const VLPoint_<int> centre((A.dpmCorners[0].x + A.dpmCorners[2].x) >> 1,
                                   (A.dpmCorners[0].y + A.dpmCorners[2].y) >> 1);
        // Areas of A's group that do not contain A's centre move together into a new group n. The
        // walk stops at the first larger id, so it counts on the list being ordered by id.
        for (size_t b = a + 1; b < areas.size() && areas[b]->id <= A.id; ++b)
            if (areas[b]->id == A.id && OutsideQuad(areas[b]->dpmCorners, centre)) areas[b]->id = n;
    }

    // Within a group, an area much larger than the smallest but thinner in marks has taken in
    // empty ground. If the smallest has 100 marks on 1000 pixels, one of 2000 pixels is dropped
    // below 120 marks (density 0.06).
    if (mode == 3) {
        for (size_t start = 0; start < areas.size();) {
            size_t end = start + 1;
            while (end < areas.size() && areas[end]->id == areas[start]->id) ++end;
            if (end - start >= 2) {
                size_t smallest = start;
                for (size_t k = start + 1; k < end; ++k)
                    if (MarkQuadArea(*areas[k]) < MarkQuadArea(*areas[smallest])) smallest = k;
                const int aMin = MarkQuadArea(*areas[smallest]);
                // The smallest area is the divisor of the density, so a group whose smallest quad
                // is empty is left as it is.
                if (aMin > 0) {
                    const double dMin = static_cast<double>(areas[smallest]->marks.size()) / aMin;
                    const int limit = static_cast<int>(1.3 * aMin);
                    for (size_t k = start; k < end;) {
                        const int area = MarkQuadArea(*areas[k]);
                        const double density = area > 0 ? static_cast<double>(areas[k]->marks.size()) / area : 0;
                        if (area > limit && density < 0.6 * dMin) {
                            areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(k));
                            // The group shrinks with the erased entry, and k stays put because the
                            // next area has moved into its place.
                            --end;
                        } else {
                            ++k;
                        }
                    }
                }
            }
            start = end;
        }
    }

    for (size_t a = 0; a < areas.size(); ++a) {
        for (size_t b = a + 1; b < areas.size();) {
            QTX_CodeArea& A = *areas[a];
            QTX_CodeArea& B = *areas[b];
            if (!Comparable(A, B) || !Overlap(A, B)) {
                ++b;
                continue;
            }
            // Decided before either erase, since A and B must not be used after it. Equal scores
            // fall back to the number of marks, and a full tie keeps A.
            bool dropA;
            if (A.latticeScore != B.latticeScore) dropA = A.latticeScore < B.latticeScore;
            else dropA = A.marks.size() < B.marks.size();
            if (dropA) {
                areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(a));
                // The next area has moved into position a and has to be compared with everything
                // after it from the start.
                b = a + 1;
            } else {
                areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(b));
            }
        }
    }
}

void RefineAreaSides(QTX_CodeArea& info) {
    const int p[2] = {info.pitch1, info.pitch2};
    // Points at the live corners, which stay unchanged until the last loop, so each side is
    // measured against the original outline.
    const VLPoint_<int>* c = info.dpmCorners;
    // The winding tells which way is inward: the top edge of a clockwise quad has angle 0, and
    // adding 90 points down into the area. With minD 3 and a pitch of 8 the shift is 3 - 4 = -1,
    // one pixel outwards.
    const bool clockwise = VL_Quad::IsClockwise(c);
    Side sides[4];
    for (int s = 0; s < 4; ++s) {
        const VLPoint_<int>& a = c[s];
        const VLPoint_<int>& b = c[(s + 1) & 3];
        Side& side = sides[s];
        side = Side{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x),
                    static_cast<double>(b.y)};
        CodeAreaMarkSide& record = info.markSides[s];
        VL_LineSegmentEnhanced line(a, b);
        const float e = line.GetSignedDistance(c[(s + 2) & 3]);
        const int close = static_cast<int>(1.2 * p[s & 1]);
        // Half the distance to the corner across, so only marks in this side's half of the area
        // have a say.
        const int reach = static_cast<int>(std::fabs(e)) >> 1;
        std::vector<VLPoint_<int>> near, closeMarks;
        int minD = INT_MAX;
        for (const VLPoint_<int>& m : info.marks) {
            const int d = static_cast<int>(std::fabs(line.GetSignedDistance(m)));
            if (d > reach) continue;
            near.push_back(m);
            minD = std::min(minD, d);
            if (d < close) closeMarks.push_back(m);
        }
        // Too few marks to judge the side: it keeps its place, and 255, which no direction below
        // 180 can equal, marks the angle as unknown.
        if (near.size() < 15) {
            side.Lengthen();
            record.sideSupport = 0;
            record.sideAngle = 255;
            continue;
        }
        const int t0 = line.GetDirectionAngle() % 180;
        int h1[11] = {0};
        // Pairs that lie close together give coarse angles: one pixel over a distance of 10
        // already turns the direction by almost 6 degrees.
        const int apart = p[0] + p[1];
        for (size_t i = 0; i < near.size(); ++i)
            for (size_t j = i + 1; j < near.size(); ++j)
                if (std::abs(near[j].x - near[i].x) >= apart || std::abs(near[j].y - near[i].y) >= apart)
                    CountPair(h1, near[i], near[j], t0);
        if (closeMarks.size() < 2) {
            record.sideSupport = 0;
            record.sideAngle = 255;
        } else {
            int h2[11] = {0};
            for (size_t i = 0; i < closeMarks.size(); ++i)
                for (size_t j = i + 1; j < closeMarks.size(); ++j) CountPair(h2, closeMarks[i], closeMarks[j], t0);
            int k = FirstFullest(h2);
            // Without a pair within 5 degrees the recorded angle falls back to the side's own
            // direction, with support 0.
            if (k < 0) k = 5;
            int support = 0;
            for (int i = std::max(0, k - 1); i <= std::min(10, k + 1); ++i) support += h2[i];
            record.sideSupport = static_cast<uint8_t>(std::min(255, support));
            // The double modulo brings the angle into 0..179: t0 = 178 with bin 8 gives 1, and t0
            // = 1 with bin 2 gives 178.
            record.sideAngle = static_cast<uint8_t>(((t0 + k - 5) % 180 + 180) % 180);
        }
        const int h = FirstFullest(h1);
        // Only turns of up to 3 degrees are applied; a peak in the outer bins leaves the direction
        // alone.
        if (h >= 0 && std::abs(h - 5) < 4) side.Rotate(h - 5);
        // Onto the nearest row of marks, then half a pitch out past it.
        side.Move(side.Angle() + (clockwise ? 90 : -90), minD - (p[(s + 1) & 1] >> 1));
        side.Lengthen();
    }
    // Corner i is where side i meets the side before it. If the two do not cross, the old corner
    // stays.
    for (int i = 0; i < 4; ++i) {
        VLPoint_<int> corner;
        if (IntersectSides(sides[i], sides[(i + 3) & 3], corner)) info.dpmCorners[i] = corner;
    }
}

// Moves each outside corner along one of its two edges to the border and shifts the other edge in
// parallel, so the shape keeps its directions. In a 100 x 100 image, (-10,20) (50,20) (50,80)
// (-10,80) gets corner 0 at (0,20) and corner 3 at (0,80).
bool ClipAreaCornersToImage(VLPoint_<int> corners[4], int W, int H) {
    if (W <= 0 || H <= 0) return false;
    VLPoint_<int> saved[4];
    std::copy(corners, corners + 4, saved);
    // All or nothing: a failure at a later corner also undoes the moves made for earlier ones.
    auto restore = [&]() {
        std::copy(saved, saved + 4, corners);
        return false;
    };
    for (int i = 0; i < 4; ++i) {
        for (int tries = 0;; ++tries) {
            VLPoint_<int>& ci = corners[i];
            const int kind = ci.x < 0 ? 0 : ci.x >= W ? 1 : ci.y < 0 ? 2 : ci.y >= H ? 3 : -1;
            if (kind < 0) break;
            // A corner still outside after two moves sits on edges parallel to the border.
            if (tries == 2) return restore();
            const int i1 = (i + 1) & 3, i2 = (i + 2) & 3, i3 = (i + 3) & 3;
            const VL_LineSegmentEnhanced e1(corners[i], corners[i1]), e2(corners[i1], corners[i2]);
            const VL_LineSegmentEnhanced e3(corners[i2], corners[i3]), e4(corners[i3], corners[i]);
            bool okA = false, okB = false;
            VLPoint_<int> A, B;
            if (kind <= 1) {
                const int x = kind == 0 ? 0 : W - 1;
                const float ya = e1.GetYAtX(x, okA), yb = e4.GetYAtX(x, okB);
                okA = okA && std::fabs(ya) < 1e9f;
                okB = okB && std::fabs(yb) < 1e9f;
                // The coordinate along the border is clamped too, so the new place is a pixel of
                // the image even if the edge meets the border line beyond its end.
                if (okA) A = VLPoint_<int>(x, std::max(0, std::min(H - 1, static_cast<int>(ya))));
                if (okB) B = VLPoint_<int>(x, std::max(0, std::min(H - 1, static_cast<int>(yb))));
            } else {
                const int y = kind == 2 ? 0 : H - 1;
                const float xa = e1.GetXAtY(y, okA), xb = e4.GetXAtY(y, okB);
                okA = okA && std::fabs(xa) < 1e9f;
                okB = okB && std::fabs(xb) < 1e9f;
                if (okA) A = VLPoint_<int>(std::max(0, std::min(W - 1, static_cast<int>(xa))), y);
                if (okB) B = VLPoint_<int>(std::max(0, std::min(W - 1, static_cast<int>(xb))), y);
            }
            if (!okA && !okB) return restore();
            auto cost = [](bool ok, double v) { return ok ? std::min<double>(INT_MAX, v) : static_cast<double>(INT_MAX); };
            // Distance moved times length of the shifted edge estimates the area cut off, and the
            // cheaper move wins. A missing crossing costs INT_MAX, and B is taken on a tie.
            const double costA = cost(okA, std::floor(Distance(ci, A) * Distance(ci, corners[i3])));
            const double costB = cost(okB, std::floor(Distance(ci, B) * Distance(ci, corners[i1])));
            VLPoint_<int> hit;
            if (okA && costA < costB) {
                const VLPoint_<int> d(A.x - ci.x, A.y - ci.y);
                // The edge between this corner and the one before it, shifted by d; its crossing
                // with e3 is the neighbour's new place. A result of 4 or more is treated as no
                // usable crossing.
                const VL_LineSegmentEnhanced moved(VLPoint_<int>(corners[i3].x + d.x, corners[i3].y + d.y), A);
                if (VL_LineSegmentEnhanced::GetIntersection(moved, e3, hit) >= 4) return restore();
                ci = A;
                corners[i3] = hit;
            } else {
                if (!okB) return restore();
                const VLPoint_<int> d(B.x - ci.x, B.y - ci.y);
                const VL_LineSegmentEnhanced moved(B, VLPoint_<int>(corners[i1].x + d.x, corners[i1].y + d.y));
                if (VL_LineSegmentEnhanced::GetIntersection(moved, e2, hit) >= 4) return restore();
                ci = B;
                corners[i1] = hit;
            }
        }
    }
    return true;
}

// Refinement can push sides outwards, so clipping has to follow it. If clipping fails, the refined
// corners are what SetCorners receives.
void FitAreasToImage(CodeAreaRefList& areas, int width, int height) {
    for (VLRef<QTX_CodeArea>& a : areas) {
        RefineAreaSides(*a);
        ClipAreaCornersToImage(a->dpmCorners, width, height);
        a->SetCorners(a->dpmCorners);
    }
}

}  // namespace qtx
}  // namespace velorin
