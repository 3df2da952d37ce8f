/*
 * Scans the window row by row from its middle outwards and measures light, dark and light runs
 * against the module size. A row triple with plausible proportions goes to ConfirmCandidate, which
 * measures it again down the column and then along both diagonals. possibleCenters carries state
 * between rows: a confirmed centre that matches an earlier one is merged and ends the search,
 * while a new one is stored and the scan goes on. Find does not clear that list, so a second call
 * starts with the earlier centres.
 */
#include "locate/AlignmentPatternFinder.h"

#include <cmath>
#include <cstdlib>

namespace zxing {
namespace qrcode {

using velorin::VLMatrix;
using velorin::VLRef;

AlignmentPatternFinder::AlignmentPatternFinder(const VLRef<VLMatrix>& image, uint64_t startX, uint64_t startY,
                                               uint64_t width, uint64_t height, float moduleSize)
    : m_image(image),
      m_startX(startX),
      m_startY(startY),
      m_width(width),
      m_height(height),
      m_moduleSize(moduleSize),
      m_cols(image ? image->Cols() : 0),
      m_rows(image ? image->Rows() : 0) {}

// Each run must lie within 0.8 module of one module, and the sum within 1.14 modules of three.
// With a module size of 4, runs of 1 to 7 pixels pass singly but the sum must be 8 to 16, so 7, 7,
// 7 fails. An empty run fails for any positive module size, which lets Find pass incomplete
// triples.
bool AlignmentPatternFinder::CheckRunRatios(const int32_t counts[3]) const {
    const float m = m_moduleSize, v = 0.8f * m;
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(m - counts[k]) < v)) return false;
    const float total = static_cast<float>(counts[0] + counts[1] + counts[2]);
    return std::fabs(3 * m - total) < m * 0.38f * 3;
}

VLRef<AlignmentPattern> AlignmentPatternFinder::Find() {
    VLRef<AlignmentPattern> none;
    if (!m_image || m_cols <= 0 || m_rows <= 0 || m_startX >= uint64_t(m_cols) || m_startY >= uint64_t(m_rows))
        return none;
    // The window never reaches past the image.
    const int startX = static_cast<int>(m_startX);
    const int end = static_cast<int>(std::min<uint64_t>(m_startX + m_width, uint64_t(m_cols)));
    const int height = static_cast<int>(std::min<uint64_t>(m_height, uint64_t(m_rows) - m_startY));
    const int mid = static_cast<int>(m_startY) + height / 2;
    for (int k = 0; k < height; ++k) {
        // Rows alternate around the middle: with height 5 and mid 12 the order is 12, 11, 13, 10,
        // 14.
        const int i = mid + ((k & 1) ? -((k + 1) / 2) : k / 2);
        if (i < 0 || i >= m_rows) continue;
        int32_t counts[3] = {0, 0, 0};
        int s = 0;
        // A light run cut by the window's left edge has no known length, so it is skipped; the
        // first dark run then has a zero count before it and cannot pass.
        int j = startX;
        while (j < end && !Dark(j, i)) ++j;
        for (; j < end; ++j) {
            if (!Dark(j, i)) {
                if (s == 1) s = 2;
                ++counts[s];
                continue;
            }
            if (s == 1) {
                ++counts[1];
            } else if (s == 2) {
                if (CheckRunRatios(counts)) {
                    VLRef<AlignmentPattern> confirmed = ConfirmCandidate(counts, i, j);
                    if (confirmed) return confirmed;
                }
                // The closing light run also opens the next triple, and the current dark pixel is
                // the first of its middle run.
                counts[0] = counts[2];
                counts[1] = 1;
                counts[2] = 0;
                s = 1;
            } else {
                s = 1;
                ++counts[1];
            }
        }
        if (CheckRunRatios(counts)) {
            VLRef<AlignmentPattern> confirmed = ConfirmCandidate(counts, i, end);
            if (confirmed) return confirmed;
        }
    }
    if (!possibleCenters.empty()) return possibleCenters.front();
    return none;
}

