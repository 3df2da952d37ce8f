/*
 * Decides what a single contour line could belong to by looking at the lines that touch its ends,
 * and supplies the area tools that line-based locators share. The seed's two end cells are looked
 * up in the region's spatial index, each end yields a short list of roughly perpendicular
 * neighbours, and the length ratios between seed and neighbours settle the kind. Lines and index
 * belong to the region and are created on first use, while the flag bytes belong to the caller's
 * pass. A stop request during the neighbour search comes back as -1 in the seed holder.
 */
#include "locate/LineLocatorBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kStopEvery = 500;

// The sign tells on which side of a to b the point p lies. The differences become float before
// they are multiplied, so the products cannot overflow an int.
float Cross(const VLPoint_<int>& a, const VLPoint_<int>& b, const VLPoint_<int>& p) {
    return static_cast<float>(b.x - a.x) * static_cast<float>(p.y - a.y) -
           static_cast<float>(b.y - a.y) * static_cast<float>(p.x - a.x);
}

// Zero counts as opposite, which lets a point lying exactly on a side pass as inside.
bool OppositeOrZero(float a, float b) { return a == 0.0f || b == 0.0f || (a < 0.0f) != (b < 0.0f); }

// dev of two directions: distance from a right angle, angles modulo 180.
int PerpendicularDeviation(int a, int b) { return std::abs(AngleDiff180(a, b) - 90); }

const VLPoint_<int>& EndPoint(const VL_ContourLine& l, int end) { return end == 0 ? l.start : l.end; }

bool Listed(const std::vector<EndNeighbourRecord>& out, int line) {
    for (const EndNeighbourRecord& r : out)
        if (r.line == line) return true;
    return false;
}

// Prefers the cells stored in the index for line n, else walks the segment. If the walk gives
// nothing, the start's own cell serves, so first and last are set on every path.
void LineCells(const VLSpatialIndexOfLines& index, const VL_ContourLine& line, int n, VLPoint_<int>& first,
               VLPoint_<int>& last) {
    const std::vector<VLPoint_<int>>& cells = index.GetLineCells(0, n);
    if (!cells.empty()) {
        first = cells.front();
        last = cells.back();
        return;
    }
    std::vector<VLPoint_<int>> walk;
    index.GetCellsOnSegment(walk, line, 0);
    if (walk.empty()) walk.emplace_back(line.start.x >> index.GetBaseLog2(), line.start.y >> index.GetBaseLog2());
    first = walk.front();
    last = walk.back();
}

