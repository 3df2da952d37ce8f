/*
 * Completes a DataMatrix square from a seed line and the partner lines found at its ends.
 * LocateDMCodeFromLine picks a partner, finds the corner C and the far leg ends S and P, and fixes
 * their winding. It then tests the ground between the legs with ProbeTexture and with the lines
 * gathered by CollectLinesInsideArea, and appends an area only when each test passes. The cheap
 * geometric tests run first. The line flags and the partner pair are changed along the way, even
 * when the seed is finally turned down.
 */
#include "locate/DMLineLocator.h"

#include <algorithm>
#include <cmath>

#include "locate/OneDRunHelpers.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kStopEvery = 500;

// Outcome of one texture probe: 0 fine, 1 nearly empty, 2 rejected.
int ProbeTexture(const VLMatrix& image, VL_LineSegmentEnhanced& leg, int angle, int step) {
    // The caller's leg itself is moved, so successive steps add up. For a square 100 pixels wide
    // the probes lie about 26, 64 and 84 pixels from the leg.
    leg.TranslateByAngle(angle, step);
    float ratio = 0.0f;
    if (onedruns::GetBlackRatioOnSegment(image, leg, ratio, 0) < 0) return 2;
    if (ratio > 0.9f) {
        // A solid line may just be one dark row of modules, so the probe steps back a quarter of
        // its step and measures again before giving up.
        leg.TranslateByAngle(angle + 180, step / 4);
        if (onedruns::GetBlackRatioOnSegment(image, leg, ratio, 0) < 0) return 2;
        if (ratio < 0.1f || ratio > 0.9f) return 2;
    }
    return ratio < 0.1f ? 1 : 0;
}

}  // namespace

void QTXDMLineLocator::CollectLinesInsideArea(const VLPoint_<int> corners[4], std::vector<InnerLineRecord>& out) const {
    out.clear();
    std::vector<VLPoint_<int>> cells;
    GetAreaBaseCells(m_region, *m_lineIndex, corners, cells);
    const std::vector<VL_ContourLine>& lines = Lines();
    for (const VLPoint_<int>& cell : cells) {
        // The base cells of a quadrilateral may reach past the grid, so each one is checked before
        // it is read. The row comes before the column.
        if (!m_lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : m_lineIndex->Cell(0, cell.y, cell.x).entries) {
            if (e.edgeCodes <= 15) continue;
            const VL_ContourLine& l = lines[static_cast<size_t>(e.lineNumber)];
            if (IsInsideLineQuad(corners, l.start) && IsInsideLineQuad(corners, l.end))
                out.push_back({e.lineNumber, l.GetLength()});
        }
    }
}

