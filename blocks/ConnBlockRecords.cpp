/*
 * Turns the record of a contour that passed a format test into a CodeConnBlock holding corners,
 * centre, length, width and some family-specific extras. The builders treat side k as running from
 * corner k to corner k + 1, so sides 0 and 2 face each other, as do sides 1 and 3. The 1D and
 * Aztec builders compute the side lengths themselves, while the QR, DataBar and PDF417 builders
 * read them from the record and need them filled beforehand. The MaxiCode builder takes its
 * corners and length from the bounding box instead.
 */
#include "blocks/ConnBlockRecords.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

VLPoint_<int> Point(const ContourCorner& c) { return VLPoint_<int>(c.x, c.y); }

void CopyCorners(const VLContourInfo& r, CodeConnBlock& b) {
    for (int k = 0; k < 4; ++k) b.corners[k] = Point(r.corners[k]);
}

// The halves round down: a box at x 10 with width 5 has its centre at 12.
VLPoint_<int> BoxCentre(const VLRect& box) { return VLPoint_<int>((box.width >> 1) + box.x, (box.height >> 1) + box.y); }

// The remainder makes the order of the two ends irrelevant: directions of 20 and 200 degrees both
// give 20.
int SegmentAngle(const ContourCorner& a, const ContourCorner& b) { return DirectionAngleOf(b.x - a.x, b.y - a.y) % 180; }

}  // namespace

// Longest first. The strict comparison returns false for equal lengths, which std::sort requires.
bool CompareBlocksByLength(const CodeConnBlock& a, const CodeConnBlock& b) { return a.length > b.length; }

CodeConnBlock BuildOneDBlock(VLContourInfo& r, int contourIndex, int depth, bool isPostal) {
    r.ComputeSideLengths();
    const float* s = r.sideLengths;
    CodeConnBlock b;
    b.contourIndex = contourIndex;
    // Sides 3 and 0 alone decide which pair is the long one; on a tie, sides 0 and 2 count as
    // long.
    const bool side3Longer = s[3] > s[0];
    int a1, a2;
    if (side3Longer) {
        a1 = SegmentAngle(r.corners[0], r.corners[3]);
        a2 = SegmentAngle(r.corners[1], r.corners[2]);
        // The sum is truncated before the integer halving, so sides of 10.7 and 10.6 give 10.
        b.length = static_cast<int>(s[3] + s[1]) / 2;
        b.width = static_cast<int>(s[0] + s[2]) / 2;
    } else {
        a1 = SegmentAngle(r.corners[0], r.corners[1]);
        a2 = SegmentAngle(r.corners[2], r.corners[3]);
        b.length = static_cast<int>(s[0] + s[2]) / 2;
        b.width = static_cast<int>(s[1] + s[3]) / 2;
    }
    int sum;
    // Directions on both sides of 0 degrees average across it, not to the opposite direction.
    if (std::abs(a1 - a2) / 180.0 > 0.8)
        sum = a1 < 91 ? a1 + 180 - a2 : a2 + 180 - a1;
    else
        sum = a1 + a2;
    // Turns the halved sum by 90 degrees, across the long sides, and picks the sign that keeps the
    // result within 0 to 179. Long sides at 40 and 44 give 132; long sides at 100 and 104 give 12.
    b.angle = sum < 180 ? sum / 2 + 90 : sum / 2 - 90;
    // Also kept on the record, because BuildDataBarBlock takes its block angle from there.
    r.classifierAngle = b.angle;
    CopyCorners(r, b);
    b.centre = BoxCentre(r.boundingRect);
    b.isDarkOnLight = depth % 2 == 0;
    b.longSidesFirst = side3Longer;
    b.isPostal = isPostal;
    return b;
}