// The continuation W of partner V beyond a gap (the DataMatrix gap test); -1 none.
int FindGapContinuation(VLContourImg* region, const VLSpatialIndexOfLines& index, const VL_ContourLine& seed,
                        float L, const EndNeighbourRecord& v, bool& wStartNearer) {
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    const VL_ContourLine& V = lines[static_cast<size_t>(v.line)];
    // For a seed of 100 pixels M is 8. Vn is the end of V that touches the seed, F0 the end where
    // the gap would begin.
    const float M = std::max(0.08f * L, 1.0f);
    const VLPoint_<int> Vn = v.touchesAtStart ? V.start : V.end;
    const VLPoint_<int> F0 = v.touchesAtStart ? V.end : V.start;

    VL_LineSegmentEnhanced copy(V.start, V.end);
    // Extend beyond the far end F0.
    copy.Extend(v.touchesAtStart ? 1 : 0, 1.05f * M + 0.5f, false);
    const VLPoint_<int> F1 = v.touchesAtStart ? copy.end : copy.start;
    // The search strip runs from F0 to the extended end F1. A moves half of M along the seed's
    // direction and B a full M back from A, so with M = 8 the strip reaches 4 pixels to each side
    // of V.
    VL_LineSegmentEnhanced A(F0, F1);
    const int angle = seed.GetDirectionAngle();
    A.TranslateByAngle(angle, static_cast<int>(0.5f * M + 0.5f));
    VL_LineSegmentEnhanced B(A.start, A.end);
    B.TranslateByAngle(angle + 180, static_cast<int>(M + 0.5f));
    VLPoint_<int> c[4] = {A.start, A.end, B.end, B.start};
    const VLPoint_<int> ea(c[1].x - c[0].x, c[1].y - c[0].y), eb(c[2].x - c[1].x, c[2].y - c[1].y);
    // Exchanging corners 0 and 2 reverses the winding but keeps the outline, so the quad turns the
    // same way whichever way V runs.
    if (static_cast<int64_t>(ea.x) * eb.y - static_cast<int64_t>(ea.y) * eb.x <= 0) std::swap(c[0], c[2]);
    std::vector<VLPoint_<int>> cells;
    GetAreaBaseCells(region, index, c, cells);

    const int vAngle = V.GetDirectionAngle();
    const float tol = std::max(1.0f, 0.25f * M);
    for (const VLPoint_<int>& cell : cells) {
        if (!index.IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : index.Cell(0, cell.y, cell.x).entries) {
            if (e.edgeCodes == 0 || e.lineNumber == v.line) continue;
            const VL_ContourLine& W = lines[static_cast<size_t>(e.lineNumber)];
            if (!IsParallel180(vAngle, W.GetDirectionAngle(), 10)) continue;
            // V, gap and W together have to span 0.7 to 1.3 of the seed's length: for L = 100, a V
            // of 40, a gap of 10 and a W of 50 reach 100 and pass.
            const float far = std::max(PointDistance(Vn, W.start), PointDistance(Vn, W.end));
            if (!(far > 0.7f * L && far < 1.3f * L)) continue;
            const float dE = PointDistance(F0, W.end), dS = PointDistance(F0, W.start);
            // For L = 100 the nearer end of W has to lie within 24 pixels of F0 and, by the test
            // after it, within 2 pixels of V's line. The first line that passes is taken, not the
            // best one.
            if (!(std::min(dE, dS) < 3.0f * M)) continue;
            const VLPoint_<int>& nearer = dE > dS ? W.start : W.end;
            if (std::fabs(V.GetSignedDistance(nearer)) > tol) continue;
            wStartNearer = dE > dS;
            return e.lineNumber;
        }
    }
    return -1;
}

}  // namespace

float PointDistance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

bool IsInsideLineQuad(const VLPoint_<int> c[4], const VLPoint_<int>& m) {
    // Opposite sides taken in the same direction: inside means between them.
    return OppositeOrZero(Cross(c[0], c[1], m), Cross(c[3], c[2], m)) &&
           OppositeOrZero(Cross(c[1], c[2], m), Cross(c[0], c[3], m));
}

std::vector<VL_ContourLine>& RegionLines(VLContourImg* region) {
    if (!region->m_contourLines) region->m_contourLines = new VLVector<VL_ContourLine>();
    return region->m_contourLines->Values();
}

// baseLog2 counts only when the index is created here; an existing index keeps its own cell size.
VLSpatialIndexOfLines* EnsureLineIndex(VLContourImg* region, int baseLog2) {
    if (!region->m_lineIndex)
        region->m_lineIndex = new VLSpatialIndexOfLines(region->m_height, region->m_width, baseLog2);
    return region->m_lineIndex.Get();
}

void GetAreaBaseCells(const VLContourImg* region, const VLSpatialIndexOfLines& index, const VLPoint_<int> c[4],
                      std::vector<VLPoint_<int>>& cells) {
    cells.clear();
    VL_Quad(c).GetInnerPixels(cells, 1, index.GetBaseLog2(), region->m_width, region->m_height);
}

void ExpandQuadCorners(const VLPoint_<int> in[4], int d, VLPoint_<int> out[4]) {
    VLPoint_<int> c[4] = {in[0], in[1], in[2], in[3]};
    if (!VL_Quad::IsClockwise(c)) std::swap(c[1], c[3]);
    VL_Quad q(c);
    q.Expand(d);
    for (int i = 0; i < 4; ++i) out[i] = q.corners[i];
}

