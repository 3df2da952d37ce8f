// The contour and contour-line checks of a candidate bar area.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/Quad.h"
#include "locate/LineLocatorBase.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

namespace {

VLPoint_<int> Mid(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

// |a - b| / min(a, b) within limit; false for a non-positive minimum.
bool RelativelyClose(float a, float b, float limit) {
    const float m = std::min(a, b);
    return m > 0.0f && std::fabs(a - b) / m <= limit;
}

}  // namespace

bool QTXBarcodeZoneLocatorBase::IsContourLineStraight(int line, int a, int b) const {
    if (!m_region || !m_region->m_contourLines) return false;
    const std::vector<VL_ContourLine>& lines = m_region->m_contourLines->Values();
    if (line < 0 || static_cast<size_t>(line) >= lines.size()) return false;
    const VL_ContourLine& l = lines[static_cast<size_t>(line)];
    // The default limits loosen with length: a span of 200 gives a = 3 and b = 4, so mean
    // deviations must stay below 3 and maximum ones below 4.
    if (a == -1) a = std::max(1, l.GetPixelSpan() / 64);
    if (b == -1) b = a + 1;
    return l.meanPositiveDeviation < a && l.maxPositiveDeviation < b && l.meanNegativeDeviation < a &&
           l.maxNegativeDeviation < b;
}

// Judges the area in two stages. Contours inside the slightly grown quad give a score from how
// much their widths vary and how many reach the area's height. If the region has contour lines, a
// large enough share of the straight ones must then run along or across the area; without lines
// the contour stage alone decides.
bool QTXBarcodeZoneLocatorBase::VerifyBarAreaByContours(const QTX_CodeArea& area, int barScoreThreshold,
                                                        int lineShareThreshold) {
    VLContourImg* region = m_region;
    if (!region) return false;
    float L[4];
    for (int i = 0; i < 4; ++i) L[i] = PointDistance(area.corners[i], area.corners[(i + 1) & 3]);

    std::vector<VLPoint_<int>> cells;
    VL_Quad(area.corners).GetInnerPixels(cells, 1, 6, region->m_width, region->m_height);
    if (cells.empty()) return false;
    VLPoint_<int> work[4];
    ExpandQuadCorners(area.corners, std::max(3, static_cast<int>(0.25f * std::min(L[0], L[1]))), work);

    // A points from the middle of side 3 to the middle of side 1, across the bars. H averages
    // those two sides and so stands for the bar height, W for the extent across the bars.
    const VLPoint_<int> m3 = Mid(area.corners[3], area.corners[0]), m1 = Mid(area.corners[1], area.corners[2]);
    const int A = Mod180(DirectionAngleOf(m1.x - m3.x, m1.y - m3.y));
    const float H = (L[3] + L[1]) / 2.0f, W = (L[0] + L[2]) / 2.0f;

    region->BuildContourSpatialIndex();
    std::vector<VLContourInfo>& infos = region->GetContourInfos();
    std::vector<int> seen;
    std::vector<float> widths;
    // j counts contours whose longest side is at least 0.7 H and k the shorter ones; i counts
    // flagged ones of about full height, and m those with a side along the bars within 10% of H.
    int i = 0, j = 0, k = 0, m = 0;
    float shortSum = 0.0f;
    const VLSpatialIndexOfContours* index = region->m_contourIndex.Get();
    for (const VLPoint_<int>& cell : cells) {
        if (!index || !index->IsInside(0, cell.y, cell.x)) continue;
        for (int item : index->Cell(cell.y, cell.x).items) {
            if (item < 0 || static_cast<size_t>(item) >= region->m_blockIndices.size()) continue;
            const int c = region->m_blockIndices[static_cast<size_t>(item)];
            if (c < 0 || static_cast<size_t>(c) >= infos.size()) continue;
            // One contour can be reached through several blocks and cells, so it is judged at the
            // first and skipped afterwards.
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            VLContourInfo& info = infos[static_cast<size_t>(c)];
            VLPoint_<int> q[4];
            bool inside = true;
            for (int t = 0; t < 4; ++t) {
                q[t] = VLPoint_<int>(info.corners[t].x, info.corners[t].y);
                inside = inside && IsInsideLineQuad(work, q[t]);
            }
            if (!inside) continue;
            info.ComputeSideLengths();
            const float* s = info.sideLengths;
            int longest = 0;
            float S = s[0];
            for (int t = 1; t < 4; ++t) {
                if (s[t] > s[longest]) longest = t;
                S = std::min(S, s[t]);
            }
            const float U = s[longest];
            if (U < 0.7f * H) {
                ++k;
                continue;
            }
            ++j;
            if ((info.typeFlags & 4u) && RelativelyClose(U, H, 0.15f)) {
                ++i;
                shortSum += S;
            }
            const VLPoint_<int>& a = q[longest];
            const VLPoint_<int>& b = q[(longest + 1) & 3];
            const int D = std::abs(A - Mod180(DirectionAngleOf(b.x - a.x, b.y - a.y)));
            float d1, d2;
            // A longest side that runs against A lies along the bar, so the neighbouring sides
            // give its width. Otherwise the contour is wider than tall and the two pairs of sides
            // swap roles.
            if (D >= 45 && D <= 135) {
                widths.push_back(std::max(s[(longest + 1) & 3], s[(longest + 3) & 3]));
                d1 = s[longest];
                d2 = s[(longest + 2) & 3];
            } else {
                widths.push_back(std::max(s[longest], s[(longest + 2) & 3]));
                d1 = s[(longest + 1) & 3];
                d2 = s[(longest + 3) & 3];
            }
            if (RelativelyClose(d1, H, 0.1f) || RelativelyClose(d2, H, 0.1f)) ++m;
        }
    }
    if (j < 7 || i <= 0) return false;
    // When at least 60% of the tall contours match the full height, their shortest sides together
    // may cover at most 0.3 W.
    if (static_cast<float>(i) >= 0.6f * static_cast<float>(j)) {
        if (!(k < j && shortSum <= 0.3f * W)) return false;
    } else if (!(k < j)) {
        return false;
    }
    // Each of the j contours added one width, so there are at least 7 here and the indexes below
    // stay in range; with 10 widths they pick entries 1 and 6.
    std::sort(widths.begin(), widths.end());
    const size_t n = widths.size();
    const float top = widths.back(), low = widths[static_cast<size_t>(0.15f * static_cast<float>(n))];
    const float mid = widths[static_cast<size_t>(0.6f * static_cast<float>(n))];
    if (!(low > 0.0f)) return false;
    const float R = top / low;
    if (R < 4.0f) return false;
    // Ratios from 4 to 6 map to 60 to 100 points, so R = 5 gives 80. With a height share of 50 and
    // no deductions the score is 56 + 15 = 71.
    int widthScore = R > 6.0f ? 100 : static_cast<int>((R - 4.0f) * 20.0f + 60.0f);
    if (mid > 0.0f && top / mid < 2.0f) widthScore -= 10;
    if (widths.front() > 0.0f && mid / widths.front() < 2.0f) widthScore -= 10;
    const int heightShare = static_cast<int>(static_cast<float>(m) / static_cast<float>(j) * 100.0f + 0.5f);
    const int score = static_cast<int>(0.7f * static_cast<float>(widthScore) + 0.3f * static_cast<float>(heightShare));
    if (score < barScoreThreshold) return false;

    if (!region->m_contourLines || region->m_contourLines->Values().empty()) return true;
    const std::vector<VL_ContourLine>& lines = region->m_contourLines->Values();
    VLSpatialIndexOfLines* lineIndex = EnsureLineIndex(region);
    GetAreaBaseCells(region, *lineIndex, area.corners, cells);
    const float minLength = std::max(8.0f, 0.25f * H);
    int N = 0, P = 0, Q = 0;
    for (const VLPoint_<int>& cell : cells) {
        if (!lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : lineIndex->Cell(0, cell.y, cell.x).entries) {
            // The straightness test also rejects line numbers out of range, so it must precede the
            // lookup in lines.
            if (e.edgeCodes <= 15 || !IsContourLineStraight(e.lineNumber, -1, -1)) continue;
            const VL_ContourLine& l = lines[static_cast<size_t>(e.lineNumber)];
            if (l.GetLength() < minLength || !IsInsideLineQuad(work, l.start) || !IsInsideLineQuad(work, l.end))
                continue;
            // No list of seen lines is kept here, so a line is counted for each cell entry that
            // names it.
            ++N;
            const int E = std::abs(A - Mod180(l.GetDirectionAngle()));
            // Directions wrap at 180, so 178 against 2 differs by 176 and still counts as
            // parallel.
            if (E <= 10 || E >= 170) ++P;
            else if (E >= 80 && E <= 100) ++Q;
        }
    }
    if (N == 0) return false;
    return static_cast<int>(static_cast<float>(P + Q) / static_cast<float>(N) * 100.0f + 0.5f) >= lineShareThreshold;
}

}  // namespace qtx
}  // namespace velorin