CodeConnBlock BuildAztecBlock(VLContourImg& image, int i) {
    ContourInfoList& records = image.GetContourInfos();
    const ContourSet& contours = image.GetContourSet(false);
    const ContourHierarchy& hierarchy = image.GetHierarchy();
    auto points = [&contours](int c) { return static_cast<float>(contours[static_cast<size_t>(c)].size()); };
    VLContourInfo& r = records[static_cast<size_t>(i)];
    r.ComputeSideLengths();
    // A negative pointCount means the record holds no count, so the contour's own size is used.
    const float length = static_cast<float>(r.pointCount >= 0 ? r.pointCount : points(i));
    const int parent = hierarchy[static_cast<size_t>(i)][kHierarchyParent];
    const int grandparent = parent >= 0 ? hierarchy[static_cast<size_t>(parent)][kHierarchyParent] : -1;
    bool full = false;
    // The full form needs two size ratios to fit: against the grandparent and against the contour
    // around that. With 100 points inside 180 and 230 the ratios are 0.56 and 0.43, so the symbol
    // is full. If either contour is absent, it stays compact.
    if (grandparent >= 0) {
        const float r1 = length / points(grandparent);
        const int great = hierarchy[static_cast<size_t>(grandparent)][kHierarchyParent];
        if (r1 > 0.417f && r1 < 0.695f && great >= 0) {
            const float r2 = length / points(great);
            full = r2 > 0.34f && r2 < 0.568f;
        }
    }
    const float* s = r.sideLengths;
    const float pairA = (s[0] + s[2]) / 2, pairB = (s[1] + s[3]) / 2;
    // The perimeter over 20 is a fifth of the mean side. With four sides of 50 the module is 10,
    // and length and width become 90 for compact or 130 for full.
    const float module = (s[0] + s[1] + s[2] + s[3]) / 20;
    const float factor = full ? 2.6f : 1.8f;
    CodeConnBlock b;
    b.contourIndex = i;
    b.isCompact = !full;
    b.length = static_cast<int>(std::max(pairA, pairB) * factor);
    b.width = static_cast<int>(std::min(pairA, pairB) * factor);
    b.maxSymbolSize = static_cast<int>(module * (full ? 151 : 27) * 1.3f);
    b.coreSize = static_cast<int>(module * (full ? 19 : 15) * 1.3f);
    b.moduleSize = module;

    // Out along the enclosing rings while they hug the centre.
    int v = i, k = full ? 3 : 1, steps = k + 1, divisor = 20;
    // Each step follows visitMark to the next contour; a negative mark ends the walk. A compact
    // symbol takes at most one step and a full one at most three.
    for (;;) {
        const int o = records[static_cast<size_t>(v)].visitMark;
        if (o < 0) break;
        const int pv = static_cast<int>(points(v));
        // The division comes first and is an integer one. From 200 points the first step allows a
        // growth of 10 * 16 = 160, so a ring of up to 360 points is accepted. Below 20 points no
        // growth is allowed at all.
        if (static_cast<int>(points(o)) - pv > (pv / divisor) * 16) break;
        --k;
        --steps;
        divisor += 8;
        v = o;
        if (steps <= 1) break;
    }
    // The corners below come from the contour where the walk ended, which need not be the centre
    // contour i.
    image.ComputeContourInfo(v);
    const VLContourInfo& rv = records[static_cast<size_t>(v)];
    const int T = full ? 6 : 3;
    // The fewer rings were reached, the further the corners are pushed out. For a full symbol t
    // falls from 2 with no step to 0.2 after three; for a compact one from 2 to 0.5. The divisor
    // stays positive because k + 1 is at most 4 of 6, or 2 of 3.
    const float t = static_cast<float>(k + 1) / static_cast<float>(T - (k + 1));
    int sx = 0, sy = 0;
    for (int c = 0; c < 4; ++c) {
        sx += rv.corners[c].x;
        sy += rv.corners[c].y;
    }
    b.centre = VLPoint_<int>(sx >> 2, sy >> 2);
    for (int c = 0; c < 4; ++c) {
        const float x = static_cast<float>(rv.corners[c].x), y = static_cast<float>(rv.corners[c].y);
        b.corners[c] = VLPoint_<int>(static_cast<int>((x - b.centre.x) * t + x), static_cast<int>((y - b.centre.y) * t + y));
    }
    return b;
}

CodeConnBlock BuildQRBlock(const VLContourInfo& r, int i, int score) {
    CodeConnBlock b;
    b.contourIndex = i;
    CopyCorners(r, b);
    // One diagonal supplies x and the other y; in a parallelogram both have the same midpoint.
    b.centre = VLPoint_<int>((r.corners[0].x + r.corners[2].x) >> 1, (r.corners[1].y + r.corners[3].y) >> 1);
    const float* s = r.sideLengths;
    const float pairA = (s[0] + s[2]) / 2, pairB = (s[1] + s[3]) / 2;
    b.length = static_cast<int>(std::max(pairA, pairB));
    b.width = static_cast<int>(std::min(pairA, pairB));
    // Keeps the raw score, while the block score below is clamped: 130 is stored here as 130 and
    // there as 100.
    b.patternInfo = score;
    // The QR test score is the block's classification score too: the QR locator hands it on as
    // finder evidence, which the bound judgement of a lone (Micro QR) finder needs.
    b.score = std::min(std::max(score, 0), 100);
    return b;
}

