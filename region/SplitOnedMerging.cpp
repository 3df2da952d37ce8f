// A tall 1D code is sometimes located and decoded in pieces that give the same text. Pieces
// lying inside another are dropped; adjacent pieces merge into one result spanning both.
#include "region/SplitOnedMerging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineSegment.h"
#include "locate/ProbeLineRunStats.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Compares each decoded 1D result with the later ones in the unit list and folds pairs that share
// format and text and differ little in angle. Both results' corners are brought to region scale,
// then three cases count: one piece lies within the other, their facing ends touch or overlap, or
// the strip between them still shows bars. The surviving result takes the higher confidence and,
// after a merge, the outer corners of both. Removal comes last, since both results are read until
// then.
constexpr int32_t kOnedOrDataBarFormats = 0x33FFFF;
constexpr int32_t kPharmacodeOneTrack = 4;

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Returns false unless the result has exactly four non-null points; out may then be partly written
// and must not be used. Coordinates are truncated: 101 at scale 2 gives 50.
bool ScaledCorners(const zxing::Result& r, int scale, VLPoint_<int> out[4]) {
    const auto& points = r.GetResultPoints();
    if (points.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (!points[i]) return false;
        out[i] = VLPoint_<int>(static_cast<int>(points[i]->GetX() / scale), static_cast<int>(points[i]->GetY() / scale));
    }
    return true;
}

bool Inside(const VL_Quad& q, const VLPoint_<int>& p) { return q.LocatePoint(p, 1) != 5; }

// Fewer than two of the lines across the strip between the pieces are blank.
bool StripHasFewBlankLines(const VLMatrix& image, const VL_Quad& p, const VL_Quad& q, float gap, float m) {
    // p has to be the piece that comes first: its edge from corner 2 to 3 faces q's edge from 0 to
    // 1. Pairing 2 with 1 and 3 with 0 keeps the scan lines from crossing.
    const VLPoint_<int> s0 = p.corners[2], s1 = p.corners[3], s2 = q.corners[0], s3 = q.corners[1];
    // About one line per two modules of gap: gap 40 with m = 2 gives 10. An unknown module size
    // takes the full 30.
    int n = m > 0 ? static_cast<int>(gap / (4 * m) * 2) : 30;
    n = std::min(30, std::max(3, n));
    int blank = 0;
    for (int k = 0; k < n; ++k) {
        // The half step keeps the lines off the pieces' own edges: with n = 10, t runs from 0.05
        // to 0.95.
        const double t = (k + 0.5) / n;
        const VLPoint_<int> a(RoundHalfAway(s0.x + (s3.x - s0.x) * t), RoundHalfAway(s0.y + (s3.y - s0.y) * t));
        const VLPoint_<int> b(RoundHalfAway(s1.x + (s2.x - s1.x) * t), RoundHalfAway(s1.y + (s2.y - s1.y) * t));
        if (GetLinePixelValueRatio(image, VL_LineSegmentEnhanced(a, b), 0, false, 0) < 0.2f) ++blank;
    }
    return blank < 2;
}

enum class PairOutcome { kNone, kRemoveI, kRemoveJ };

}  // namespace

