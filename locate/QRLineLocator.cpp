/*
 * Finds QR finder patterns from contour lines, starting with one seed line and two partner lines
 * at its ends. LocateQRPatternFromLine turns the three into a quad, counts the lines inside to
 * tell which of the pattern's nested squares it has met, checks the dark centre, looks for the
 * fourth side and, if needed, pushes the corners out to the outer edge. A score of the inner lines
 * then decides whether a record is stored. The seed number travels through a pointer, and setting
 * it to -1 means the search must stop, so a false result is read together with it.
 */
#include "locate/QRLineLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineIntersection.h"
#include "locate/OneDRunHelpers.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kStopEvery = 500;

bool InImage(const VLMatrix& image, const VLPoint_<int>& p) {
    return p.x >= 0 && p.y >= 0 && p.x < image.Cols() && p.y < image.Rows();
}

// Cross product of the first two edges, positive when the corners run clockwise on an image whose
// y grows downwards. The widening comes before the multiplication so that the products cannot
// overflow an int.
int64_t Turn(const VLPoint_<int> c[4]) {
    return static_cast<int64_t>(c[1].x - c[0].x) * (c[2].y - c[1].y) -
           static_cast<int64_t>(c[1].y - c[0].y) * (c[2].x - c[1].x);
}

// Difference of two directions modulo 180 folded to 0..90.
int Folded(int a, int b) {
    const int d = AngleDiff180(a, b);
    return std::min(d, 180 - d);
}

VLPoint_<int> Clamped(const VLMatrix& image, const VLPoint_<int>& p) {
    return VLPoint_<int>(std::max(0, std::min(p.x, image.Cols() - 1)), std::max(0, std::min(p.y, image.Rows() - 1)));
}

VLPoint_<int> Mid(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

int PointsScore(int k) {
    if (k >= 3 && k <= 5) return 50;
    if (k == 2 || k == 6 || k == 7) return 30;
    return 0;
}

// Relative difference in percent, at most 100.
int RelativeDifference(float a, float b) {
    const float lo = std::min(a, b);
    if (!(lo > 0.0f)) return 100;
    return std::min(100, static_cast<int>(std::fabs(a - b) / lo * 100.0f));
}

}  // namespace

// The list and the return value differ: out takes short and slanted lines too, while the count
// covers only lines along one of the two directions and longer than 1.6 modules. A result of -1
// means the search must stop.
int QTXQRLineLocator::CollectLinesInsidePattern(std::vector<PatternInnerLine>& out, const VLPoint_<int> corners[4],
                                                const LinePartnerPair& pair, const float ms[2], int* seedHolder,
                                                int seedAngle, int partnerAngle) {
    out.clear();
    std::vector<VLPoint_<int>> cells;
    GetAreaBaseCells(m_region, *m_lineIndex, corners, cells);
    VLPoint_<int> grown[4];
    ExpandQuadCorners(corners, static_cast<int>(std::max(2.0f, 0.25f * std::min(ms[0], ms[1]))), grown);
    const std::vector<VL_ContourLine>& lines = Lines();
    const int seed = *seedHolder;
    int count = 0, examined = 0;
    for (const VLPoint_<int>& cell : cells) {
        if (!m_lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : m_lineIndex->Cell(0, cell.y, cell.x).entries) {
            if (e.edgeCodes <= 15) continue;
            const int n = e.lineNumber;
            if (n == seed || n == pair.partners[0].line || n == pair.partners[1].line) continue;
            if (++examined % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) {
                *seedHolder = -1;
                return -1;
            }
            const VL_ContourLine& l = lines[static_cast<size_t>(n)];
            if (!IsInsideLineQuad(grown, l.start) || !IsInsideLineQuad(grown, l.end)) continue;
            const float len = l.GetLength();
            // One pixel of stepping turns a short line further, so lines under 13 pixels get the
            // wider tolerance.
            const int tol = len >= 13.0f ? 15 : 20;
            const int a = l.GetDirectionAngle();
            int kind = -1;
            if (Folded(a, seedAngle) <= tol) {
                kind = 0;
                if (len > 1.6f * ms[0]) ++count;
            } else if (Folded(a, partnerAngle) <= tol) {
                kind = 1;
                if (len > 1.6f * ms[1]) ++count;
            }
            // Lines of kind -1 are kept because the scoring takes points off for long and medium
            // strays.
            out.push_back({n, kind});
        }
    }
    return count;
}