CodeConnBlock BuildDataBarBlock(const VLContourInfo& r, int i, int orientation, int angle) {
    const ContourCorner* c = r.corners;
    const float* s = r.sideLengths;
    // Setting bit 1 folds orientations 1 and 3 into one case; other values, including an unset -1,
    // take the second branch.
    const int o = orientation | 2;
    double base, cross, edge;
    if (o == 3) {
        base = s[1] + s[3];
        // The cross product divided by the edge length is the signed distance of corner 1 from the
        // line through corners 0 and 3. The other branch measures corner 2 against the line
        // through corners 1 and 0.
        cross = double(c[1].x - c[0].x) * (c[3].y - c[0].y) - double(c[1].y - c[0].y) * (c[3].x - c[0].x);
        edge = std::hypot(double(c[3].x - c[0].x), double(c[3].y - c[0].y));
    } else {
        base = s[0] + s[2];
        cross = double(c[2].x - c[1].x) * (c[0].y - c[1].y) - double(c[2].y - c[1].y) * (c[0].x - c[1].x);
        edge = std::hypot(double(c[0].x - c[1].x), double(c[0].y - c[1].y));
    }
    // A degenerate edge leaves no line to measure from.
    const float dist = edge > 0 ? static_cast<float>(cross / edge) : 0.0f;
    const double sine = std::sin(angle * 3.141592653 / 180);
    CodeConnBlock b;
    b.contourIndex = i;
    // Where the sine vanishes the distance itself is the length.
    const double along = dist / sine;
    // Dividing by the sine turns the perpendicular distance into a length along the slanted
    // direction: 40 at 30 degrees becomes 80. At angle 0 the quotient is not finite, and the
    // distance is used. The range test is needed because converting a double too large for int is
    // undefined.
    b.length = std::isfinite(along) && std::fabs(along) < 2147483647.0 ? static_cast<int>(along) : static_cast<int>(dist);
    b.width = static_cast<int>(base) / 2;
    // The angle parameter serves only the length above; the block's angle is the one stored on the
    // record.
    b.angle = r.classifierAngle;
    b.centre = BoxCentre(r.boundingRect);
    CopyCorners(r, b);
    b.isWide = o != 3;
    return b;
}

CodeConnBlock BuildPdf417Block(const VLContourInfo& r, int i, int u, int skew) {
    // Masking with 3 wraps the side number, so side 3 runs from corner 3 back to corner 0. The
    // centre is the middle of this one side, not of the whole contour.
    const ContourCorner& a = r.corners[u & 3];
    const ContourCorner& e = r.corners[(u + 1) & 3];
    CodeConnBlock b;
    b.contourIndex = i;
    b.centre = VLPoint_<int>((a.x + e.x) >> 1, (a.y + e.y) >> 1);
    b.angle = SegmentAngle(a, e);
    b.length = static_cast<int>(std::hypot(double(e.x - a.x), double(e.y - a.y)) + 0.5);
    // The mean of the two sides adjoining side u, rounded to nearest like the length.
    b.width = static_cast<int>((r.sideLengths[(u + 1) & 3] + r.sideLengths[(u + 3) & 3]) * 0.5f + 0.5f);
    b.sideIndex = u;
    b.markedEdgeAngleOffset = skew;
    CopyCorners(r, b);
    return b;
}

CodeConnBlock BuildMaxiCodeBlock(const ContourInfoList& records, int j, float score, int fitScore, int marker,
                                 const VLPoint_<int>& centre, int depth) {
    CodeConnBlock b;
    b.contourIndex = j;
    // The float score travels in moduleSize, while the fit score and the marker use patternInfo
    // and sideIndex.
    b.moduleSize = score;
    b.patternInfo = fitScore;
    b.sideIndex = marker;
    b.centre = centre;
    b.isDarkOnLight = depth % 2 == 0;
    const VLRect& box = records[static_cast<size_t>(j)].boundingRect;
    // The corners are the outermost pixels inside the box: x 10 with width 20 puts the right
    // corners at 29.
    b.corners[0] = VLPoint_<int>(box.x, box.y);
    b.corners[1] = VLPoint_<int>(box.x + box.width - 1, box.y);
    b.corners[2] = VLPoint_<int>(box.x + box.width - 1, box.y + box.height - 1);
    b.corners[3] = VLPoint_<int>(box.x, box.y + box.height - 1);
    b.length = std::max(box.width, box.height);
    b.width = 0;
    b.angle = 0;
    return b;
}

}  // namespace qtx
}  // namespace velorin