// The crossings of the other's end edges with the kept's sides only decide which point is
// outermost; the coordinates written are the results' own unscaled points. Both results need four
// non-null points.
void MergeOnedResultGeometry(zxing::Result& kept, const zxing::Result& other, const VLPoint_<int> keptCorners[4],
                             const VLPoint_<int> otherCorners[4]) {
    const VL_Quad qk(keptCorners), qo(otherCorners);
    struct Entry {
        VLPoint_<int> p;
        // Tens digit: 1 for kept, 2 for other. Units digit: the corner index.
        int tag;
    };
    auto build = [&](int edge, int tagA, int tagB, int cornerA, int cornerB, int tagO0, int tagO2) {
        std::vector<Entry> list{{qk.corners[cornerA], tagA}, {qk.corners[cornerB], tagB}};
        VLPoint_<int> x;
        const int r0 = VL_LineSegmentEnhanced::GetIntersection(qo.edges[0], qk.edges[edge], x);
        if (r0 != 4 && r0 != 5) list.push_back({x, tagO0});
        const int r2 = VL_LineSegmentEnhanced::GetIntersection(qo.edges[2], qk.edges[edge], x);
        if (r2 != 4 && r2 != 5) list.push_back({x, tagO2});
        std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            // Along a side x + y orders the points from one end to the other; the tie-breaks fix
            // the order for equal sums.
            const long sa = static_cast<long>(a.p.x) + a.p.y, sb = static_cast<long>(b.p.x) + b.p.y;
            if (sa != sb) return sa < sb;
            if (a.p.x != b.p.x) return a.p.x < b.p.x;
            if (a.p.y != b.p.y) return a.p.y < b.p.y;
            return a.tag < b.tag;
        });
        return list;
    };
    const std::vector<Entry> s3 = build(3, 10, 13, 0, 3, 20, 23);
    const std::vector<Entry> s1 = build(1, 11, 12, 1, 2, 21, 22);

    zxing::ResultPointList keptPoints = kept.GetResultPoints();  // references to K's own points
    const zxing::ResultPointList& otherPoints = other.GetResultPoints();
    auto pointOf = [&](int tag, int index) -> VLRef<zxing::ResultPoint> {
        // The tag only picks the owner; the index comes from the corner being filled. New point
        // objects keep the two results from sharing them.
        const zxing::ResultPointList& owner = tag < 20 ? keptPoints : otherPoints;
        return VLRef<zxing::ResultPoint>(new zxing::ResultPoint(owner[index]->GetX(), owner[index]->GetY(), true));
    };
    zxing::ResultPointList merged = keptPoints;
    // Example: kept corners 0 and 3 at (10,10) and (10,50), crossings at (10,60) and (10,100). The
    // sums 20, 60, 70, 110 put tag 10 first and 23 last, so corner 0 stays and corner 3 comes from
    // the other. A side running towards smaller sums takes the swapped branch.
    if (s3.front().tag % 10 == 0) {
        merged[0] = pointOf(s3.front().tag, 0);
        merged[3] = pointOf(s3.back().tag, 3);
    } else {
        merged[0] = pointOf(s3.back().tag, 0);
        merged[3] = pointOf(s3.front().tag, 3);
    }
    if (s1.front().tag % 10 == 1) {
        merged[1] = pointOf(s1.front().tag, 1);
        merged[2] = pointOf(s1.back().tag, 2);
    } else {
        merged[1] = pointOf(s1.back().tag, 1);
        merged[2] = pointOf(s1.front().tag, 2);
    }
    kept.GetResultPoints() = merged;

    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = VLPoint_<int>(static_cast<int>(merged[i]->GetX()), static_cast<int>(merged[i]->GetY()));
    const VL_Quad q(c);
    kept.SetAngle(q.GetAcrossAngle());
}

