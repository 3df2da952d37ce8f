/*
 * Turns finder-pattern records into code areas: it works out which sides of a pattern face the
 * rest of the symbol, links patterns that face each other, and joins two links at a right angle
 * into a triple. AnalysePatternSides has to run on a record first, because its probes, side order
 * and side scores steer the sector search and the linking. AssembleQRPatterns then searches from
 * the free patterns, and a triple gets its fourth corner where the outer sides of its two partners
 * meet. Patterns refer to one another by index, so the vector must keep its order throughout and
 * the region's spatial index must hold the same indices. The used flag, links and linked sides are
 * shared state, written by linking and triple forming and reset when a triple is given up.
 */
#include "locate/QRLocatorBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contour/VLContourImgBase.h"
#include "geometry/LineIntersection.h"
#include "core/VLLogger.h"
#include "geometry/ProbeLine.h"
#include "geometry/ProbeLineRuns.h"
#include "geometry/Quad.h"
#include "imaging/GeometricTransforms.h"
#include "locate/OneDRunHelpers.h"

namespace velorin {
namespace qtx {

namespace {

// Degrees by which the two legs of a triple may miss 90, by aspect class: the more stretched the
// pattern, the more skew is accepted.
const int kRightAngleTolerance[3] = {30, 40, 50};
// Largest ratio of the longer to the shorter leg, by aspect class. Ratios in the top 0.3 below the
// limit still pass, but JudgeTriple reports them as lopsided.
const float kLegRatioLimit[3] = {1.5f, 1.7f, 1.9f};

// The unset class 255 also lands on 2, so an unclassified pattern gets the loosest limits.
int AspectIndex(uint8_t aspectClass) { return aspectClass > 2 ? 2 : aspectClass; }

// Both angles must already be reduced to 0..359. The second test covers the wrap at 360: 358 and 3
// differ by 355, which is really 5 degrees.
bool Within8Degrees(int a, int b) {
    const int d = std::abs(a - b);
    return d <= 8 || d >= 352;
}

// Makes a pattern available to LinkPatterns again. Probes, side order and side scores stay, so it
// needs no new analysis; links that other records hold to it are not touched.
void ReleasePattern(QRPatternRecord& p) {
    p.used = false;
    p.linkedSide = p.secondLinkedSide = -1;
    for (int32_t& l : p.links) l = -1;
}

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

}  // namespace

// The defaults double as "not known yet": a module size below 1 and aspect class 255 make
// AnalysePatternSides derive them, and -1 stands for no link or no linked side. Type 3 is the
// undecided state, which the analysis may turn into 1 or 2.
QRPatternRecord::QRPatternRecord()
    : sideScores{0, 0, 0, 0},
      sideOrder{0, 0, 0, 0},
      links{-1, -1, -1, -1},
      linkScore(0),
      score(0),
      used(false),
      area(0.0f),
      moduleSize(-1.0f),
      linkedSide(-1),
      secondLinkedSide(-1),
      aspectClass(255),
      timingCorner(0),
      type(3),
      confidence(100) {}

// The binary image's own size comes first because the probes read pixels from it. The region's
// size is the fallback, and 0 is returned without a region.
int QTXQRLocatorBase::ImageWidth() const {
    if (!m_region) return 0;
    return m_region->m_binaryImage ? m_region->m_binaryImage->Cols() : m_region->m_width;
}

int QTXQRLocatorBase::ImageHeight() const {
    if (!m_region) return 0;
    return m_region->m_binaryImage ? m_region->m_binaryImage->Rows() : m_region->m_height;
}

// Tests whether a segment looks like a timing line for module size x in pixels. It cuts the pixels
// into runs of one colour and accepts once enough of them are about one module long; a long solid
// run or three odd runs in a row reject it.
bool QTXQRLocatorBase::CheckTimingRuns(const VL_LineSegmentEnhanced& segment, float x) const {
    if (!m_region || !m_region->m_binaryImage || !(x > 0.0f)) return false;
    const VLMatrix& img = *m_region->m_binaryImage;
    std::vector<VLPoint_<int>> points;
    segment.GetPixelPoints(points, 0, 1, -1);
    const int n = static_cast<int>(points.size());
    // Pixels outside the image count as light, so a segment that leaves the image is read as
    // running into a light area.
    auto dark = [&](int i) {
        const VLPoint_<int>& p = points[i];
        return img.IsInside(p.x, p.y) && img.Ptr<uint8_t>(p.y)[p.x] < 128;
    };
    // Leading light pixels carry no run information and are skipped. A segment without a dark
    // pixel fails here.
    int first = 0;
    while (first < n && !dark(first)) ++first;
    if (first >= n) return false;
    // c is the number of modules that fit on the segment, rounded, and half of them must show up
    // as runs. With 142 points and x = 10, c is 14 and 7 module runs are needed.
    const int c = static_cast<int>((n - 2) / x + 0.5f);
    const int needed = c / 2;
    // A run covering over 40% of the remaining pixels means a solid or empty area, not alternating
    // modules. The test comes before the last-run test, so it applies to the final run as well.
    const float limit = 0.4f * (n - first - 1);
    int moduleRuns = 0, oddInRow = 0, walked = 0;
    for (int i = first; i < n;) {
        const bool colour = dark(i);
        int j = i;
        while (j + 1 < n && dark(j + 1) == colour) ++j;
        const int length = j - i + 1;
        if (length > limit) return false;
        const bool last = j == n - 1;
        // The segment's end may cut the last run short, so it is not counted. The verdict rests on
        // the runs before it, over 60% of which must fit; walked > 0 also guards the division.
        if (last) return walked > 0 && static_cast<float>(moduleRuns) / walked > 0.6f;
        // With x = 10 this accepts runs of 6 to 19 pixels. One fitting run clears the count of odd
        // ones, so isolated noise does not reject the line.
        if (length > 0.5f * x && length < 2 * x) {
            ++moduleRuns;
            oddInRow = 0;
        } else if (++oddInRow == 3) {
            return false;
        }
        ++walked;
        if (moduleRuns >= needed) return true;
        i = j + 1;
    }
    return false;
}

// Judges a as the corner between partners p and q. It returns -2 to reject, 0 for balanced legs,
// -1 when the leg to p is clearly longer and 1 when the leg to q is. The partners' linkedSide must
// be set beforehand, as LinkPatterns does.
int QTXQRLocatorBase::JudgeTriple(const std::vector<QRPatternRecord>& patterns, int a, int p, int q) const {
    if (p == q) return -2;
    const QRPatternRecord& A = patterns[a];
    const QRPatternRecord& P = patterns[p];
    const QRPatternRecord& Q = patterns[q];
    const int cls = AspectIndex(A.aspectClass);
    const VL_LineSegmentEnhanced L1(P.centre, A.centre), L2(Q.centre, A.centre);
    // Reducing to 180 drops the sense of each leg, so just the angle between the two lines counts.
    // Directions of 10 and 275 become 10 and 95, differ by 85, and give a deviation of 5.
    const int dev = std::abs(std::abs(L1.GetDirectionAngle() % 180 - L2.GetDirectionAngle() % 180) - 90);
    if (dev > kRightAngleTolerance[cls]) return -2;
    // The leg runs from the partner to the corner pattern, so the partner's linked probe, which
    // points outward, must agree with it to within 45 degrees. Differences above 315 are the same
    // case across the wrap at 360.
    auto facing = [](const VL_LineSegmentEnhanced& leg, const QRPatternRecord& r) {
        if (r.linkedSide < 0 || r.linkedSide > 3) return false;
        const int d = std::abs(leg.GetDirectionAngle() - r.probes[r.linkedSide].GetDirectionAngle() % 360);
        return d < 45 || d > 315;
    };
    if (!facing(L1, P) || !facing(L2, Q)) return -2;
    const float g = L1.GetLength(), h = L2.GetLength(), R = kLegRatioLimit[cls];
    const float longer = std::max(g, h), shorter = std::min(g, h);
    if (longer > R * shorter) return -2;
    // With class 0 and a shorter leg of 100, a longer leg up to 120 is balanced, one up to 150 is
    // lopsided, and anything beyond was rejected above. AssembleQRPatterns uses the sign to pick
    // the far partner.
    if (longer > (R - 0.3f) * shorter) return g > h ? -1 : 1;
    return 0;
}

// Looks for two links on neighbouring sides of a, since links on opposite sides cannot form a
// corner, and takes the first pair JudgeTriple accepts. On success the three patterns are marked
// used, which keeps LinkPatterns from offering them to other seeds.
bool QTXQRLocatorBase::FormTriple(std::vector<QRPatternRecord>& patterns, QRPatternTriple& triple, int a) const {
    QRPatternRecord& A = patterns[a];
    for (int i = 0; i < 4; ++i) {
        // The link on side i becomes the second partner and the one on the next side the first.
        // This fixes the turning direction on which BuildCodeAreaFromTriple's corner slots depend.
        const int d = A.links[i], c = A.links[(i + 1) & 3];
        if (d < 0 || c < 0) continue;
        const int kind = JudgeTriple(patterns, a, c, d);
        if (kind == -2) continue;
        // Side i ends at corner i + 1, where the next side starts. So secondLinkedSide is also the
        // index of the corner between the two links, and BuildCodeAreaFromTriple uses it that way.
        A.linkedSide = i;
        A.secondLinkedSide = (i + 1) & 3;
        A.used = patterns[c].used = patterns[d].used = true;
        triple = QRPatternTriple{c, a, d, kind};
        return true;
    }
    return false;
}

// A QR code has three finder patterns, so a fourth of similar size inside the area suggests that
// the triple mixes patterns of different codes. The area built here is temporary and serves just
// this test.
bool QTXQRLocatorBase::CheckTripleArea(const std::vector<QRPatternRecord>& patterns,
                                       const QRPatternTriple& triple) const {
    QTX_CodeArea area(ImageWidth(), ImageHeight());
    BuildCodeAreaFromTriple(area, triple, patterns);
    const float m = (patterns[triple.firstPartner].area + patterns[triple.topLeft].area +
                     patterns[triple.secondPartner].area) / 3;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const int k = static_cast<int>(i);
        if (k == triple.firstPartner || k == triple.topLeft || k == triple.secondPartner) continue;
        // Similar means between 80% and 120% of the triple's mean area: for a mean of 1000, above
        // 800 and below 1200. Much smaller or larger patterns do not speak against the triple.
        if (area.LocatePoint(patterns[i].centre, 1) == 4 && patterns[i].area > 0.8f * m && patterns[i].area < 1.2f * m)
            return false;
    }
    return true;
}

// Derives the four corners of the code. Three are the outer corners of the patterns, and the
// fourth is where the partners' outer sides cross. It returns false, with the corners not set,
// when a linked side is missing or no crossing is found.
bool QTXQRLocatorBase::BuildCodeAreaFromTriple(QTX_CodeArea& area, const QRPatternTriple& t,
                                               const std::vector<QRPatternRecord>& patterns) const {
    const QRPatternRecord& c = patterns[t.firstPartner];
    const QRPatternRecord& a = patterns[t.topLeft];
    const QRPatternRecord& d = patterns[t.secondPartner];
    // Area corner 0 belongs to the corner pattern, 3 to the first partner and 1 to the second.
    // Slot 2 is the corner without a finder pattern.
    const int slots[3] = {3, 0, 1};
    const QRPatternRecord* records[3] = {&c, &a, &d};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) area.cornerEvidence[slots[i]].corners[k] = records[i]->corners[k];
    if (c.linkedSide < 0 || d.linkedSide < 0 || a.secondLinkedSide < 0) return false;

