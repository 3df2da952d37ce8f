/*
 * Judges single contours by side lengths, point counts and nesting, and stores each result as a
 * verdict bit in the contour's shared record. Point counts stand in for perimeters, so the ratio
 * between a contour and its child, parent or grandchild shows whether they fit the module widths
 * of a symbol; no pixels are read. Simple ratios come first, and child, grandchild and corner data
 * are filled in for contours that get that far. Those summaries stay in the records for later
 * tests. The contour under test must already have its corners and bounding box; those of its
 * relatives are requested through the image when there is one.
 */
#include "blocks/FinderShapeTests.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "blocks/TextDetection.h"
#include "geometry/LineSegment.h"

namespace velorin {

namespace {

// Passed as a budget so large that the walk over the children is not cut short.
constexpr int kNoBudget = INT_MAX;

// An index outside the set, such as the -1 of a missing child, counts as 0 points, so callers may
// pass it without a check.
int Points(const ContourSet& contours, int i) {
    return i >= 0 && static_cast<size_t>(i) < contours.size() ? static_cast<int>(contours[static_cast<size_t>(i)].size())
                                                               : 0;
}

// The result lies in 0..1 for lengths that are not negative. A larger value of 0 gives 0, the
// worst match, instead of a division by zero.
float MinOverMax(float a, float b) {
    const float hi = std::max(a, b);
    return hi > 0 ? std::min(a, b) / hi : 0.0f;
}

float CornerDistance(const ContourCorner& a, const ContourCorner& b) {
    return static_cast<float>(std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y)));
}

// Sides recomputed from the corners, each the distance plus 1.
void SidesFromCorners(const VLContourInfo& r, float out[4]) {
    // The + 1 counts both end pixels: corners at x = 0 and x = 9 make a side of 10.
    for (int k = 0; k < 4; ++k) out[k] = CornerDistance(r.corners[k], r.corners[(k + 1) & 3]) + 1.0f;
}

// Takes the longer of each pair of opposite sides, so one shortened side does not shrink the area:
// sides 10, 8, 7, 6 give 10 x 8 = 80.
float QuadArea(const float s[4]) { return std::max(s[0], s[2]) * std::max(s[1], s[3]); }

// (|c2 - c0| + 1)(|c3 - c1| + 1) / 2 over the bounding box.
float DiagonalAreaRatio(const VLContourInfo& r) {
    // Shows how far the quad fills its box. An upright square with corners 9 apart has diagonals
    // of 12.7 + 1, so 13.7 x 13.7 / 2 = 94 over a 10 x 10 box gives 0.94; one standing on its tip
    // gives about 0.5.
    const float d02 = CornerDistance(r.corners[0], r.corners[2]) + 1.0f;
    const float d13 = CornerDistance(r.corners[1], r.corners[3]) + 1.0f;
    const float box = static_cast<float>(r.boundingRect.width) * r.boundingRect.height;
    return box > 0 ? d02 * d13 * 0.5f / box : 0.0f;
}