// Looks at the far end of either partner for a line parallel to the seed that closes the quad, and
// takes the first that fits. False covers both no such line and a stop request; only a seedHolder
// of -1 tells them apart.
bool QTXQRLineLocator::FindPatternClosingSide(VLPoint_<int> c[4], int* seedHolder, const LinePartnerPair& pair,
                                              float& length) {
    std::vector<VL_ContourLine>& lines = Lines();
    const VL_ContourLine& seed = lines[static_cast<size_t>(*seedHolder)];
    const float h = seed.GetLength();
    const int shift = m_lineIndex->GetBaseLog2();
    length = -1.0f;
    for (int k = 0; k < 2; ++k) {
        const EndNeighbourRecord& p = pair.partners[k];
        if (p.line < 0) continue;
        const VL_ContourLine& partner = lines[static_cast<size_t>(p.line)];
        const int farEnd = p.touchesAtStart ? 1 : 0;
        const VLPoint_<int>& far = farEnd == 1 ? partner.end : partner.start;
        int holder = p.line;
        std::vector<EndNeighbourRecord> listed;
        CollectEndNeighbourLines(m_region, VLPoint_<int>(far.x >> shift, far.y >> shift), &holder, farEnd, listed,
                                 false);
        if (holder < 0) {
            *seedHolder = -1;
            return false;
        }
        for (const EndNeighbourRecord& r : listed) {
            if (r.line == *seedHolder) continue;
            const VL_ContourLine& w = lines[static_cast<size_t>(r.line)];
            if (!IsParallel180(w.GetDirectionAngle(), seed.GetDirectionAngle(), 8)) continue;
            const float wl = w.GetLength();
            if (!(h > 0.0f && wl > 0.0f && std::max(wl, h) / std::min(wl, h) < 1.9f)) continue;
            // Corner 3 is the first partner's far corner, corner 2 the second's.
            const int own = k == 0 ? 3 : 2, other = k == 0 ? 2 : 3;
            const EndNeighbourRecord& o = pair.partners[1 - k];
            if (!r.samePoint) CalcLineIntersection(w, partner, c[own]);
            if (o.line >= 0) CalcLineIntersection(w, lines[static_cast<size_t>(o.line)], c[other]);
            m_lineFlags[r.line] |= kLineUsedQR;
            length = wl;
            return true;
        }
    }
    return false;
}

// Looks outwards from each side for the pattern's outer edge. The sides must run clockwise on the
// image, since the normal used for probing points outwards only then; the caller reorders its
// corners for this.
void QTXQRLineLocator::FindOuterRingLines(const VL_LineSegmentEnhanced sides[4], OuterSideRecord records[4],
                                          const float ms[2], bool ringBoundary) {
    const VLMatrix* image = m_region->m_binaryImage.Get();
    if (!image) return;
    const std::vector<VL_ContourLine>& lines = Lines();
    // The outer edge is 7 modules long, while the given side is 5 for the ring's inner edge or 3
    // for the centre square, which gives 7/5 and 7/3.
    const float k = ringBoundary ? 1.4f : 2.333f;
    for (int i = 0; i < 4; ++i) {
        records[i] = OuterSideRecord();
        const VL_LineSegmentEnhanced& side = sides[i];
        const float f = (ringBoundary ? 1.0f : 2.0f) * ms[i & 1];
        const float len = side.GetLength();
        if (!(len > 0.0f)) continue;
        const float nx = static_cast<float>(side.end.y - side.start.y) / len;
        const float ny = -static_cast<float>(side.end.x - side.start.x) / len;
        const int off = static_cast<int>(f + 0.5f);
        const VLPoint_<int> mid = side.GetMidPoint();
        const VLPoint_<int> probe(mid.x + static_cast<int>(std::lround(nx * off)), mid.y + static_cast<int>(std::lround(ny * off)));
        if (!InImage(*image, probe)) continue;
        const int shift = m_lineIndex->GetBaseLog2();
        const VLPoint_<int> cell(probe.x >> shift, probe.y >> shift);
        if (!m_lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : m_lineIndex->Cell(0, cell.y, cell.x).entries) {
            const VL_ContourLine& l = lines[static_cast<size_t>(e.lineNumber)];
            if (!IsParallel180(l.GetDirectionAngle(), side.GetDirectionAngle(), 8)) continue;
            const float ll = l.GetLength();
            if (!(ll > 0.5f * len * k && ll < 1.3f * len * k)) continue;
            const float d = std::fabs(side.GetSignedDistance(l.end));
            if (!(d > 0.4f * f && d < 1.5f * f)) continue;
            // From the centre square outwards the path crosses a light module and then the dark
            // ring, so about half of it should be black; a fifth is enough to pass.
            if (!ringBoundary) {
                float ratio = 0.0f;
                onedruns::GetBlackRatioOnSegment(*image, VL_LineSegmentEnhanced(mid, l.GetMidPoint()), ratio, 3);
                if (ratio < 0.2f) continue;
            }
            records[i].line = e.lineNumber;
            records[i].found = 1;
            m_lineFlags[e.lineNumber] |= kLineUsedQR;
            break;
        }
    }
}