bool QTXDMLineLocator::LocateDMCodeFromLine(std::vector<VLRef<QTX_CodeArea>>& out, LinePartnerPair& pair,
                                            int* seedHolder) {
    std::vector<VL_ContourLine>& lines = Lines();
    const int s = *seedHolder;
    const VLMatrix* image = m_region->m_binaryImage.Get();
    // This bit is cleared before the first test, so it stays cleared when the seed is rejected.
    m_lineFlags[s] &= static_cast<uint8_t>(~kLineInFoundArea);
    const VL_ContourLine& seed = lines[static_cast<size_t>(s)];
    const float L = seed.GetLength();
    if (L < 30.0f || !image) return false;

    EndNeighbourRecord& p0 = pair.partners[0];
    EndNeighbourRecord& p1 = pair.partners[1];
    const EndNeighbourRecord* q;
    if (p0.line < 0) q = &p1;
    else if (p1.line < 0) q = &p0;
    else {
        // With two partners, the one closer to the seed in length wins, as the legs of a square
        // are equal; a tie goes to the first.
        const float d0 = std::fabs(lines[static_cast<size_t>(p0.line)].GetLength() - L);
        const float d1 = std::fabs(lines[static_cast<size_t>(p1.line)].GetLength() - L);
        q = d1 < d0 ? &p1 : &p0;
    }
    if (q->line < 0) return false;
    const VL_ContourLine& Q = lines[static_cast<size_t>(q->line)];

    VLPoint_<int> C, S;
    // Lines that share a point give the corner directly. Otherwise the corner is where the two
    // lines cross, and S is the seed end farther from it.
    if (q->samePoint) {
        C = q->touchesAtStart ? Q.start : Q.end;
        S = C == seed.start ? seed.end : seed.start;
    } else {
        if (VL_LineSegmentEnhanced::GetIntersection(seed, Q, C) >= 4) return false;
        S = PointDistance(seed.start, C) > PointDistance(seed.end, C) ? seed.start : seed.end;
    }
    const bool gap = p0.line <= -2;
    VLPoint_<int> P;
    int continuation = -1;
    if (gap) {
        continuation = -(p0.line + 2);
        p0.line = continuation;
        const VL_ContourLine& Wl = lines[static_cast<size_t>(continuation)];
        P = p0.touchesAtStart ? Wl.end : Wl.start;
    } else {
        P = q->touchesAtStart ? Q.end : Q.start;
    }
    // Orders the ends so that S, F, P, C run clockwise with y pointing down. For C (0,100), S
    // (0,0), P (100,100) nothing is swapped and F becomes (100,0). The products are 64-bit so that
    // large coordinates cannot overflow.
    if (static_cast<int64_t>(C.x - P.x) * (P.y - S.y) >= static_cast<int64_t>(C.y - P.y) * (P.x - S.x)) std::swap(S, P);
    // The midpoint between S and P lies inside the square, so this demands that the square is on
    // one given side of the seed.
    if (seed.GetPointSide(VLPoint_<int>((P.x + S.x) >> 1, (P.y + S.y) >> 1), 1) != 3) return false;

    // Texture probes: each leg moved across the square must cross neither solid nor empty ground.
    VL_LineSegmentEnhanced legs[2] = {VL_LineSegmentEnhanced(C, S), VL_LineSegmentEnhanced(C, P)};
    // Counted over both legs: one nearly empty probe is tolerated, the second ends the attempt.
    int empty = 0;
    for (int a = 0; a < 2; ++a) {
        VL_LineSegmentEnhanced moved = legs[a];
        const VL_LineSegmentEnhanced& other = legs[1 - a];
        const int angle = other.GetDirectionAngle();
        const int w = RoundHalfAway(other.GetLength());
        const int steps[3] = {static_cast<int>(0.26f * w), static_cast<int>(0.38f * w), static_cast<int>(0.2f * w)};
        for (int step : steps) {
            const int verdict = ProbeTexture(*image, moved, angle, step);
            if (verdict == 2) return false;
            if (verdict == 1 && ++empty >= 2) return false;
        }
    }

    const VLPoint_<int> F(S.x + P.x - C.x, S.y + P.y - C.y);
    const VLPoint_<int> corners[4] = {S, F, P, C};
    std::vector<InnerLineRecord> inner;
    CollectLinesInsideArea(corners, inner);
    const int n = static_cast<int>(inner.size());
    if (L >= 100.0f && n < 30) return false;
    // The shorter leg sets the scale for long inner lines; across a gap, the leg is measured from
    // C to the end of the continuation.
    const float K = std::min(L, gap ? PointDistance(C, P) : Q.GetLength());
    if (n > 3) {
        std::stable_sort(inner.begin(), inner.end(),
                         [](const InnerLineRecord& a, const InnerLineRecord& b) { return a.length < b.length; });
        // Walks from the longest line down and stops at 0.45 of the shorter leg. Too many long
        // straight lines speak against a module pattern: with 10 lines inside, the fourth such
        // line rejects the square.
        int straight = 0, examined = 0;
        for (int k = n - 1; k >= 0; --k) {
            const InnerLineRecord& r = inner[static_cast<size_t>(k)];
            if (r.line == s || r.line == q->line || r.line == continuation) continue;
            if (!(r.length > 0.45f * K)) break;
            if (++examined % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) {
                *seedHolder = -1;
                return false;
            }
            if (IsContourLineStraight(r.line, -1, -1) && ++straight >= (n - 2) / 2) return false;
        }
    }

    VLRef<QTX_CodeArea> area(new QTX_CodeArea(image->Cols(), image->Rows()));
    area->SetCorners(corners);
    area->formatContainer.locatedFormatGroup |= 4;
    area->localisationMode = 8;
    out.push_back(area);
    m_lineFlags[q->line] &= static_cast<uint8_t>(~kLineInFoundArea);
    return true;
}

}  // namespace qtx
}  // namespace velorin