// Share of the contour's own area that its corner quad covers (both as polygons through the
// points): near 1 for a square at any turn, 2 / pi for a circle.
float CornerQuadCover(const VLContourInfo& r, const ContourPoints& points) {
    const size_t n = points.size();
    if (n < 3) return 0.0f;
    double contour = 0.0, quad = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const VLPoint_<int>& p = points[k];
        const VLPoint_<int>& q = points[(k + 1) % n];
        // The shoelace sum is twice the signed area. The factor 2 and the sign for the walking
        // direction drop out in the absolute quotient below, so corners and points may run in
        // opposite directions.
        contour += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    for (int k = 0; k < 4; ++k) {
        const ContourCorner& p = r.corners[k];
        const ContourCorner& q = r.corners[(k + 1) & 3];
        quad += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return contour != 0.0 ? static_cast<float>(std::fabs(quad / contour)) : 0.0f;
}

// Must run before childCount, children or largestChild of record i are read.
void Children(ContourInfoList& records, int i, const ContourSet& contours, const ContourHierarchy& hierarchy) {
    VLContourImgBase::ComputeChildSummary(records, i, contours, hierarchy, kNoBudget);
}

// A side has no direction, so 30 and 210 degrees both become 30. Callers that compare two such
// angles must allow for the wrap from 179 to 0.
int SideAngle(const VLContourInfo& r, int k) {
    const ContourCorner& a = r.corners[k];
    const ContourCorner& b = r.corners[(k + 1) & 3];
    return DirectionAngleOf(b.x - a.x, b.y - a.y) % 180;
}

// Straight-line status of every side, built where still unknown.
bool AllSidesStraight(VLContourInfo& r, const ContourPoints& points) {
    // The loop ends at the first side that is not straight, so later sides may still be unknown
    // (state 0) afterwards.
    for (int k = 0; k < 4; ++k) {
        if (r.sideStates[k] == 0) VLContourImgBase::BuildContourSideLine(points, r, k, true);
        if (r.sideStates[k] != 1) return false;
    }
    return true;
}

// Each side must be at least half as long as its neighbour: 20 next to 10 passes at 0.5, 21 next
// to 10 does not.
bool AdjacentSidesBalanced(const float s[4]) {
    for (int k = 0; k < 4; ++k)
        if (MinOverMax(s[k], s[(k + 1) & 3]) < 0.5f) return false;
    return true;
}

}  // namespace

void ComputeGrandchildSummary(ContourInfoList& records, int i, const ContourSet& contours,
                              const ContourHierarchy& hierarchy, int budget) {
    VLContourInfo& r = records[static_cast<size_t>(i)];
    // A negative count means not computed yet. The first call decides: a total cut short by its
    // budget is also what later callers get.
    if (r.grandchildCount >= 0) return;
    Children(records, i, contours, hierarchy);
    int count = 0, pointSum = 0, largest = -1, best = -1;
    // The list is copied, so the loop does not depend on this record while other records of the
    // same list are being worked on.
    const std::vector<int32_t> children = records[static_cast<size_t>(i)].children;
    for (int32_t k : children) {
        // The budget is checked between children, so the total may overshoot it. Children that
        // report 20 and 12 take a budget of 31 to 11 and then to -1; the third is not visited and
        // the count stays 32.
        if (budget < 0) break;
        VLContourImgBase::ComputeChildSummary(records, k, contours, hierarchy, budget);
        const VLContourInfo& rk = records[static_cast<size_t>(k)];
        const int d = rk.childCount;
        if (d <= 0) continue;
        budget -= d;
        count += d;
        pointSum += rk.childPointSum;
        const int p = Points(contours, rk.largestChild);
        // The strict comparison keeps the first of several equally long grandchildren.
        if (p > best) {
            best = p;
            largest = rk.largestChild;
        }
    }
    VLContourInfo& out = records[static_cast<size_t>(i)];
    out.grandchildCount = count;
    out.grandchildPointSum = pointSum;
    out.largestGrandchild = largest;
}

void SumChildQuadAreas(VLContourImg& image, int i) {
    ContourInfoList& records = image.GetContourInfos();
    if (records[static_cast<size_t>(i)].childArea >= 0) return;
    Children(records, i, image.GetContourSet(false), image.GetHierarchy());
    int sum = 0;
    const std::vector<int32_t> children = records[static_cast<size_t>(i)].children;
    for (int32_t k : children) {
        // The order matters: the side lengths are taken from the child's record, which has to be
        // prepared first.
        image.ComputeContourInfo(k);
        VLContourInfo& rk = records[static_cast<size_t>(k)];
        rk.ComputeSideLengths();
        // Each child's area is cut to an integer before it is added, so 3.5 x 2.5 = 8.75 counts as
        // 8.
        sum += static_cast<int>(std::max(rk.sideLengths[1], rk.sideLengths[3]) *
                                std::max(rk.sideLengths[0], rk.sideLengths[2]));
    }
    records[static_cast<size_t>(i)].childArea = sum;
}