VLRef<AlignmentPattern> AlignmentPatternFinder::ConfirmCandidate(const int32_t counts[3], int i, int j) {
    VLRef<AlignmentPattern> none;
    const int total = counts[0] + counts[1] + counts[2];
    // j is one past the last light run, so these are the centres of the whole triple and of its
    // dark run. Runs 3, 4, 5 with j = 20 give 13.5 and 12.5.
    const float xs[2] = {j - (total + 1) * 0.5f, (j - counts[2]) - (counts[1] + 1) * 0.5f};
    const int maxCount = 2 * static_cast<int>(total / 3.0f + 0.5f);
    float ys[2];
    VLRef<AlignPatternRingPoints> ring(new AlignPatternRingPoints());
    // The column check must come first, because it fills ys, from which the diagonal check takes
    // its row.
    if (!CheckColumnRuns(i, static_cast<int>(xs[1]), maxCount, total, ys, *ring)) return none;
    if (!CheckDiagonalRuns(static_cast<int>(xs[1]), static_cast<int>(ys[1]), maxCount, total)) return none;
    const float e = total / 3.0f;
    for (const VLRef<AlignmentPattern>& c : possibleCenters)
        if (c->MatchesEstimate(e, ys[1], xs[1])) return c->MergeEstimate(ys, xs, e);
    VLRef<AlignmentPattern> p(new AlignmentPattern(xs, ys, e));
    ring->left = VLPoint_<int>(j - total - 1, i);
    ring->right = VLPoint_<int>(j, i);
    p->ringPoints = ring;
    possibleCenters.push_back(p);
    return none;
}

bool AlignmentPatternFinder::CheckColumnRuns(int r, int c, int M, int T, float ys[2], AlignPatternRingPoints& ring) {
    if (c < 0 || c >= m_cols || r < 0 || r >= m_rows) return false;
    int32_t counts[3] = {0, 0, 0};
    int y = r;
    while (y >= 0 && Dark(c, y) && counts[1] <= M) {
        ++counts[1];
        --y;
    }
    // The dark run must end inside the image, while the light runs may touch its border.
    if (y < 0 || counts[1] > M) return false;
    while (y >= 0 && !Dark(c, y) && counts[0] <= M) {
        ++counts[0];
        --y;
    }
    if (counts[0] > M) return false;
    y = r + 1;
    while (y < m_rows && Dark(c, y) && counts[1] <= M) {
        ++counts[1];
        ++y;
    }
    if (y == m_rows || counts[1] > M) return false;
    while (y < m_rows && !Dark(c, y) && counts[2] <= M) {
        ++counts[2];
        ++y;
    }
    if (counts[2] > M) return false;
    const int S = counts[0] + counts[1] + counts[2];
    // The column total must be within 40% of the row total: for T = 12, S may be 8 to 16.
    if (!(5 * std::abs(S - T) < 2 * T) || !CheckRunRatios(counts)) return false;
    ys[0] = y - (S + 1) * 0.5f;
    ys[1] = (y - counts[2]) - (counts[1] + 1) * 0.5f;
    ring.top = VLPoint_<int>(c, y - 1 - S);
    ring.bottom = VLPoint_<int>(c, y);
    return true;
}

bool AlignmentPatternFinder::CountDiagonal(int x, int y, int dx, int dy, int lightLimit, int32_t& dark,
                                           int32_t& light) const {
    while (Inside(x, y) && Dark(x, y)) {
        ++dark;
        x += dx;
        y += dy;
    }
    if (!Inside(x, y)) return false;
    // The light run ends at the image border.
    while (Inside(x, y) && !Dark(x, y)) {
        if (++light >= lightLimit) return false;
        x += dx;
        y += dy;
    }
    return true;
}

bool AlignmentPatternFinder::CheckDiagonalRuns(int x, int y, int M, int T) {
    if (!Inside(x, y)) return false;
    // Up-right then down-left; its light runs must stay below M.
    int32_t c1[3] = {0, 0, 0};
    if (!CountDiagonal(x, y, 1, -1, M, c1[1], c1[0])) return false;
    // Starts one step off the centre, which the first call has already counted.
    if (!CountDiagonal(x - 1, y + 1, -1, 1, M, c1[1], c1[2])) return false;
    const int S1 = c1[0] + c1[1] + c1[2];
    if (!(std::abs(S1 - T) < 0.8f * T) || !CheckRunRatios(c1)) return false;
    // Up-left then down-right; its light runs may reach M.
    int32_t c2[3] = {0, 0, 0};
    if (!CountDiagonal(x, y, -1, -1, M + 1, c2[1], c2[0])) return false;
    if (!CountDiagonal(x + 1, y + 1, 1, 1, M + 1, c2[1], c2[2])) return false;
    const int S2 = c2[0] + c2[1] + c2[2];
    // Besides matching the row total loosely, the diagonals must agree with each other: for S1 =
    // 12, S2 may be 10 to 14.
    return std::abs(S2 - T) < 0.8f * T && std::abs(S2 - S1) < 0.2f * S1 && CheckRunRatios(c2);
}

}  // namespace qrcode
}  // namespace zxing