    // Side s runs from corner s to s + 1, so corners s + 2 and s + 3 span the side opposite the
    // linked one. That is the partner's side farthest from the corner pattern, and it lies on the
    // border of the code.
    const int cl = c.linkedSide & 3, dl = d.linkedSide & 3;
    const VL_LineSegment line1(c.corners[(cl + 3) & 3], c.corners[(cl + 2) & 3]);
    const VL_LineSegment line2(d.corners[(dl + 3) & 3], d.corners[(dl + 2) & 3]);
    VLPoint_<int> P;
    if (!CalcLineIntersection(line1, line2, P, ImageWidth(), ImageHeight(), 0.1f)) return false;

    // Of the two ends of the linked side, the one nearer the fourth corner is the pattern's inner
    // corner. The corner two steps on is then diagonally opposite, which makes it the outer one.
    // With side 1 linked and corner 2 nearer, the outer corner is 0.
    auto nearer = [&P](const QRPatternRecord& r, int side) {
        return Distance(r.corners[(side + 1) & 3], P) < Distance(r.corners[side], P) ? (side + 1) & 3 : side;
    };
    const int uc = nearer(c, cl), ud = nearer(d, dl);
    const int aAnchor = a.secondLinkedSide & 3;
    VLPoint_<int> corners[4];
    corners[3] = c.corners[(uc + 2) & 3];
    corners[1] = d.corners[(ud + 2) & 3];
    corners[0] = a.corners[(aAnchor + 2) & 3];
    corners[2] = P;

