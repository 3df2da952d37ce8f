// The MaxiCode member of the contour classification: bull's-eye rings and their nesting.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blocks/FamilyContourClassifiers.h"
#include "blocks/TextDetection.h"
#include "contour/QuadWarp.h"
#include "contour/RegionMeasures.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

// Recognises a MaxiCode bull's eye as a nest of circular contours. IsMaxiCodeRing screens one
// contour for uneven or straight sides, scores it as a circle, then walks the hierarchy inward and
// outward and counts the rings that also score. Accepted rings are flagged in the shared records,
// and those flags stay even if the nest is rejected in the end. PruneMaxiCodeCandidates later
// thins out blocks that lie over one another.
const int kMinRingScore = 50;

// Points of the contour from corner k to corner k + 1, wrapping round the list.
int PointsAlongSide(const VLContourInfo& r, int k, int n) {
    // The double modulo handles the side that crosses the end of the list: from index 90 to 10
    // among 100 points, -80 becomes 20. An empty contour gives 0.
    const int a = r.corners[k].pointIndex, b = r.corners[(k + 1) % 4].pointIndex;
    return n > 0 ? ((b - a) % n + n) % n : 0;
}

// A contour of 50 or more points whose sides run straight (two of them, or all together) is
// a polygon, not a ring.
bool IsPolygon(const VLContourInfo& r, const ContourPoints& points) {
    const int n = static_cast<int>(points.size());
    if (n < 50) return false;
    int straight = 0;
    double distanceSum = 0, lengthSum = 0;
    for (int k = 0; k < 4; ++k) {
        const VLPoint_<int> a(r.corners[k].x, r.corners[k].y), b(r.corners[(k + 1) % 4].x, r.corners[(k + 1) % 4].y);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // The contour point halfway along the side, by index; its distance from the chord between
        // the corners shows how far the side bulges.
        const int mid = (r.corners[k].pointIndex + PointsAlongSide(r, k, n) / 2) % n;
        const VLPoint_<int>& p = points[static_cast<size_t>(std::max(0, mid))];
        // A side of zero length has no line to measure from, so the distance to its corner is used
        // instead.
        const double distance =
            length > 0 ? std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length
                       : std::hypot(p.x - a.x, p.y - a.y);
        // A side 100 long counts as straight with its midpoint up to 5 pixels off the chord. A
        // quarter circle bulges by about a fifth of its chord, far beyond that.
        if (distance <= 0.05 * length) ++straight;
        distanceSum += distance;
        lengthSum += length;
    }
    return straight >= 2 || distanceSum <= 0.05 * lengthSum;
}

int RingScore(const ContourPoints& points, int centre[2], float* radius) {
    return ScoreCircularContour(GetBoundingRect(points), points, centre, radius);
}

}  // namespace