// Samples the pixels from p to q and tests them for the dark and light widths 1:1:3:1:1 of a
// finder pattern.
bool QTXQRLineLocator::HasFinderProfile(const VLPoint_<int>& p, const VLPoint_<int>& q) const {
    const VLMatrix* image = m_region->m_binaryImage.Get();
    if (!image) return false;
    std::vector<VLPoint_<int>> pixels;
    VL_LineSegmentEnhanced(p, q).GetPixelPoints(pixels, 0, 1, -1);
    const int count = static_cast<int>(pixels.size());
    if (count < 6) return false;
    auto black = [&](int i) {
        const VLPoint_<int>& x = pixels[static_cast<size_t>(i)];
        return InImage(*image, x) && image->Ptr<uint8_t>(x.y)[x.x] == 0;
    };
    const int quarter = static_cast<int>(0.25f * count + 0.5f);
    int first = -1, last = -1;
    for (int i = 0; i < count; ++i)
        if (black(i)) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0 || first >= quarter || last < count - quarter) return false;
    const float span = static_cast<float>(last + 1 - first);
    if (span <= 9.0f) return false;
    // Start and end of the five parts in modules: a span of 21 beginning at pixel 2 is cut at 2,
    // 5, 8, 17, 20 and 23.
    static const float kParts[5][2] = {{0, 1}, {1, 2}, {2, 5}, {5, 6}, {6, 7}};
    int score = 0;
    for (int k = 0; k < 5; ++k) {
        const float a = static_cast<float>(first) + kParts[k][0] * span / 7.0f;
        const float b = static_cast<float>(first) + kParts[k][1] * span / 7.0f;
        const bool wantBlack = (k % 2) == 0;
        int hits = 0;
        const int from = static_cast<int>(std::lround(a)), to = std::min(count, static_cast<int>(std::lround(b)));
        for (int i = from; i < to; ++i)
            if (black(i) == wantBlack) ++hits;
        const float length = b - a;
        score += static_cast<int>(std::lround(100.0f * static_cast<float>(hits) / length));
        // A part with under half its pixels right ends the count, leaving the later parts at zero.
        // Passing needs 375 in total, or 75 percent on average over the five.
        if (2.0f * static_cast<float>(hits) < length) break;
    }
    return score >= 375;
}