    // The timing scores are reset before the evidence calls, so nothing those calls record can be
    // wiped afterwards.
    for (CodeAreaLineRecord& r : area.timingRecords) r.score = -1;
    const int anchors[3] = {uc, aAnchor, ud};
    for (int i = 0; i < 3; ++i) WritePatternEvidence(area, slots[i], *records[i], anchors[i]);
    area.formatContainer.locatedFormatGroup |= LFG_QR;
    area.formatContainer.formatConfidence[3] = 100;
    area.moduleSize = (c.moduleSize + a.moduleSize + d.moduleSize) / 3;
    area.SetCorners(corners);
    return true;
}

// Decides which sides of a pattern face data and which face the outside, and looks for timing
// lines. Two hypotheses run side by side: row 0 with long probes leads to type 1, row 1 with short
// probes to type 2. The better one fills sideOrder, sideScores and the timing records that linking
// relies on.
void QTXQRLocatorBase::AnalysePatternSides(QRPatternRecord& R) const {
    if (!m_region || !m_region->m_binaryImage) return;
    const VLMatrix& img = *m_region->m_binaryImage;
    const uint32_t mask = static_cast<uint32_t>(m_region->m_formatIds);
    // The format mask switches each hypothesis on or off. A row that is off is still measured in
    // step 3, but the later steps skip it and step 9 rules it out.
    const bool used[2] = {(mask & 0x4000000u) != 0, (mask & 0x40000000u) != 0};

    // 1. Edges, area, aspect class. A region turned by the text filter has its contours, lines
    // and binary image in the turned frame, so the corners are already where the probes look.
    VLPoint_<int> q[4];
    for (int i = 0; i < 4; ++i) q[i] = R.corners[i];
    float len[4];
    for (int i = 0; i < 4; ++i) {
        R.edges[i] = VL_LineSegmentEnhanced(q[i], q[(i + 1) & 3]);
        len[i] = R.edges[i].GetLength();
    }
    // The class comes from the ratio of the two sums of opposite sides, turned so that it is at
    // least 1: sides of 40 and 30 give 1.33 and class 1. A class already set is kept.
    R.area = static_cast<float>(VL_Quad(q).GetArea());
    if (R.aspectClass == 255) {
        const float b = len[1] + len[3];
        float r = b > 0.0f ? (len[0] + len[2]) / b : 1.0f;
        if (r > 0.0f && r < 1.0f) r = 1.0f / r;
        R.aspectClass = r < 1.19f ? 0 : (r < 1.61f ? 1 : 2);
    }
    // 2. Module size.
    if (R.moduleSize < 1.0f) R.moduleSize = (len[0] + len[1] + len[2] + len[3]) / 28;
    // A finder pattern is 7 modules wide, so its perimeter is 28 modules and sides of 70 pixels
    // give 10. ms keeps this estimate for the steps below, even when step 9 replaces R.moduleSize
    // with one measured on a timing line.
    const float ms = R.moduleSize;

    // 3. Outward and short probes.
    float share[2][4], raw[2][4], devSum[2][4] = {};
    // The pixel count reported as skipped by the ratio helper. Step 5 adds it to its offsets, to
    // get the parallel lines clear of the pattern's own edge.
    int ring[2][4] = {};
    bool marked[2][4] = {};
    int markedCount[2] = {0, 0};
    VL_LineSegmentEnhanced shortProbe[4];
    // Marked means taken for an outer side. The share of 100 is far above a real ratio, and the
    // early return keeps markedCount right when a side is marked twice.
    auto mark = [&](int m, int i) {
        if (marked[m][i]) return;
        marked[m][i] = true;
        share[m][i] = 100.0f;
        ++markedCount[m];
    };
    // raw still holds the measured share, so the side goes back to its state before marking. Call
    // it for marked sides, or the count goes wrong.
    auto unmark = [&](int m, int i) {
        marked[m][i] = false;
        share[m][i] = raw[m][i];
        --markedCount[m];
    };
    auto midpoint = [](const VL_LineSegmentEnhanced& e) {
        return VLPoint_<int>((e.start.x + e.end.x) >> 1, (e.start.y + e.end.y) >> 1);
    };
    // Each probe starts in the middle of side i and points away from the pattern, on the line
    // through the midpoints of side i and the opposite side.
    for (int i = 0; i < 4; ++i) {
        VL_LineSegmentEnhanced across(midpoint(R.edges[(i + 2) & 3]), midpoint(R.edges[i]));
        across.Extend(1, 2.0f, true);
        R.probes[i] = VL_LineSegmentEnhanced(midpoint(R.edges[i]), across.end);
        float ratio;
        // A result of -1 or a black share under 6% marks the side at once: data modules beyond it
        // would show more black.
        int skipped = onedruns::GetBlackRatioOnSegment(img, R.probes[i], ratio, 1);
        raw[0][i] = share[0][i] = skipped == -1 ? 100.0f : ratio;
        ring[0][i] = std::max(skipped, 0);
        if (skipped == -1 || ratio < 0.06f) mark(0, i);

        shortProbe[i] = R.probes[i];
        shortProbe[i].Extend(1, -0.68f, true);
        VL_LineSegmentEnhanced moved(shortProbe[i]);
        const int sideAngle = R.edges[(i + 2) & 3].GetDirectionAngle();
        const float sideLen = len[(i + 2) & 3];
        float best = -1.0f;
        int bestRing = 0;
        bool outside = false;
        // The short probe is tried in the middle, then a quarter side along, then a quarter side
        // the other way: for a side of 40 the moves are +10 and -20. The blackest position counts,
        // so a light patch in one place does not make the side look outer; one position outside
        // the image settles it.
        for (int step = 0; step < 3 && !outside; ++step) {
            if (step == 1) moved.TranslateByAngle(sideAngle, static_cast<int>(0.25f * sideLen + 0.5f));
            if (step == 2) moved.TranslateByAngle(sideAngle + 180, static_cast<int>(0.5f * sideLen + 0.5f));
            skipped = onedruns::GetBlackRatioOnSegment(img, moved, ratio, 1);
            if (skipped == -1) {
                outside = true;
                break;
            }
            if (ratio > best) {
                best = ratio;
                bestRing = skipped;
            }
        }
        raw[1][i] = share[1][i] = outside ? 100.0f : best;
        ring[1][i] = bestRing;
        if (outside || best < 0.06f) mark(1, i);
    }
    // 4. Two outer sides at least.
    for (int m = 0; m < 2; ++m) {
        if (!used[m] || markedCount[m] >= 2) continue;
        // Goes from the lightest side up and accepts shares under 10%, a looser limit than the 6%
        // above. Fewer than two marks may remain.
        int order[4] = {0, 1, 2, 3};
        std::stable_sort(order, order + 4, [&](int a, int b) { return share[m][a] < share[m][b]; });
        for (int o = 0; o < 4 && markedCount[m] < 2; ++o)
            if (!marked[m][order[o]] && share[m][order[o]] < 0.1f) mark(m, order[o]);
    }
    // 5. Lines parallel to the side: a data area beyond it is grey, a quiet zone or solid area is not.
    const int P = static_cast<int>(1.5f * ms + 0.5f), t = static_cast<int>(ms + 0.5f);
    // The line keeps moving, so the offsets add up. With a module size of 10 and no skipped
    // pixels, row 0 looks 15, 25, 40 and 50 pixels beyond the side, and row 1 looks 15, 25 and 35.
    const int offsets[2][4] = {{P, t, P, t}, {P, t, t, 0}};
    const int offsetCount[2] = {4, 3};
    for (int m = 0; m < 2; ++m) {
        if (!used[m]) continue;
        for (int i = 0; i < 4; ++i) {
            if (marked[m][i]) continue;
            VL_LineSegmentEnhanced line(R.edges[i]);
            const int outward = R.probes[i].GetDirectionAngle();
            int extremes = 0;
            for (int o = 0; o < offsetCount[m]; ++o) {
                line.TranslateByAngle(outward, offsets[m][o] + ring[m][i]);
                float w;
                onedruns::GetBlackRatioOnSegment(img, line, w, 0);
                // Measures greyness: 0 for a line all black or all white, up to 0.5 for an even
                // mix. Step 6 uses the sum to find the weakest mark.
                devSum[m][i] += std::min(w, 1.0f - w);
                // One extreme line can occur by chance in data, so two are needed to mark the
                // side.
                if ((w > 0.96f || w < 0.1f) && ++extremes == 2) {
                    mark(m, i);
                    break;
                }
            }
        }
    }
    // 6. Back to two outer sides.
    for (int m = 0; m < 2; ++m) {
        while (used[m] && markedCount[m] > 2) {
            // Sides marked in step 5 go first, the greyest one leading, because they have a
            // devSum; sides marked earlier were skipped there and have 0. After those the blackest
            // measured side is dropped. Sides whose raw share is 100 left the image and stay
            // outer, so more than two marks can remain.
            int pick = -1;
            for (int i = 0; i < 4; ++i)
                if (marked[m][i] && devSum[m][i] > 0.0f && (pick < 0 || devSum[m][i] > devSum[m][pick])) pick = i;
            if (pick < 0)
                for (int i = 0; i < 4; ++i)
                    if (marked[m][i] && raw[m][i] <= 99.0f && (pick < 0 || raw[m][i] > raw[m][pick])) pick = i;
            if (pick < 0) break;
            unmark(m, pick);
        }
    }
    // 7. Side values and inner-side pairs.
    float value[2][4];
    int listed[2][4];
    std::vector<std::pair<int, int>> pairs[2];
    for (int m = 0; m < 2; ++m) {
        for (int i = 0; i < 4; ++i) {
            // The closer a share is to one half, the more the side looks like data and the smaller
            // its value. Unmarked sides stay at 0.5 or below, marked ones get 99.5, and the limit
            // of 5 used later separates the two.
            value[m][i] = marked[m][i] ? 99.5f : std::fabs(share[m][i] - 0.5f);
            listed[m][i] = i;
        }
        std::stable_sort(listed[m], listed[m] + 4, [&](int a, int b) { return value[m][a] < value[m][b]; });
        // The two sides facing data meet at a corner. If the best two are opposite, the third
        // takes second place: 0, 2, 1, 3 becomes 0, 1, 2, 3.
        if (std::abs(listed[m][0] - listed[m][1]) == 2) std::swap(listed[m][1], listed[m][2]);
        if (!used[m]) continue;
        // Collects neighbouring unmarked sides. The most data-like pair comes first, which matters
        // because step 8 stops at the first convincing one.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) {
                const int x = listed[m][a], y = listed[m][b];
                if (((x + 1) & 3) != y && ((y + 1) & 3) != x) continue;
                if (value[m][x] <= 5 && value[m][y] <= 5) pairs[m].emplace_back(x, y);
            }
    }
    // 8. Timing probes from the inner corner of each pair.
    CodeAreaLineRecord best[2][2];
    int timingCorner[2] = {-1, -1};
    BinaryProbeLineParams params;
    params.image = &img;
    params.step = 1;
    params.runMode = ms > 10 ? 1 : 0;
    params.runLimit = 16;
    params.runReserve = -1;
    params.startColour = 255;
    params.dropOpenRun = true;
    params.voteNeighbours = 1;
    for (int m = 0; m < 2; ++m) {
        for (const auto& pr : pairs[m]) {
            // Sides x and x + 1 share corner x + 1: the pair 1 and 2 gives corner 2, and 3 and 0
            // gives corner 0.
            const int c = ((pr.first + 1) & 3) == pr.second ? pr.second : pr.first;
            CodeAreaLineRecord rec[2];
            int scores[2] = {0, 0};
            for (int k = 1; k <= 2; ++k) {
                const int u = k == 1 ? (c + 3) & 3 : (c + 1) & 3;
                const int sIdx = k == 1 ? (c + 3) & 3 : c;
                // A fourteenth of a side is half a module, so a side of 70 pixels gives 5 and the
                // probe runs through the middle of a module row. Row 0 starts next to the shared
                // corner, where a QR code's timing line leaves the pattern. Row 1 starts next to
                // the far end of the side, because Micro QR has its timing lines along the outer
                // edge.
                const int dx = static_cast<int>((q[u].x - q[c].x) / 14.0f + 0.5f);
                const int dy = static_cast<int>((q[u].y - q[c].y) / 14.0f + 0.5f);
                const VL_LineSegmentEnhanced& along = m == 0 ? R.probes[sIdx] : shortProbe[sIdx];
                const VLPoint_<int> start = m == 0 ? VLPoint_<int>(q[c].x + dx, q[c].y + dy)
                                                   : VLPoint_<int>(q[u].x - dx, q[u].y - dy);
                params.start = start;
                params.end = VLPoint_<int>(start.x + along.end.x - along.start.x, start.y + along.end.y - along.start.y);
                VL_BinaryImageProbeLine probe(params, 0);
                RunWidthClass judged;
                probe.ClassifyRunWidths(judged, false);
                int score = 0;
                // Other kinds leave the score at 0, and a score under 70 is not recorded.
                if (judged.kind == 3) score = judged.score;
                if (judged.kind == 6 && m == 1) score = 2 * judged.score;
                scores[k - 1] = score;
                if (score >= 70) {
                    rec[k - 1].start = params.start;
                    rec[k - 1].end = params.end;
                    rec[k - 1].moduleSize = judged.meanWidth;
                    rec[k - 1].score = score;
                }
            }
            // Row 1 needs both timing lines from the same pattern; with one alone, neither counts.
            if (m == 1 && !(scores[0] >= 70 && scores[1] >= 70)) rec[0].score = rec[1].score = -1;
            const int bestMax = std::max(best[m][0].score, best[m][1].score);
            if (std::max(rec[0].score, rec[1].score) > bestMax) {
                best[m][0] = rec[0];
                best[m][1] = rec[1];
                timingCorner[m] = c;
                const int prev = (c + 3) & 3;
                // A side with a timing line gets its negated score, and its neighbour -1. The
                // guard protects a side that already has a score: with 90 and 80, prev becomes -90
                // and c ends at -80, while the closing -1 for prev is refused.
                auto set = [&](int side, float v) {
                    if (value[m][side] >= -10.0f) value[m][side] = v;
                };
                if (rec[0].score > 0) {
                    set(prev, -static_cast<float>(rec[0].score));
                    set(c, -1.0f);
                }
                if (rec[1].score > 0) {
                    set(c, -static_cast<float>(rec[1].score));
                    set(prev, -1.0f);
                }
            }
            // One strong line is enough for row 0, whereas row 1 is as good as its weaker line.
            // Above 80 the remaining pairs are not tried.
            const int done = m == 0 ? std::max(best[m][0].score, best[m][1].score)
                                    : std::min(best[m][0].score, best[m][1].score);
            if (done > 80) break;
        }
    }
    // 9. Decision.
    bool micro = std::min(best[1][0].score, best[1][1].score) >= 70 &&
                 std::max(best[0][0].score, best[0][1].score) <= 80;
    // The micro reading needs both of its lines at 70 or more and no ordinary line above 80. A
    // format missing from the mask overrides that; when both are missing, the second test wins and
    // the type is 1.
    if (!used[0]) {
        R.type = 2;
        micro = true;
    }
    if (!used[1]) {
        R.type = 1;
        micro = false;
    }
    // From here on one row is used for everything, so timing records, timing corner and side
    // scores come from the same hypothesis.
    const int chosen = micro ? 1 : 0;
    if (timingCorner[0] >= 0 || timingCorner[1] >= 0) {
        R.timingRecords[0] = best[chosen][0];
        R.timingRecords[1] = best[chosen][1];
        if (R.timingRecords[0].score > 0)
            R.moduleSize = R.timingRecords[0].moduleSize;
        else if (R.timingRecords[1].score > 0)
            R.moduleSize = R.timingRecords[1].moduleSize;
        // Type 1 needs both lines, or a single one of at least 81. With weaker evidence the type
        // stays as it was.
        if (micro)
            R.type = 2;
        else if ((R.timingRecords[0].score > 0 && R.timingRecords[1].score > 0) ||
                 std::max(R.timingRecords[0].score, R.timingRecords[1].score) >= 81)
            R.type = 1;
        R.timingCorner = static_cast<uint8_t>(std::max(timingCorner[chosen], 0));
    }
    // Ascending order puts sides with a timing line first, then their neighbours, then grey sides,
    // and outer sides last. Searching and linking follow this order.
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [&](int a, int b) { return value[chosen][a] < value[chosen][b]; });
    for (int o = 0; o < 4; ++o) {
        const int i = order[o];
        const float v = value[chosen][i];
        R.sideOrder[o] = static_cast<uint8_t>(i);
        // Gives 100 for a timing line, 60 for its neighbour, 20 for a side that merely looks like
        // data, and -99 for an outer side with its 99.5. Linking ignores sides at 0 or below.
        R.sideScores[i] = v < -10.0f ? 100 : (v == -1.0f ? 60 : (v <= 5.0f ? 20 : static_cast<int>(-v)));
    }
}