// Returns the radius of the outermost accepted ring, or -1 if there is no bull's eye. The centre
// comes from the best scoring ring instead, which need not be the outermost. The optional outputs
// are written only on success.
float QTXMaxicodeContourClassifier::IsMaxiCodeRing(ContourInfoList& records, int a, const ContourSet& contours,
                                                   const ContourHierarchy& hierarchy, VLPoint_<int>* centreOut,
                                                   int* bestScoreOut, int* outermostOut, int* ringCountOut) {
    // The smallest of the three sizes, so an index below it is valid in every list.
    const int count = static_cast<int>(std::min({records.size(), contours.size(), hierarchy.size()}));
    if (a < 0 || a >= count) return -1.0f;
    VLContourInfo& r = records[static_cast<size_t>(a)];
    const ContourPoints& points = contours[static_cast<size_t>(a)];
    const int n = static_cast<int>(points.size());
    r.ComputeSideLengths();
    const float M = *std::max_element(r.sideLengths, r.sideLengths + 4);
    const float m = *std::min_element(r.sideLengths, r.sideLengths + 4);
    // A longest side more than twice the shortest, such as 60 against 29, is too uneven for a
    // ring.
    if (M > 2 * m) return -1.0f;
    if (M > 50) {
        int straight = 0;
        for (int k = 0; k < 4; ++k) {
            const ContourCorner& c0 = r.corners[k];
            const ContourCorner& c1 = r.corners[(k + 1) % 4];
            const int g = std::max(std::abs(c1.x - c0.x), std::abs(c1.y - c0.y));
            // On an 8-connected outline a straight side has about as many points as its larger
            // coordinate difference, so e is the excess due to bending. With g = 100 and 104
            // points, e = 4 is within the limit of 5 and this one long side rejects the contour.
            // Shorter sides get a tolerance of 10 percent, and it takes three of them.
            const int e = PointsAlongSide(r, k, n) - g;
            if (g >= 99 && e <= std::max(2, RoundHalfAway(0.05 * (g + 1)))) return -1.0f;
            if (e <= std::max(2, RoundHalfAway(0.1 * (g + 1)))) ++straight;
        }
        if (straight >= 3) return -1.0f;
    }
    if (IsPolygon(r, points)) return -1.0f;
    int centre[2] = {0, 0};
    float radius = 0;
    const int score = RingScore(points, centre, &radius);
    if (score < kMinRingScore) return -1.0f;

    int ringCount = 1, bestScore = score, outermost = a;
    float outerRadius = radius;
    VLPoint_<int> bestCentre(centre[0], centre[1]);
    bool qrFlagged = (r.typeFlags & kVerdictQRFinder) != 0;
    r.typeFlags |= kVerdictMaxiCodeUsed;
    // Shared bookkeeping of both walks. Only a strictly better score moves the centre, so on a tie
    // the earlier ring keeps it.
    auto accept = [&](int i, int s, const int c[2]) {
        VLContourInfo& ri = records[static_cast<size_t>(i)];
        ri.typeFlags |= kVerdictMaxiCodeUsed;
        qrFlagged = qrFlagged || (ri.typeFlags & kVerdictQRFinder) != 0;
        ++ringCount;
        if (s > bestScore) {
            bestScore = s;
            bestCentre = VLPoint_<int>(c[0], c[1]);
        }
    };

    // Inward through the largest child of each ring.
    for (int current = a, steps = 0; steps < count; ++steps) {
        // Fills childCount and largestChild, which are read just below, so it has to run for each
        // ring in turn.
        VLContourImgBase::ComputeChildSummary(records, current, contours, hierarchy, 64);
        const VLContourInfo& rc = records[static_cast<size_t>(current)];
        const int child = rc.childCount > 0 ? rc.largestChild : -1;
        // A child with no child of its own ends the walk and is not counted as a ring.
        if (child < 0 || child >= count || hierarchy[static_cast<size_t>(child)][kHierarchyFirstChild] < 0) break;
        const ContourPoints& cp = contours[static_cast<size_t>(child)];
        // A child with less than a quarter of the points is too small to be the next ring: under
        // 400 points, 100 pass and 99 do not.
        if (cp.size() * 4 < contours[static_cast<size_t>(current)].size()) break;
        int c[2] = {0, 0};
        float childRadius = 0;
        const int s = RingScore(cp, c, &childRadius);
        if (s < kMinRingScore) break;
        accept(child, s, c);
        current = child;
    }
    // Outward through the parents.
    for (int current = a, steps = 0; steps < count; ++steps) {
        const int parent = hierarchy[static_cast<size_t>(current)][kHierarchyParent];
        if (parent < 0 || parent >= count) break;
        const ContourPoints& pp = contours[static_cast<size_t>(parent)];
        const size_t currentPoints = contours[static_cast<size_t>(current)].size();
        // A parent with more than four times the points of the last accepted ring ends the walk,
        // so 100 points allow a parent of 400 but not 401.
        if (pp.size() > 8 * currentPoints || pp.size() > 4 * contours[static_cast<size_t>(outermost)].size()) break;
        VLContourInfo& rp = records[static_cast<size_t>(parent)];
        // Keeps a straight-sided frame around the symbol from being counted as a ring.
        if (IsPolygon(rp, pp)) break;
        int c[2] = {0, 0};
        float parentRadius = 0;
        const int s = RingScore(pp, c, &parentRadius);
        if (s < kMinRingScore) break;
        accept(parent, s, c);
        outermost = parent;
        outerRadius = parentRadius;
        current = parent;
    }
    // One circle proves nothing. Two are not enough either if one of them carries the QR finder
    // flag, since a finder pattern is nested as well; a third ring outweighs the flag.
    if (ringCount < 2 || (ringCount == 2 && qrFlagged)) return -1.0f;
    if (centreOut) *centreOut = bestCentre;
    if (bestScoreOut) *bestScoreOut = bestScore;
    if (outermostOut) *outermostOut = outermost;
    if (ringCountOut) *ringCountOut = ringCount;
    return outerRadius;
}

// Whenever one candidate's box holds another's centre, one of the two is dropped, until no such
// pair is left. Corners 0 and 2 are taken as the box's minimum and maximum, edges included.
void QTXMaxicodeContourClassifier::PruneMaxiCodeCandidates(const ContourInfoList& records,
                                                           std::vector<CodeConnBlock>& candidates) {
    auto boxContains = [&](const CodeConnBlock& box, const VLPoint_<int>& p) {
        return p.x >= box.corners[0].x && p.x <= box.corners[2].x && p.y >= box.corners[0].y && p.y <= box.corners[2].y;
    };
    (void)records;
    bool removed = true;
    // Erasing shifts the indices, so each removal ends both loops and the search starts over.
    // Every further pass has one candidate less, which guarantees an end.
    while (removed) {
        removed = false;
        for (size_t i = 0; i < candidates.size() && !removed; ++i) {
            for (size_t j = 0; j < candidates.size() && !removed; ++j) {
                if (i == j || !boxContains(candidates[i], candidates[j].centre)) continue;
                // The shorter length loses, whichever box is the outer one. On equal lengths the
                // containing candidate i goes and the contained one stays.
                const size_t drop = candidates[j].length < candidates[i].length ? j : i;
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(drop));
                removed = true;
            }
        }
    }
}

// Turns the -1 of a rejection into 0, so callers can read any positive value as a radius.
// ringIndex receives the outermost ring's index and marker the number of rings.
float QTXMaxicodeContourClassifier::JudgeMaxiCodeContour(ContourInfoList& records, int i, const ContourSet& contours,
                                                         const ContourHierarchy& hierarchy, VLPoint_<int>* centre,
                                                         int* fitScore, int* ringIndex, int* marker) {
    const float radius = IsMaxiCodeRing(records, i, contours, hierarchy, centre, fitScore, ringIndex, marker);
    return radius > 0 ? radius : 0.0f;
}

// Only the blocks' own boxes, centres and lengths decide here; the contours and the hierarchy are
// not consulted.
void QTXMaxicodeContourClassifier::RemoveNestedMaxiCodeBlocks(ContourInfoList& records, const ContourSet&,
                                                              const ContourHierarchy&,
                                                              std::vector<CodeConnBlock>& blocks) {
    PruneMaxiCodeCandidates(records, blocks);
}

}  // namespace qtx
}  // namespace velorin