// Stores at most one record and returns true only then. False means either a rejected quad or a
// stop, the latter with seedHolder at -1. The steps depend on their order: module sizes are scaled
// before the centre test, and the winding is settled before the outer edge is sought.
bool QTXQRLineLocator::LocateQRPatternFromLine(const LinePartnerPair& pair, std::vector<QRPatternRecord>& patterns,
                                               int* seedHolder) {
    const VLMatrix* image = m_region->m_binaryImage.Get();
    if (!image) return false;
    std::vector<VL_ContourLine>& lines = Lines();
    const int s = *seedHolder;
    const EndNeighbourRecord& ra = pair.partners[0];
    const EndNeighbourRecord& rb = pair.partners[1];
    if (ra.line < 0 || rb.line < 0) return false;
    const VL_ContourLine& seed = lines[static_cast<size_t>(s)];
    const VL_ContourLine& A = lines[static_cast<size_t>(ra.line)];
    const VL_ContourLine& B = lines[static_cast<size_t>(rb.line)];
    const float h = seed.GetLength(), g = A.GetLength(), m = B.GetLength();
    const float D = 0.33f * static_cast<float>(std::min(image->Cols(), image->Rows()));
    if (h < 3.0f || h > D || g < 3.0f || m < 3.0f || g > D || m > D) return false;
    if (std::max(g, m) / std::min(g, m) > 1.2f) return false;

    const VLPoint_<int> aFar = ra.touchesAtStart ? A.end : A.start;
    const VLPoint_<int> bFar = rb.touchesAtStart ? B.end : B.start;
    // Both partners must leave the seed on the same side, forming a U; a Z shape is dropped, and
    // so is a side of 0.
    const int sideA = seed.GetPointSide(aFar, 1), sideB = seed.GetPointSide(bFar, 1);
    if (sideA == 0 || sideA != sideB) return false;
    const int angA = Mod180(A.GetDirectionAngle()), angB = Mod180(B.GetDirectionAngle());
    if (!IsParallel180(angA, angB, 8)) return false;
    const int diff = std::abs(angA - angB);
    // Mean direction modulo 180: 178 and 4 differ by 174, so the result is (178 + 3) % 180 = 1,
    // where a plain mean would give 91.
    const int partnerAngle = diff <= 8 ? (angA + angB) / 2 : (std::max(angA, angB) + (180 - diff) / 2) % 180;

    VLPoint_<int> c[4];
    c[0] = seed.start;
    c[1] = seed.end;
    if (!ra.samePoint) CalcLineIntersection(seed, A, c[0]);
    if (!rb.samePoint) CalcLineIntersection(seed, B, c[1]);
    // Corners run round the quad: seed start, seed end, then the far ends of the second and first
    // partner. FindPatternClosingSide relies on this order.
    c[2] = bFar;
    c[3] = aFar;
    const float I = PointDistance(c[3], c[2]);
    if (I < 3.0f || std::max(I, h) / std::min(I, h) >= 1.5f || I > D || !InImage(*image, c[2]) ||
        !InImage(*image, c[3]))
        return false;

    float ms[2] = {h / 7.0f, (g + m) / 14.0f};
    std::vector<PatternInnerLine> inner;
    {
        VLPoint_<int> q[4] = {c[0], c[1], c[2], c[3]};
        // Only the copy is turned for the inside test, because c must keep its order for the
        // closing side.
        if (Turn(c) <= 0) std::swap(q[0], q[2]);
        const int count = CollectLinesInsidePattern(inner, q, pair, ms, seedHolder, seed.GetDirectionAngle(),
                                                    partnerAngle);
        if (count < 0 || count > 10) return false;
        const VLPoint_<int> centre(static_cast<int>((c[0].x + c[1].x + c[2].x + c[3].x) / 4.0f + 0.5f),
                                   static_cast<int>((c[0].y + c[1].y + c[2].y + c[3].y) / 4.0f + 0.5f));
        if (!InImage(*image, centre)) return false;
        int type;
        // On one side of the seed, more than five lines inside mark the outer edge, as the ring's
        // inner edge and the centre square ideally give eight, and none or one marks the centre
        // square itself. On the other, three to eight mark the ring's inner edge, with the centre
        // square ideally giving four.
        if (seed.GetPointSide(centre, 0) == 3) {
            if (count > 5) type = 0;
            else if (count <= 1) type = 2;
            else return false;
        } else {
            if (count >= 3 && count <= 8) type = 1;
            else return false;
        }
        // The sizes so far took the quad for seven modules. A centre square of 15 pixels gave 15 /
        // 7 = 2.14, and times 7/3 this becomes 5.
        const float scale = type == 2 ? 2.333f : (type == 1 ? 1.4f : 1.0f);
        ms[0] *= scale;
        ms[1] *= scale;
        const float sm = std::max(ms[0], ms[1]);
        const int si = static_cast<int>(sm);
        if (centre.x - si < 0 || centre.y - si < 0 || centre.x + si >= image->Cols() || centre.y + si >= image->Rows())
            return false;

        // The centre square must be dark.
        VLPoint_<int> sq[4];
        if (type == 2) {
            for (int i = 0; i < 4; ++i) sq[i] = c[i];
        } else {
            // Here e is one module as a share of the diagonal, and the two factors place the test
            // square slightly inside the centre square: 2.3 to 4.7 of seven modules lies within 2
            // to 5, and 1.2 to 3.8 of five within 1 to 4.
            const float e = type == 0 ? 0.143f : 0.2f, dn = type == 0 ? 2.3f : 1.2f, df = type == 0 ? 4.7f : 3.8f;
            auto along = [e](const VLPoint_<int>& from, const VLPoint_<int>& to, float factor) {
                return VLPoint_<int>(static_cast<int>(static_cast<float>(to.x - from.x) * e * factor + from.x),
                                     static_cast<int>(static_cast<float>(to.y - from.y) * e * factor + from.y));
            };
            sq[0] = along(c[0], c[2], dn);
            sq[1] = along(c[1], c[3], dn);
            sq[2] = along(c[0], c[2], df);
            sq[3] = along(c[1], c[3], df);
        }
        if (GetWhiteRatioInArea(sq) > 0.15f) return false;

        float closing = -1.0f;
        // A missing closing line is no reason to give up: the partners' far ends then stay as
        // corners. Only a stop request ends the work here.
        if (!FindPatternClosingSide(c, seedHolder, pair, closing) && *seedHolder < 0) return false;
        if (Turn(c) <= 0) {
            // Swapping the corners in pairs reverses the winding yet keeps side 0 along the seed,
            // which the per-direction lengths rely on.
            const VLPoint_<int> r[4] = {c[1], c[0], c[3], c[2]};
            for (int i = 0; i < 4; ++i) c[i] = r[i];
        }
        float L0 = std::max(h, closing), L1 = std::max(g, m);

        if (type != 0) {
            VL_LineSegmentEnhanced sides[4];
            for (int i = 0; i < 4; ++i) sides[i] = VL_LineSegmentEnhanced(c[i], c[(i + 1) & 3]);
            OuterSideRecord outer[4];
            FindOuterRingLines(sides, outer, ms, type == 1);
            // Corner travel along the diagonal, one module out from the ring's inner edge or two
            // from the centre square: modules of 5 pixels give 7 and 14.
            const int o = type == 1 ? static_cast<int>(std::sqrt(2.0f * sm * sm) + 0.5f)
                                    : static_cast<int>(std::sqrt(8.0f * sm * sm) + 0.5f);
            VLPoint_<int> moved[4];
            for (int j = 0; j < 4; ++j) {
                const int prev = (j + 3) & 3;
                if (outer[j].found) {
                    float& Lj = j % 2 == 0 ? L0 : L1;
                    Lj = std::max(Lj, lines[static_cast<size_t>(outer[j].line)].GetLength());
                }
                // Corner j lies between sides prev and j, so it needs both outer lines; otherwise
                // it is moved along the ray from the centre.
                if (outer[j].found && outer[prev].found &&
                    CalcLineIntersection(lines[static_cast<size_t>(outer[j].line)],
                                         lines[static_cast<size_t>(outer[prev].line)], moved[j]))
                    continue;
                VL_LineSegmentEnhanced ray(centre, c[j]);
                ray.GetOffsetPoint(0, o, moved[j]);
            }
            for (int j = 0; j < 4; ++j) c[j] = moved[j];
            // The larger quad can take in lines that the first pass left outside. A stop gives -1
            // and leaves through the same test, with seedHolder already set.
            const int again = CollectLinesInsidePattern(inner, c, pair, ms, seedHolder, seed.GetDirectionAngle(),
                                                        partnerAngle);
            if (again < 4 || again > 10) return false;
            L0 = std::max(L0, std::max(PointDistance(c[0], c[1]), PointDistance(c[2], c[3])));
            L1 = std::max(L1, std::max(PointDistance(c[1], c[2]), PointDistance(c[3], c[0])));
        }

        // Score the lines inside: two groups per direction, on either side of the centre.
        int groupCount[2][2] = {{0, 0}, {0, 0}};
        float groupLongest[2][2] = {{0, 0}, {0, 0}};
        int refAngle[2] = {-1, -1};
        int longLines = 0, mediumLines = 0, shortLines = 0, examined = 0;
        const float Ls[2] = {L0, L1};
        // The first line of a direction fixes group 0 by its bearing from the centre; lines on the
        // opposite side become group 1.
        auto groupOf = [&](int kind, const VLPoint_<int>& mid) {
            const int a = DirectionAngleOf(mid.x - centre.x, mid.y - centre.y);
            if (refAngle[kind] < 0) {
                refAngle[kind] = a;
                return 0;
            }
            return IsSameWay(a, refAngle[kind]) ? 0 : 1;
        };
        auto join = [&](int kind, int grp, float len) {
            ++groupCount[kind][grp];
            groupLongest[kind][grp] = std::max(groupLongest[kind][grp], len);
        };
        for (const PatternInnerLine& il : inner) {
            if (++examined % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) {
                *seedHolder = -1;
                return false;
            }
            const VL_ContourLine& l = lines[static_cast<size_t>(il.line)];
            const float len = l.GetLength();
            if (il.kind >= 0 && len > 1.6f * ms[il.kind] && len <= 1.1f * Ls[il.kind]) {
                join(il.kind, groupOf(il.kind, l.GetMidPoint()), len);
            } else if (len > std::max(1.1f * L0, 1.1f * L1)) {
                ++longLines;
            } else if (len > std::max(1.6f * ms[0], 1.6f * ms[1])) {
                ++mediumLines;
            } else {
                ++shortLines;
            }
        }
        // Counted before the seed and partners join, so that only inner lines earn points.
        const int k0 = groupCount[0][0] + groupCount[0][1], k1 = groupCount[1][0] + groupCount[1][1];
        join(0, groupOf(0, seed.GetMidPoint()), h);
        // The second partner goes straight into the group opposite the first, so the test for
        // empty groups in effect asks for a line facing the seed.
        const int ga = groupOf(1, A.GetMidPoint());
        join(1, ga, g);
        join(1, 1 - ga, m);
        for (int kind = 0; kind < 2; ++kind)
            for (int grp = 0; grp < 2; ++grp)
                if (groupCount[kind][grp] == 0) return false;
        // Four lines in one direction and two in the other give 80; one medium stray lowers this
        // to 65, which passes only with a matching pixel profile.
        int score = PointsScore(k0) + PointsScore(k1);
        if (shortLines > 9) score -= 25;
        score -= 15 * mediumLines + 25 * longLines;
        if (score < 60) return false;
        if (score <= 70) {
            const bool profile = HasFinderProfile(Clamped(*image, Mid(c[2], c[3])), Clamped(*image, Mid(c[0], c[1]))) ||
                                 HasFinderProfile(Clamped(*image, Mid(c[3], c[0])), Clamped(*image, Mid(c[1], c[2])));
            if (!profile) return false;
        }

        QRPatternRecord record;
        for (int i = 0; i < 4; ++i) record.corners[i] = c[i];
        record.centre = centre;
        record.score = score;
        const EndNeighbourRecord& closer = std::fabs(g - h) < std::fabs(m - h) ? ra : rb;
        record.aspectClass = closer.perpendicularity;
        record.moduleSize = (ms[0] + ms[1]) / 2.0f;
        // With few inner lines the confidence drops by the worse mismatch between opposite sides,
        // in percent: longest lines of 20 and 25 cost 25. The clamp at 0 keeps the unsigned byte
        // from wrapping round.
        if (k0 + k1 <= 7) {
            const int p0 = RelativeDifference(groupLongest[0][0], groupLongest[0][1]);
            const int p1 = RelativeDifference(groupLongest[1][0], groupLongest[1][1]);
            record.confidence = static_cast<uint8_t>(std::max(0, static_cast<int>(record.confidence) - std::max(p0, p1)));
        }
        if (!MarkLinesInArea(c, kLineUsedQR, false)) {
            *seedHolder = -1;
            return false;
        }
        AnalysePatternSides(record);
        patterns.push_back(record);
        // record.type is not the local type above, which is never copied into it. The index entry
        // is the record's position in the list, so it is added after push_back.
        if (record.type != 2)
            if (VLSpatialIndexOfPolygons* index = PatternIndex())
                index->AddItemAtPixel(record.centre.x, record.centre.y, static_cast<int>(patterns.size()) - 1);
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