// Created on first use and held by the region, so locators working on the same region share one
// index. The result is null without a region.
VLSpatialIndexOfPolygons* QTXQRLocatorBase::PatternIndex() const {
    if (!m_region) return nullptr;
    if (!m_region->m_qrPatternIndex)
        m_region->m_qrPatternIndex = new VLSpatialIndexOfPolygons(m_region->m_height, m_region->m_width, 4);
    return m_region->m_qrPatternIndex.Get();
}

// Collects the index cells of a narrow triangle that opens 10 degrees to either side of the probe
// and reaches length pixels from its start. The start point closes the quad as its fourth corner.
// The cells are in the index's base-level grid, not in pixels.
void QTXQRLocatorBase::GetSectorCells(const VL_LineSegmentEnhanced& probe, std::vector<VLPoint_<int>>& cells,
                                      int length) const {
    cells.clear();
    const VLSpatialIndexOfPolygons* index = PatternIndex();
    if (!index || index->IsInvalid()) return;
    const VLPoint_<int> p = probe.start;
    const float pi = 3.141592653f;
    const int a = probe.GetDirectionAngle();
    auto end = [&](int degrees) {
        const float t = static_cast<float>(degrees) * pi / 180.0f;
        return VLPoint_<int>(static_cast<int>(p.x + length * std::cos(t)), static_cast<int>(p.y + length * std::sin(t)));
    };
    const VLPoint_<int> q[4] = {p, end(a - 10), end(a + 10), p};
    VL_Quad sector(q);
    sector.GetInnerPixels(cells, 1, index->GetBaseLog2(), ImageWidth(), ImageHeight());
}