// lineFlags needs one byte for each contour line of the region, since it is indexed by line number
// without a range check.
QTXLineSegsLocatorBase::QTXLineSegsLocatorBase(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
    : QTXBarcodeZoneLocatorBase(region),
      m_lineIndex(EnsureLineIndex(region)),
      m_formatMask(formatMask),
      m_lineFlags(lineFlags) {}

// Outside the 1D case a line is marked as soon as one covered cell lists it, even when most of it
// lies beyond the area. After a stop the marks set so far stay.
bool QTXLineSegsLocatorBase::MarkLinesInArea(const VLPoint_<int> corners[4], uint8_t mark, bool alsoInFoundArea) {
    std::vector<VLPoint_<int>> cells;
    GetAreaBaseCells(m_region, *m_lineIndex, corners, cells);
    VLPoint_<int> grown[4];
    if (mark == kLineUsedOned) {
        float e[4];
        for (int i = 0; i < 4; ++i) e[i] = PointDistance(corners[i], corners[(i + 1) & 3]);
        // Opposite sides are averaged and the smaller mean counts: sides of 200, 40, 200 and 40
        // give 40, so the area grows by 10 pixels.
        const float m = std::min((e[0] + e[2]) / 2.0f, (e[1] + e[3]) / 2.0f);
        ExpandQuadCorners(corners, RoundHalfAway(0.25f * m), grown);
    }
    std::vector<VL_ContourLine>& lines = Lines();
    int count = 0;
    for (const VLPoint_<int>& cell : cells) {
        if (!m_lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : m_lineIndex->Cell(0, cell.y, cell.x).entries) {
            if (++count % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) return false;
            uint8_t& f = m_lineFlags[e.lineNumber];
            // A line can be listed in several cells; once its flags reach 16 it is passed over.
            // The 255 of a line in a group being built falls under this too and stays untouched.
            if (f > 15) continue;
            if (mark == kLineUsedOned &&
                !IsInsideLineQuad(grown, lines[static_cast<size_t>(e.lineNumber)].GetMidPoint()))
                continue;
            if (alsoInFoundArea) f |= kLineInFoundArea;
            f |= mark;
        }
    }
    return true;
}

float QTXLineSegsLocatorBase::GetWhiteRatioInArea(const VLPoint_<int> corners[4]) const {
    const VLMatrix* image = m_region->m_binaryImage.Get();
    if (!image || image->IsEmpty()) return 0.0f;
    std::vector<VLPoint_<int>> pixels;
    VL_Quad(corners).GetInnerPixels(pixels, 1, 0, image->Cols(), image->Rows());
    int inside = 0, white = 0;
    for (const VLPoint_<int>& p : pixels) {
        if (p.x < 0 || p.y < 0 || p.x >= image->Cols() || p.y >= image->Rows()) continue;
        ++inside;
        if (image->Ptr<uint8_t>(p.y)[p.x] == 255) ++white;
    }
    // No pixel: 0 rather than 0/0, so that every "ratio > limit" test fails without a NaN.
    return inside > 0 ? static_cast<float>(white) / static_cast<float>(inside) : 0.0f;
}

// Fills out first with lines ending within a pixel of the seed's end, then with lines following on
// the seed's own contour. False has three causes: a seed number out of range, four or more
// neighbours, or a stop. Only the stop changes *seedHolder.
bool CollectEndNeighbourLines(VLContourImg* region, const VLPoint_<int>& cell, int* seedHolder, int end,
                              std::vector<EndNeighbourRecord>& out, bool fromPdf) {
    VLSpatialIndexOfLines* index = EnsureLineIndex(region);
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    const int s = *seedHolder;
    if (s < 0 || static_cast<size_t>(s) >= lines.size()) return false;
    const VL_ContourLine& seed = lines[static_cast<size_t>(s)];
    const VLPoint_<int>& p = EndPoint(seed, end);
    const int seedAngle = seed.GetDirectionAngle();

    std::vector<VLPoint_<int>> cells(1, cell);
    if (index->IsInside(0, cell.y, cell.x)) {
        for (const LineCellEntry& e : index->Cell(0, cell.y, cell.x).entries) {
            if (e.lineNumber != s) continue;
            // One byte packs two edge codes. A touching line may be listed only across the cell
            // border, so each code other than 0 and 15 adds the cells beyond that edge.
            const int nibbles[2] = {e.edgeCodes >> 4, e.edgeCodes & 15};
            for (int code : nibbles)
                if (code != 0 && code != 15)
                    GetCellsBeyondEdge(code, cell, cells, index->GetLevelRows(0), index->GetLevelCols(0));
            break;
        }
    }
    int count = 0;
    for (const VLPoint_<int>& c : cells) {
        if (!index->IsInside(0, c.y, c.x)) continue;
        for (const LineCellEntry& e : index->Cell(0, c.y, c.x).entries) {
            if (++count % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(region)) {
                *seedHolder = -1;
                return false;
            }
            if (e.edgeCodes == 0 || e.lineNumber == s || Listed(out, e.lineNumber)) continue;
            const VL_ContourLine& cand = lines[static_cast<size_t>(e.lineNumber)];
            for (int k = 0; k < 2; ++k) {
                const VLPoint_<int>& q = k == 0 ? cand.start : cand.end;
                const int dx = q.x - p.x, dy = q.y - p.y;
                // The first touching end decides: if the angle then fails, the break leaves the
                // other end untested.
                if (std::abs(dx) > 1 || std::abs(dy) > 1) continue;
                // With a seed at 0 degrees, a candidate at 82 deviates by 8 and gets class 0, one
                // at 65 deviates by 25 and gets class 2, and one at 40 deviates by 50 and is
                // dropped.
                const int dev = PerpendicularDeviation(cand.GetDirectionAngle(), seedAngle);
                if (dev <= 44) {
                    EndNeighbourRecord r;
                    r.line = e.lineNumber;
                    r.touchesAtStart = k == 0 ? 1 : 0;
                    r.samePoint = dx == 0 && dy == 0 ? 1 : 0;
                    r.perpendicularity = dev <= 9 ? 0 : (dev <= 19 ? 1 : 2);
                    out.push_back(r);
                    if (out.size() >= 4) return false;
                }
                break;
            }
        }
    }
    // Along the seed's own contour: the lines that follow its end there.
    if (!fromPdf && seed.GetLength() >= 10.0f && !region->m_pointLineLinks.empty()) {
        int links[2], dirs[2];
        seed.GetEndLinks(links[0], links[1]);
        seed.GetEndDirections(dirs[0], dirs[1]);
        const int contour = links[end], step = dirs[end];
        if (contour >= 0 && static_cast<size_t>(contour) < region->m_pointLineLinks.size() &&
            (step == 1 || step == -1)) {
            const std::vector<PointLineLink>& table = region->m_pointLineLinks[static_cast<size_t>(contour)];
            const int n = static_cast<int>(table.size());
            int at = seed.GetEndIndex(end);
            // Visits up to ten contour points from the seed's end, wrapping round the table: with
            // n = 50 the index -1 becomes 49. Walking forward asks for the line leaving a point,
            // walking backward for the one arriving.
            for (int k = 0; k < 10 && n > 0; ++k, at += step) {
                const int i = ((at % n) + n) % n;
                const int line = step == 1 ? table[static_cast<size_t>(i)].leaving : table[static_cast<size_t>(i)].arriving;
                if (line < 0 || line == s || static_cast<size_t>(line) >= lines.size() || Listed(out, line)) continue;
                const VL_ContourLine& cand = lines[static_cast<size_t>(line)];
                const int dev = PerpendicularDeviation(cand.GetDirectionAngle(), seedAngle);
                if (dev > 44) continue;
                EndNeighbourRecord r;
                r.line = line;
                // A line found this way need not touch the seed, so its nearer end stands in for
                // the touching one.
                r.touchesAtStart = PointDistance(cand.start, p) < PointDistance(cand.end, p) ? 1 : 0;
                r.samePoint = 0;
                r.perpendicularity = dev <= 9 ? 0 : (dev <= 19 ? 1 : 2);
                out.push_back(r);
            }
        }
    }
    return out.size() < 4;
}

// Counts the neighbours by end and length ratio and reads the kind from the counts. pair is
// written along the way and may hold partners even when the answer is rejected.
int ClassifyLineByEndNeighbours(VLContourImg* region, int* seedHolder, LinePartnerPair& pair, bool fromPdf) {
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    const int s = *seedHolder;
    if (s < 0 || static_cast<size_t>(s) >= lines.size()) return kKindRejected;
    VLSpatialIndexOfLines* index = EnsureLineIndex(region);
    const VL_ContourLine& seed = lines[static_cast<size_t>(s)];
    const float L = seed.GetLength();
    VLPoint_<int> cells[2];
    LineCells(*index, seed, s, cells[0], cells[1]);

    std::vector<EndNeighbourRecord> lists[2];
    for (int j = 0; j < 2; ++j)
        if (!CollectEndNeighbourLines(region, cells[j], seedHolder, j, lists[j], fromPdf)) return kKindRejected;

    int shortPerp[2] = {0, 0}, similar[2] = {0, 0}, medium[2] = {0, 0}, veryDiff[2] = {0, 0};
    float lastMediumRatio = -1.0f;
    int mediumEnd = -1;
    for (int j = 0; j < 2; ++j) {
        for (const EndNeighbourRecord& r : lists[j]) {
            const float N = lines[static_cast<size_t>(r.line)].GetLength();
            // A zero-length seed cannot be compared with anything.
            if (!(L > 0.0f)) return kKindRejected;
            const float K = N / L;
            // For a seed of 100, a perpendicular neighbour of 30 counts as short and, at ratio
            // 3.3, also as medium; one of 60 is similar at any listed angle; a perpendicular one
            // of 20 is very different; one above 500 rejects the seed. If several qualify at one
            // end, the last one stays the partner.
            if (K > 0.05f && K < 0.6f && r.perpendicularity == 0) ++shortPerp[j];
            if (K > 5.0f) return kKindRejected;
            const float O = K >= 1.0f ? K : (K > 0.0f ? 1.0f / K : 1e9f);
            if (O < 1.9f) {
                ++similar[j];
                pair.partners[j] = r;
            } else if (r.perpendicularity == 0) {
                if (O < 4.2f) {
                    ++medium[j];
                    pair.partners[j] = r;
                    lastMediumRatio = K;
                    mediumEnd = j;
                } else {
                    ++veryDiff[j];
                }
            }
        }
    }

    // The gap test comes before the counts are judged: if a continuation is found, the seed is a
    // DataMatrix side whatever the counts would say.
    if (L > 30.0f && shortPerp[0] + shortPerp[1] == 1) {
        const int e = shortPerp[1] == 1 ? 1 : 0;
        if (!lists[e].empty()) {
            bool wStartNearer = false;
            const int w = FindGapContinuation(region, *index, seed, L, lists[e][0], wStartNearer);
            if (w >= 0) {
                pair.partners[0] = EndNeighbourRecord();
                pair.partners[0].line = -(w + 2);
                pair.partners[0].touchesAtStart = wStartNearer ? 1 : 0;
                pair.partners[1] = lists[e][0];
                return kKindDMSide;
            }
        }
    }

    const int k0 = static_cast<int>(lists[0].size()), k1 = static_cast<int>(lists[1].size());
    int sim = similar[0] + similar[1], med = medium[0] + medium[1];
    // One neighbour at each end, one similar and the other medium but under 0.3 of the seed, say
    // 25 against 100: the short one is dropped, the sum becomes 1 and the seed a DataMatrix side.
    // Left in, the sum of 2 would fit no case below and the seed would be rejected.
    if (lastMediumRatio >= 0.0f && lastMediumRatio < 0.3f && k0 == 1 && k1 == 1 && sim == 1 && med == 1) {
        pair.partners[mediumEnd].line = -1;
        medium[mediumEnd] = 0;
        med = 0;
    }
    if (k0 + k1 == 0 || sim + med == 0) return kKindBar;
    if (sim + med == 1) return kKindDMSide;
    if (similar[0] == 1 && similar[1] == 1 && med == 0 && veryDiff[0] + veryDiff[1] == 0) return kKindQRSide;
    // Reached only when the sum is at least 2, so the order of these tests matters. Lines of 30 at
    // both ends of a seed of 100 give a bar edge here.
    if (medium[0] == 1 && medium[1] == 1) return kKindBar;
    return kKindRejected;
}

}  // namespace qtx
}  // namespace velorin