bool IsCentredContour(const ContourPoints& points, const VLPoint_<int>& p) {
    const int n = static_cast<int>(points.size());
    if (n == 0) return true;
    // Contours of 128 points or more are sampled at 128 to 255 points: 1000 points give a step of
    // 7 and 143 samples.
    const int step = std::max(1, n >> 7);
    double dmin = 9999, dmax = 0;
    for (int k = 0; k < n; k += step) {
        const double d = std::hypot(static_cast<double>(points[static_cast<size_t>(k)].x - p.x),
                                    static_cast<double>(points[static_cast<size_t>(k)].y - p.y));
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
    }
    // The spread of the distances must stay below 30 percent of the smallest one. A square seen
    // from its centre has distances of 10 to 14.1, and 4.1 is more than 3, so it fails; a circle
    // passes.
    return 0.3 * dmin > dmax - dmin;
}

namespace qtx {

void QTXTableContourClassifier::JudgeTableContour(ContourInfoList& records, int i, const ContourSet& contours,
                                                  const ContourHierarchy& hierarchy) {
    VLContourInfo& r = records[static_cast<size_t>(i)];
    const int n = Points(contours, i);
    // Stored even when the contour turns out to be no table, because JudgeOneDContour takes its
    // length from pointCount once that is set.
    r.pointCount = n;
    r.familyPointCount = n;
    const VLMatrix* binary = m_contourImg ? m_contourImg->m_binaryImage.Get() : nullptr;
    const int rows = binary ? binary->Rows() : 0, cols = binary ? binary->Cols() : 0;
    // Without a binary image both sizes are 0 and the verdict is cleared. In an image of 800 x
    // 1000 the contour needs more than 1800 points, longer than one row and one column together.
    if (cols >= 701 && rows >= 701 && n > rows + cols) {
        // The budget equals the threshold, so a dense grid is not counted to its end once the
        // answer is known.
        ComputeGrandchildSummary(records, i, contours, hierarchy, 31);
        if (records[static_cast<size_t>(i)].grandchildCount >= 31) {
            records[static_cast<size_t>(i)].typeFlags |= kVerdictTableGrid;
            return;
        }
    }
    records[static_cast<size_t>(i)].typeFlags &= ~kVerdictTableGrid;
}

// Rejects by aspect, unequal opposite sides, outline length and holes, then adds up a score that
// separates long bars from short postal ones.
void QTX1DContourClassifier::JudgeOneDContour(ContourInfoList& records, int i, const ContourSet& contours,
                                              const ContourHierarchy& hierarchy) {
    VLContourInfo& r = records[static_cast<size_t>(i)];
    auto fail = [&records, i]() { records[static_cast<size_t>(i)].typeFlags &= ~kVerdictOneDBar; };
    r.ComputeSideLengths();
    const float* s = r.sideLengths;
    const float pairA = (s[0] + s[2]) / 2, pairB = (s[1] + s[3]) / 2;
    const float c = MinOverMax(pairA, pairB);
    // c is the short side over the long one. A 90 x 100 block (0.9) is too square and a 1 x 300
    // hairline (0.003) too thin.
    if (c > 0.85f || c < 0.005f) return fail();
    const float mx[2] = {std::max(s[0], s[2]), std::max(s[1], s[3])};
    const float diff[2] = {mx[0] - std::min(s[0], s[2]), mx[1] - std::min(s[1], s[3])};
    for (int k = 0; k < 2; ++k) {
        const float m = mx[k];
        // The allowed share of difference falls from a half at 5 pixels to a fifth at 10, because
        // one pixel weighs more on a short end. For ends of 8 on a bar of 80 the terms are 0.32 x
        // 8 = 2.6, 2 and 80 / 16 = 5, so ends of 8 and 3 still pass.
        const float l = m <= 5 ? 0.5f : std::max(0.2f, 0.5f - 0.06f * (m - 5));
        const float tolerance = std::max({l * m, 2.0f, mx[1 - k] / 16});
        if (diff[k] > tolerance) return fail();
    }
    const int len = r.pointCount >= 0 ? r.pointCount : Points(contours, i);
    // An upright edge has about one point per pixel of length and a 45 degree edge about 0.71, so
    // a smooth outline stays inside 0.6..1.3. A frayed or folded one has more points than its
    // sides explain.
    const float ratio = len / (s[0] + s[1] + s[2] + s[3]);
    if (ratio < 0.6f || ratio > 1.3f) return fail();

    Children(records, i, contours, hierarchy);
    float childRatio = 0;
    const VLContourInfo& rc = records[static_cast<size_t>(i)];
    if (rc.childCount >= 1) {
        // Holes are tolerated as small specks. With 320 outline points the holes may have 96
        // points in all and 20 on average.
        if (rc.childPointSum >= len) return fail();
        childRatio = static_cast<float>(rc.childPointSum) / len;
        if (childRatio > 0.3f) return fail();
        if (rc.childPointSum / rc.childCount > (len >> 4)) return fail();
        if (m_contourImg) {
            SumChildQuadAreas(*m_contourImg, i);
            // The holes' quads may cover at most half of the bar's own quad.
            const int limit = static_cast<int>(static_cast<float>(static_cast<int>(mx[0])) * mx[1]) >> 1;
            if (records[static_cast<size_t>(i)].childArea > limit) return fail();
        }
    }
    VLContourInfo& rec = records[static_cast<size_t>(i)];
    const float d02 = CornerDistance(rec.corners[0], rec.corners[2]);
    const float d13 = CornerDistance(rec.corners[1], rec.corners[3]);
    const float w = static_cast<float>(rec.boundingRect.width), h = static_cast<float>(rec.boundingRect.height);
    const float v = std::sqrt((w + 1) * (w + 1) + (h + 1) * (h + 1));
    // Rewards slimness: c = 0.1 gives 130.7, weighted 21.8, while c = 0.8 gives -84.7, weighted
    // -14.1.
    const float shapeTerm = static_cast<float>(161.5 - 307.7 * static_cast<double>(c));
    const float unit = 0.167f * 100.0f;
    // Each diagonal adds up to 10 as it nears the box diagonal, and the fixed parts add 16.7 each.
    // With c = 0.1 and hardly any holes the sum is 21.8 + 20 + 66.8 = 108.6; it is not limited to
    // 100.
    const float score = 0.167f * shapeTerm + 0.08f * 125 * d02 / v + 0.08f * 125 * d13 / v + unit + unit +
                        (childRatio < 0.1f ? unit : 0.0f) + unit;
    const int si = static_cast<int>(score);
    const bool isShort = Points(contours, i) < 16 || c > 0.4f;
    // From 81 on the shape decides between the postal and the 1D bit. From 71 to 80 a short bar
    // still becomes a postal one, while a long bar loses both bits.
    if (si >= 81) {
        rec.typeFlags |= isShort ? kVerdictPostalBar : kVerdictOneDBar;
    } else if (si >= 71 && isShort) {
        rec.typeFlags |= kVerdictPostalBar;
    } else {
        rec.typeFlags &= ~(kVerdictOneDBar | kVerdictPostalBar);
    }
}

// Treats contour i as the 5 module square of a bullseye whose neighbours are 7, 3 and 1 modules
// wide. That gives the expected point ratios: child 3 / 5 = 0.6, grandchild 1 / 5 = 0.2, and 5 / 7
// = 0.714 to the parent.
void QTXAztecContourClassifier::JudgeAztecContour(ContourInfoList& records, int i, const ContourSet& contours,
                                                  const ContourHierarchy& hierarchy) {
    auto fail = [&records, i]() { records[static_cast<size_t>(i)].typeFlags &= ~kVerdictAztecCentre; };
    VLContourInfo& r = records[static_cast<size_t>(i)];
    r.ComputeSideLengths();
    if (!AdjacentSidesBalanced(r.sideLengths)) return fail();
    float mA = std::max(r.sideLengths[0], r.sideLengths[2]), mB = std::max(r.sideLengths[1], r.sideLengths[3]);
    const float A = mA * mB;
    Children(records, i, contours, hierarchy);
    const int child = records[static_cast<size_t>(i)].largestChild;
    if (records[static_cast<size_t>(i)].childCount <= 0 || child < 0) return fail();
    const int n = Points(contours, i);
    const float u = static_cast<float>(Points(contours, child)) / n;
    if (u < 0.48f) return fail();
    // A rough child outline has more points than its size explains. Above 1.2 x 0.6 the area
    // decides instead: (3 / 5)^2 = 0.36, give or take 20 percent, is the range 0.288..0.432.
    if (u > 0.72f) {
        if (m_contourImg) m_contourImg->ComputeContourInfo(child);
        float cs[4];
        SidesFromCorners(records[static_cast<size_t>(child)], cs);
        const float G = QuadArea(cs) / A;
        if (!(G > 0.288f && G < 0.432f)) return fail();
        mA = std::max(cs[0], cs[2]);
        mB = std::max(cs[1], cs[3]);
    }
    const int parent = hierarchy[static_cast<size_t>(i)][kHierarchyParent];
    // Without a parent nothing is decided, and the bit keeps the value it had before the call.
    if (parent < 0) return;
    const float D = static_cast<float>(n) / Points(contours, parent);
    if (D < 0.5712f) return fail();
    // The same fallback outward: above 1.2 x 0.714 the area ratio must lie within 20 percent of (5
    // / 7)^2 = 0.51.
    if (D > 0.8568f) {
        if (m_contourImg) m_contourImg->ComputeContourInfo(parent);
        float ps[4];
        SidesFromCorners(records[static_cast<size_t>(parent)], ps);
        const float P = QuadArea(ps);
        const float rA = P > 0 ? A / P : 0.0f;
        if (!(rA > 0.408f && rA < 0.612f)) return fail();
    }
    ComputeGrandchildSummary(records, i, contours, hierarchy, kNoBudget);
    const int grandchild = records[static_cast<size_t>(i)].largestGrandchild;
    if (grandchild < 0) return fail();
    if (m_contourImg) m_contourImg->ComputeContourInfo(grandchild);
    const VLContourInfo& rg = records[static_cast<size_t>(grandchild)];
    const VLContourInfo& ri = records[static_cast<size_t>(i)];
    int cx = 0, cy = 0, gx = 0, gy = 0;
    for (int k = 0; k < 4; ++k) {
        cx += ri.corners[k].x;
        cy += ri.corners[k].y;
        gx += rg.corners[k].x;
        gy += rg.corners[k].y;
    }
    // The corner means of contour and grandchild may differ by a tenth of mA + mB: 10 pixels for a
    // 50 x 50 square. When the child's area was checked above, mA and mB are the child's sides,
    // and the limit is tighter.
    if (std::hypot(static_cast<double>(cx / 4 - gx / 4), static_cast<double>(cy / 4 - gy / 4)) > 0.1 * (mA + mB))
        return fail();
    const float g = static_cast<float>(Points(contours, grandchild)) / n;
    // The centre dot should have (1 / 5)^2 = 0.04 of the area. This is checked when its outline is
    // longer than 1.3 x 0.2 of the contour's.
    if (g > 0.26f) {
        float gs[4];
        SidesFromCorners(rg, gs);
        const float q = QuadArea(gs) / A;
        if (!(q > 0.032f && q < 0.048f)) return fail();
    }
    VLContourInfo& rs = records[static_cast<size_t>(i)];
    // Lines are fitted from 76 points on; shorter contours are judged by how much of their area
    // the corner quad fills.
    if (n >= 76) {
        if (!AllSidesStraight(rs, contours[static_cast<size_t>(i)])) return fail();
    } else if (!rs.upright && DiagonalAreaRatio(rs) < 0.7f) {
        // The box ratio refuses any square turned past about 13 degrees (a turned square fills
        // 1 / (1 + |sin 2a|) of its box): such a square still passes when its corner quad covers
        // its own area, which a round MaxiCode ring does not.
        if (CornerQuadCover(rs, contours[static_cast<size_t>(i)]) < 0.7f) return fail();
    }
    const float s1 = 100 * (1 - std::fabs(u - 0.6f) / 0.6f);
    const float s2 = 100 * (1 - std::fabs(g - 0.2f) / 0.2f);
    const float s3 = 100 * (1 - std::fabs(D - 0.714f) / 0.714f);
    // Perfect ratios give 30 + 25 + 15 + 30 = 100. With u = 0.5, g = 0.3 and D = 0.6 the sum is 25
    // + 25 + 7.5 + 25.2 = 82.7, which still passes.
    const float score = 0.3f * s1 + 25 + 0.15f * s2 + 0.3f * s3;
    if (score > 80)
        rs.typeFlags |= kVerdictAztecCentre;
    else
        rs.typeFlags &= ~kVerdictAztecCentre;
}

// Treats contour i as the outer square of a finder pattern, 7 modules wide around squares of 5 and
// 3, so the expected point ratios are 5 / 7 = 0.7143 for the child and 3 / 7 = 0.4286 for the
// grandchild. Further checks turn away bullseyes, whose nesting goes on inside the centre.
int32_t QTXQRContourClassifier::JudgeQRContour(ContourInfoList& records, int i, const ContourSet& contours,
                                               const ContourHierarchy& hierarchy) {
    auto fail = [&records, i]() {
        records[static_cast<size_t>(i)].typeFlags &= ~kVerdictQRFinder;
        return 0;
    };
    VLContourInfo& r = records[static_cast<size_t>(i)];
    r.ComputeSideLengths();
    const float s[4] = {r.sideLengths[0], r.sideLengths[1], r.sideLengths[2], r.sideLengths[3]};
    if (!AdjacentSidesBalanced(s)) return fail();
    Children(records, i, contours, hierarchy);
    const int child = records[static_cast<size_t>(i)].largestChild;
    if (records[static_cast<size_t>(i)].childCount <= 0 || child < 0) return fail();
    const int n = Points(contours, i);
    const float f = static_cast<float>(Points(contours, child)) / n;
    if (f < 0.57f) return fail();
    if (m_contourImg) m_contourImg->ComputeContourInfo(child);
    float cs[4];
    SidesFromCorners(records[static_cast<size_t>(child)], cs);
    if (f < 0.857f) {
        // With a plausible point ratio, the mean side lengths must agree as well: the short and
        // the long pair each within 25 percent of 0.7143. An outer square of 70 and an inner one
        // of 50 give 0.714.
        const float pA = (s[0] + s[2]) / 2, pB = (s[1] + s[3]) / 2;
        const float qA = (cs[0] + cs[2]) / 2, qB = (cs[1] + cs[3]) / 2;
        const float lo = std::min(qA, qB) / std::min(pA, pB), hi = std::max(qA, qB) / std::max(pA, pB);
        if (!(lo >= 0.536f && lo <= 0.893f && hi >= 0.536f && hi <= 0.893f)) return fail();
    } else {
        // Too many child points for its size: the area decides. (5 / 7)^2 is 0.51, and e measures
        // closeness on both sides of it, so E must lie between about 0.41 and 0.64.
        const float E = QuadArea(cs) / QuadArea(s);
        const float e = E <= 0.51f ? E / 0.51f : 0.51f / E;
        if (e <= 0.8f) return fail();
    }
    ComputeGrandchildSummary(records, i, contours, hierarchy, kNoBudget);
    const int grandchild = records[static_cast<size_t>(i)].largestGrandchild;
    if (grandchild < 0) return fail();
    const float M = static_cast<float>(Points(contours, grandchild)) / n;
    if (M < 0.214f || M > 0.643f) return fail();

    Children(records, grandchild, contours, hierarchy);
    const VLContourInfo& rg = records[static_cast<size_t>(grandchild)];
    // A finder's centre is solid, so a contour inside it may be noise or the next ring of another
    // symbol.
    const int x = rg.childCount > 0 ? rg.largestChild : -1;
    if (x >= 0) {
        // Suspicious when it is nearly half as long as the centre's outline and itself contains a
        // contour, as the rings of a bullseye do.
        if (static_cast<float>(Points(contours, x)) / Points(contours, grandchild) > 0.48f &&
            hierarchy[static_cast<size_t>(x)][kHierarchyFirstChild] >= 0) {
            if (m_contourImg) m_contourImg->ComputeContourInfo(x);
            VLContourInfo& rx = records[static_cast<size_t>(x)];
            int aligned = 0;
            for (int k = 0; k < 4; ++k) {
                if (rx.sideStates[k] == 0)
                    VLContourImgBase::BuildContourSideLine(contours[static_cast<size_t>(x)], rx, k, true);
                if (rx.sideStates[k] != 1) continue;
                const int d = std::abs(SideAngle(records[static_cast<size_t>(i)], k) - SideAngle(rx, k));
                // Sides count as aligned when parallel or at right angles, since the corner
                // numbering of the two squares may differ by one. Angles of 178 and 2 differ by
                // 176 but are 4 degrees apart, hence the test for d > 169.
                if (d < 11 || d > 169 || (d >= 80 && d <= 100)) ++aligned;
            }
            if (aligned > 2) return fail();
        }
        // visitMark is used as the index of a second contour, negative for none. If both keep a
        // nearly constant distance from the box centre they are circles, not squares.
        const int ring = records[static_cast<size_t>(i)].visitMark;
        if (ring >= 0) {
            const VLRect& box = records[static_cast<size_t>(i)].boundingRect;
            const VLPoint_<int> p((box.width >> 1) + box.x, (box.height >> 1) + box.y);
            if (IsCentredContour(contours[static_cast<size_t>(i)], p) &&
                IsCentredContour(contours[static_cast<size_t>(ring)], p))
                return fail();
        }
    }
    VLContourInfo& ri = records[static_cast<size_t>(i)];
    // Lines are fitted from 80 points on; a shorter contour must be upright or fill its box well
    // enough.
    if (n >= 80) {
        if (!AllSidesStraight(ri, contours[static_cast<size_t>(i)])) return fail();
    } else if (!ri.upright && DiagonalAreaRatio(ri) < 0.7f) {
        return fail();
    }
    const float t1 = M < 0.4286f ? M / 0.4286f : 0.4286f / M;
    const float t2 = f < 0.7143f ? f / 0.7143f : 0.7143f / f;
    // Each t is 1 at the ideal ratio and falls off on both sides. M = 0.3 and f = 0.6 give 23.3 +
    // 28 + 30 + 10 = 91.3.
    const float score = 0.3f * 111 * t1 + 0.3f * 111 * t2 + 0.3f * 100.0f + 10;
    if (score > 80)
        ri.typeFlags |= kVerdictQRFinder;
    else
        ri.typeFlags &= ~kVerdictQRFinder;
    // Ideal ratios add up to 106.6, hence the cap. A score of 80 or less is still returned
    // although the bit is cleared.
    return std::min(100, static_cast<int>(std::lround(score)));
}

// Compares the outline's length with the half perimeter of its corner quad; the stepped edges of
// the symbol make the outline long. Without an image there are no limits to test against, and the
// contour fails.
void QTXDMContourClassifier::JudgeDMContour(VLContourInfo& r, const ContourPoints& points) {
    auto fail = [&r]() { r.typeFlags &= ~kVerdictDataMatrix; };
    const int n = static_cast<int>(points.size());
    if (!m_contourImg || n < m_contourImg->m_minDMContourLength) return fail();
    const int w = r.boundingRect.width, h = r.boundingRect.height;
    const int side = m_contourImg->m_minDMBlockSide;
    // A minimum side of 0 switches this limit off.
    if (side > 0 && (h < side || w < side)) return fail();
    // The thinnest rectangular extension size, 8 x 144, is 0.056.
    if (MinOverMax(static_cast<float>(w), static_cast<float>(h)) < 0.05f) return fail();
    r.ComputeSideLengths();
    const float* s = r.sideLengths;
    const float r0 = MinOverMax(s[0], s[2]), r1 = MinOverMax(s[1], s[3]);
    int e;
    // One pair of opposite sides is very unequal and the other alike, so the quad is a wedge. The
    // two middle lengths then give the half perimeter: 40, 40, 10, 38 sort to 10, 38, 40, 40 and e
    // = 78.
    if ((r0 < 0.4f && r1 > 0.7f) || (r1 < 0.4f && r0 > 0.7f)) {
        int sides[4] = {static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]), static_cast<int>(s[3])};
        std::sort(sides, sides + 4);
        e = sides[1] + sides[2];
    } else {
        e = static_cast<int>(std::max(s[0], s[2])) + static_cast<int>(std::max(s[1], s[3]));
    }
    // A plain upright square of side 40 has about 160 points against e = 80, a ratio of 2, so the
    // limit of 1.9 lets it pass as well.
    if (e > 0 && static_cast<float>(n) / e >= 1.9f)
        r.typeFlags |= kVerdictDataMatrix;
    else
        fail();
}

}  // namespace qtx
}  // namespace velorin