// Reads the pattern indices stored in the cells, leaving out own, the searching pattern. Cells
// beyond the grid are skipped, and a pattern stored in several cells is returned several times,
// which LinkPatterns copes with.
void QTXQRLocatorBase::GetPatternsInCells(const std::vector<VLPoint_<int>>& cells, std::vector<int>& out,
                                          int own) const {
    out.clear();
    const VLSpatialIndexOfPolygons* index = PatternIndex();
    if (!index || index->IsInvalid()) return;
    for (const VLPoint_<int>& c : cells) {
        if (c.x < 0 || c.y < 0 || c.y >= index->GetLevelRows(0) || c.x >= index->GetLevelCols(0)) continue;
        for (int32_t item : index->Cell(0, c.y, c.x).items)
            if (item != own) out.push_back(item);
    }
}

// Tries to link side k of pattern a to one of the candidates, which it filters and sorts in place.
// It returns a score above 74 when a link exists or was made, and 0 otherwise. The nearest
// candidate that scores high enough is taken, not the best of all.
int QTXQRLocatorBase::LinkPatterns(std::vector<int>& candidates, std::vector<QRPatternRecord>& patterns, int a,
                                   int k, bool check) const {
    QRPatternRecord& A = patterns[a];
    if (A.type == 2 || candidates.empty()) return 0;
    const int n = static_cast<int>(patterns.size());
    // Indices outside the vector would be read out of bounds below, so they are dropped before the
    // sort looks at centres.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [n](int c) { return c < 0 || c >= n; }),
                     candidates.end());
    if (candidates.empty()) return 0;
    std::stable_sort(candidates.begin(), candidates.end(), [&](int x, int y) {
        return Distance(patterns[x].centre, A.centre) < Distance(patterns[y].centre, A.centre);
    });
    // Nearest and farthest distance set the scale for the distance score, so a candidate is rated
    // against its rivals and not in pixels.
    const float d0 = Distance(patterns[candidates.front()].centre, A.centre);
    const float dN = Distance(patterns[candidates.back()].centre, A.centre);
    const int a0 = A.probes[k].GetDirectionAngle() % 360;
    int partner = -1, facingSide = -1, score = 0;
    for (int b : candidates) {
        QRPatternRecord& B = patterns[b];
        if (B.used) continue;
        int best = -1, bestDev = INT32_MAX;
        for (int o = 0; o < 4; ++o) {
            const int j = B.sideOrder[o] & 3;
            // The partner linked itself to a earlier and the checks were made then, so both linked
            // sides are just set again for JudgeTriple.
            if (B.links[j] == a) {
                B.linkedSide = j;
                A.linkedSide = k;
                return 100;
            }
            if (B.sideScores[j] <= 0) continue;
            // Facing probes point in opposite directions, so the ideal difference is 180: angles
            // of 10 and 185 differ by 175 and deviate by 5.
            const int dev = std::abs(std::abs(a0 - B.probes[j].GetDirectionAngle() % 360) - 180);
            if (dev < bestDev) {
                bestDev = dev;
                best = j;
            }
        }
        // Falls by 2 per degree, so a candidate more than 50 degrees off is skipped, as is one
        // without a usable side.
        const int angleScore = best < 0 ? -1 : 100 - 2 * bestDev;
        if (angleScore < 0) continue;
        const float big = std::max(A.area, B.area), small = std::min(A.area, B.area);
        const float r = small > 0.0f ? big / small : 1e9f;
        const float sizeScore = r <= 2.5f ? static_cast<int>(100 / r) * 0.35f : 0.0f;
        const float d = Distance(B.centre, A.centre);
        const int sides = (B.sideScores[best] + A.sideScores[k]) >> 1;
        // The nearest candidate gets 100 and the farthest about -110. The 1 in the divisor
        // prevents a division by zero when all are equally far away.
        const int distanceScore = static_cast<int>(100 - 210 * (d - d0) / (dN + 1 - d0));
        // The weights add up to 1. Equal areas give 35, 5 degrees off gives 18, side scores of 100
        // and 60 give 8 and the nearest place 35: 96 in total, well over 74.
        const int s = static_cast<int>(sizeScore + 0.2f * angleScore + 0.1f * sides + 0.35f * distanceScore);
        if (s > 74) {
            partner = b;
            facingSide = best;
            score = s;
            break;
        }
    }
    if (partner < 0) return 0;
    QRPatternRecord& B = patterns[partner];
    const int linkDirection = VL_LineSegmentEnhanced(A.centre, B.centre).GetDirectionAngle() % 360;
    // The probe's direction must also match the line between the centres, since two patterns can
    // face each other and still be offset sideways. A failure ends the search; farther candidates
    // are not tried.
    if (!Within8Degrees(linkDirection, a0)) return 0;
    if (check) {
        bool bonus = false;
        const QRPatternRecord* owners[4] = {&A, &B, &A, &B};
        for (int i = 0; i < 4 && !bonus; ++i) {
            const QRPatternRecord& o = *owners[i];
            // Timing record 0 belongs to the side before the timing corner and record 1 to the
            // side starting at it, as set up in step 8. A timing line pointing at the other
            // pattern confirms the link, adds 5 and makes the path check unnecessary.
            const int r = i / 2;
            if (o.timingRecords[r].score <= 0) continue;
            const int side = (o.timingCorner + (r == 0 ? 3 : 0)) & 3;
            const int want = &o == &A ? linkDirection : (linkDirection + 180) % 360;
            if (Within8Degrees(o.probes[side].GetDirectionAngle() % 360, want)) {
                score += 5;
                bonus = true;
            }
        }
        // With module sizes of 10 each, centres more than 120 pixels apart need a timing line
        // between them as proof. Closer pairs pass without it.
        if (!bonus && Distance(A.centre, B.centre) > 6 * (A.moduleSize + B.moduleSize) &&
            !CheckLinkPath(A, B, k, facingSide))
            return 0;
    }
    // The sum covers eight sides, so an eighth of it is the mean side. Centres must be at least
    // 1.7 sides apart, 119 pixels for sides of 70; closer ones leave no room for a code between
    // them.
    float edgeSum = 0.0f;
    for (int i = 0; i < 4; ++i) edgeSum += A.edges[i].GetLength() + B.edges[i].GetLength();
    if (Distance(A.centre, B.centre) < 0.125f * 1.7f * edgeSum) return 0;
    if (B.type == 2) return 0;
    if (score > 74) {
        // Written on both patterns, so a later search from the partner finds the link as well.
        // linkedSide names the facing sides for JudgeTriple.
        B.links[facingSide] = a;
        A.links[k] = partner;
        B.linkedSide = facingSide;
        A.linkedSide = k;
        const uint8_t byte = static_cast<uint8_t>(std::min(score, 255));
        A.linkScore = B.linkScore = byte;
    }
    return score;
}