void QtxImgROI::MergeSplitOnedResults() {
    if (m_codeAreaUnits.size() < 2) return;
    const int scale = std::max(1, m_scale);
    CRunTimeParameter* run = m_runTimeParameter.Get();
    const VLMatrix* image = m_binaryImageCopied && m_binaryImageCopy ? m_binaryImageCopy.Get() : m_binaryImage.Get();

    size_t i = 0;
    while (i < m_codeAreaUnits.size()) {
        bool removedI = false;
        zxing::Result* ri = m_codeAreaUnits[i] ? GetUnitResult(*m_codeAreaUnits[i]) : nullptr;
        if (!ri || !((ri->GetBarcodeFormat() & kOnedOrDataBarFormats) || (ri->GetBarcodeFormat2() & kPharmacodeOneTrack))) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < m_codeAreaUnits.size()) {
            zxing::Result* rj = m_codeAreaUnits[j] ? GetUnitResult(*m_codeAreaUnits[j]) : nullptr;
            VLPoint_<int> ca[4], cb[4];
            int d = rj ? std::abs(ri->GetAngle() - rj->GetAngle()) : 0;
            // Angles wrap: 350 and 10 differ by 340, folded to 20, which passes.
            if (d > 180) d = 360 - d;
            if (!rj || ri->GetBarcodeFormat() != rj->GetBarcodeFormat() || d > 29 || ri->GetText() != rj->GetText() ||
                !ScaledCorners(*ri, scale, ca) || !ScaledCorners(*rj, scale, cb)) {
                ++j;
                continue;
            }
            const VL_Quad a(ca), b(cb);
            const float m = static_cast<float>((ri->GetModuleSize() + rj->GetModuleSize()) * 0.5 / scale);
            const VLPoint_<int> a0 = a.edges[0].GetMidPoint(), a2 = a.edges[2].GetMidPoint();
            const VLPoint_<int> b0 = b.edges[0].GetMidPoint(), b2 = b.edges[2].GetMidPoint();
            const VL_LineSegmentEnhanced axisA(a0, a2), axisB(b0, b2);
            // Beyond 12 modules from each other's axis the pieces lie side by side, not in line,
            // and stay two results.
            const float offset = std::min(std::fabs(axisA.GetSignedDistance(b.GetCenter())),
                                          std::fabs(axisB.GetSignedDistance(a.GetCenter())));
            if (offset > 12 * m) {
                ++j;
                continue;
            }
            PairOutcome outcome = PairOutcome::kNone;
            bool merge = false;
            // The nearer pair of ends tells the order: d1 > d2 means b follows a at its edge 2.
            const float d1 = Distance(b2, a0), d2 = Distance(b0, a2);
            if ((Inside(a, b0) && Inside(a, b2)) || (Inside(b, a0) && Inside(b, a2))) {
                // The piece inside goes; the one kept reads as well as the better of the two, so a
                // weak read over a good one of the same text does not lose it.
                const bool removeJ = Inside(a, b0) && Inside(a, b2);
                zxing::Result* kept = removeJ ? ri : rj;
                kept->SetConfidence(std::max(ri->GetConfidence(), rj->GetConfidence()));
                outcome = removeJ ? PairOutcome::kRemoveJ : PairOutcome::kRemoveI;
            } else {
                const float gap = std::min(d1, d2);
                // With m = 3 a gap under 12 pixels merges without a look at the image, as does a
                // facing end that reaches into the other piece.
                if (gap < 4 * m || Inside(a, d1 > d2 ? b0 : b2) || Inside(b, d1 > d2 ? a2 : a0)) {
                    merge = true;
                } else if (image) {
                    merge = d1 > d2 ? StripHasFewBlankLines(*image, a, b, gap, m)
                                    : StripHasFewBlankLines(*image, b, a, gap, m);
                }
                if (merge) {
                    // The piece that comes first in the direction from edge 0 to edge 2 is kept,
                    // even when that is unit j.
                    zxing::Result* kept = d1 > d2 ? ri : rj;
                    const zxing::Result* other = d1 > d2 ? rj : ri;
                    kept->mergeCount += 1;
                    MergeOnedResultGeometry(*kept, *other, d1 > d2 ? ca : cb, d1 > d2 ? cb : ca);
                    kept->SetConfidence(std::max(ri->GetConfidence(), rj->GetConfidence()));
                    outcome = d1 > d2 ? PairOutcome::kRemoveJ : PairOutcome::kRemoveI;
                }
            }
            if (outcome == PairOutcome::kRemoveJ) {
                RemoveCodeAreaUnit(m_codeAreaUnits, run, j);
                // j stays, as the next unit now has this index. ri's corners are read afresh for
                // it, so a merged result can take in further pieces.
                continue;
            }
            if (outcome == PairOutcome::kRemoveI) {
                RemoveCodeAreaUnit(m_codeAreaUnits, run, i);
                removedI = true;
                // ri has left the list, so the inner loop must end; i stays and takes the next
                // unit.
                break;
            }
            ++j;
        }
        if (!removedI) ++i;
    }
}

}  // namespace qtx
}  // namespace velorin