// Looks for a timing line between side k of A and side j of B along both borders of the strip that
// joins them. One hit is enough.
bool QTXQRLocatorBase::CheckLinkPath(const QRPatternRecord& A, const QRPatternRecord& B, int k, int j) const {
    const float x = (A.moduleSize + B.moduleSize) / 2;
    // A quarter module per move, so three moves cover the row just inside the border: with a
    // module size of 10 the line is tested 3, 6 and 9 pixels in.
    const int step = static_cast<int>(0.25f * x + 0.5f);
    const int W = ImageWidth(), H = ImageHeight();
    // Corners run round both patterns in the same sense, so facing sides run against each other,
    // and the start of one belongs with the end of the other.
    const VL_LineSegmentEnhanced lines[2] = {
        VL_LineSegmentEnhanced(A.corners[k & 3], B.corners[(j + 1) & 3]),
        VL_LineSegmentEnhanced(A.corners[(k + 1) & 3], B.corners[j & 3])};
    for (const VL_LineSegmentEnhanced& original : lines) {
        if (original.start == original.end) return false;
        VL_LineSegmentEnhanced line(original);
        // The side on which A's centre lies tells which way is inward; without it the shifts could
        // leave the strip.
        const int direction = line.GetPointSide(A.centre, 0);
        for (int move = 0; move < 3; ++move) {
            line.Shift(direction, step);
            // A position partly outside the image is passed over, and the next shift may bring the
            // line back in.
            const bool inside = line.start.x >= 0 && line.start.y >= 0 && line.start.x < W && line.start.y < H &&
                                line.end.x >= 0 && line.end.y >= 0 && line.end.x < W && line.end.y < H;
            if (inside && CheckTimingRuns(line, x)) return true;
        }
    }
    return false;
}

// Searches for triples in up to two passes, builds their areas, and hands the remaining patterns
// to the supplement steps. Patterns must have been analysed and entered in the region's index, or
// no search will find them.
void QTXQRLocatorBase::AssembleQRPatterns(std::vector<QRPatternRecord>& patterns,
                                          std::vector<VLRef<QTX_CodeArea>>& areas, bool verify) {
    if (IsLogEnabled(1, 2)) VLLogger::GetInstance().LogFuncStart(1, "AssembleQRPatterns");
    const int32_t started = IsLogEnabled(1, 2) ? GetProcessCpuTimeMs() : 0;
    const int n = static_cast<int>(patterns.size());
    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "patternSize %d", n);
    if (n == 0 || !m_region) return;
    if (n == 1) {
        // Nothing to link: the lone pattern goes on as it is.
        patterns[0].linkScore = 100;
        SupplementPatternForType3(patterns, areas);
        if (IsLogEnabled(1, 2))
            VLLogger::GetInstance().LogFuncEnd(1, "AssembleQRPatterns", GetProcessCpuTimeMs() - started);
        return;
    }
    const int M = std::max(ImageWidth(), ImageHeight());
    // The area check looks for a fourth pattern, so it is pointless with three or fewer.
    const bool check = n > 3 && verify;
    std::vector<QRPatternTriple> triples;
    std::vector<VLPoint_<int>> cells;
    std::vector<int> candidates;

    // The second pass runs if the first one released patterns, since these may now fit another
    // seed.
    for (int pass = 0; pass < 2; ++pass) {
        bool again = false;
        for (int e = 0; e < n; ++e) {
            QRPatternRecord& E = patterns[e];
            if (E.used || E.type == 2) continue;
            const int step = std::max(1, static_cast<int>(E.moduleSize * 20 * 7));  // never a zero step
            // The reach starts at 140 modules, 700 pixels for a module size of 5, and grows by the
            // same amount. It is capped at M - 1 so that the last round still covers the whole
            // image.
            int radius = std::min(step, M - 1);
            int bestH = 0, links = 0;
            bool formed = false;
            while (radius < M && !formed) {
                bool attempted = false;
                for (int o = 0; o < 4 && !formed; ++o) {
                    const int s = E.sideOrder[o] & 3;
                    if (E.sideScores[s] <= 0) continue;
                    GetSectorCells(E.probes[s], cells, radius);
                    GetPatternsInCells(cells, candidates, e);
                    if (candidates.empty()) continue;
                    // Candidates were found, so a wider search is pointless even if none could be
                    // linked; the radius grows just while the sectors are empty.
                    attempted = true;
                    const int h = LinkPatterns(candidates, patterns, e, s, n > 3);
                    if (h > 74) {
                        ++links;
                        bestH = std::max(bestH, h);
                    }
                    QRPatternTriple t;
                    // A corner needs two links, so forming a triple is not tried before the second
                    // success.
                    if (links >= 2 && FormTriple(patterns, t, e)) {
                        triples.push_back(t);
                        formed = true;
                    }
                }
                if (formed || radius == M - 1 || attempted) break;
                radius = std::min(radius + step, M - 1);
            }
            // Replaces what LinkPatterns wrote with the best score of this search, or 0 if the
            // seed linked nothing.
            patterns[e].linkScore = static_cast<uint8_t>(bestH > 74 ? std::min(bestH, 255) : 0);
            if (!formed || n < 4) continue;

            QRPatternTriple& T = triples.back();
            // A lopsided triple may have skipped the true neighbour. The near partner is therefore
            // tried as the corner of a balanced triple, with e as one of its partners.
            if (T.kind != 0) {
                const int far = T.kind == -1 ? T.firstPartner : T.secondPartner;
                const int nearIdx = T.kind == -1 ? T.secondPartner : T.firstPartner;
                // Copies for undoing the attempt, as linking and triple forming change these
                // records.
                const QRPatternRecord savedNear = patterns[nearIdx], savedE = patterns[e];
                QRPatternRecord& Er = patterns[e];
                // In the new triple e is a partner, so its linked side has to be the one facing
                // the near pattern; JudgeTriple reads it.
                for (int s = 0; s < 4; ++s)
                    if (Er.links[s] == nearIdx) Er.linkedSide = s;
                Er.secondLinkedSide = -1;
                const float R = kLegRatioLimit[AspectIndex(Er.aspectClass)];
                // Reaches just as far as a leg may be and still count as balanced: 120 pixels for
                // class 0 and a short leg of 100.
                const int radius2 = static_cast<int>((R - 0.3f) * Distance(Er.centre, patterns[nearIdx].centre));
                for (int s = 0; s < 4; ++s) {
                    GetSectorCells(patterns[nearIdx].probes[s], cells, radius2);
                    GetPatternsInCells(cells, candidates, nearIdx);
                    if (candidates.empty()) continue;
                    QRPatternTriple t2;
                    if (LinkPatterns(candidates, patterns, nearIdx, s, false) > 74 &&
                        FormTriple(patterns, t2, nearIdx) && t2.kind == 0) {
                        T = t2;
                        ReleasePattern(patterns[far]);
                        again = true;
                        break;
                    }
                }
                // The far pattern is released when the exchange works, so a used flag still set
                // here means it failed and the old triple stands with its records restored.
                if (patterns[far].used) {
                    patterns[nearIdx] = savedNear;
                    patterns[e] = savedE;
                }
            }
            // Runs after the exchange, so it judges the triple that is kept. A rejected one frees
            // its three patterns for the next pass.
            if (check && !CheckTripleArea(patterns, triples.back())) {
                const QRPatternTriple& bad = triples.back();
                ReleasePattern(patterns[bad.firstPartner]);
                ReleasePattern(patterns[bad.topLeft]);
                ReleasePattern(patterns[bad.secondPartner]);
                triples.pop_back();
                again = true;
            }
        }
        if (!again) break;
    }

    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "threePatternsNum %d", static_cast<int>(triples.size()));
    int built = 0;
    // Areas are built after the passes because a triple can be replaced or dropped until then.
    for (const QRPatternTriple& t : triples) {
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(ImageWidth(), ImageHeight()));
        if (BuildCodeAreaFromTriple(*area, t, patterns)) {
            areas.push_back(area);
            ++built;
        } else {
            // No fourth corner: the three patterns are free for the supplements.
            ReleasePattern(patterns[t.firstPartner]);
            ReleasePattern(patterns[t.topLeft]);
            ReleasePattern(patterns[t.secondPartner]);
        }
    }
    if (IsLogEnabled(9, 2))
        VLLogger::GetInstance().Log(9, "patternSize %d, AssembledQRPatternIndexs size %d", n, built);
    // Each unit returned by the type 1 step counts for two patterns. With 5 patterns and one
    // triple, 2 are left; a return of 1 accounts for both and the type 3 step is skipped.
    int r = 0;
    if (n != 3 * built) r = 2 * SupplementPatternForType1(patterns, areas);
    if (n - 3 * built != r) SupplementPatternForType3(patterns, areas);
    if (IsLogEnabled(1, 2))
        VLLogger::GetInstance().LogFuncEnd(1, "AssembleQRPatterns", GetProcessCpuTimeMs() - started);
}

}  // namespace qtx
}  // namespace velorin
