// Spacing and directions of the mark lattice of one dense block.
#include <algorithm>
#include <climits>
#include <cmath>

#include "geometry/LineSegment.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

namespace {

// reach0 and reach1 cap the pair distance in the first and second pass, and minDistance is its
// lower bound. u and v are fractions of a stronger peak's height that a weaker one must reach;
// tolerance is the allowed deviation from 90 degrees.
struct DirectionParams {
    float reach0, reach1, minDistance, u, v;
    int tolerance;
};

// Distances grow with p while u, v and tolerance do not, so callers that need just those pass 1.
// Modes besides 1 and 2 take the last row; p = 10 gives reaches of 16 and 20 and a lower bound of
// 11.
DirectionParams ParamsOfMode(int mode, int p) {
    const float fp = static_cast<float>(p);
    if (mode == 1) return {4 * fp, 0, 0, 0.4f, 0.9f, 14};
    if (mode == 2) return {2 * fp, 0, 0, 0.3f, 0.4f, 6};
    return {1.6f * fp, 2 * fp, 1.1f * fp, 0.25f, 0.4f, 15};
}

// Leaves (angle, height) pairs with the tallest first, which the early exits of the pairing loops
// depend on. Equal heights keep their angular order because the sort is stable.
void SortedPeaks(const int* hist, std::vector<std::pair<int, int>>& peaks) {
    int smooth[180];
    SmoothCircularHistogram(hist, smooth, 180, 2);
    peaks.clear();
    FindCircularPeaks(peaks, smooth, 180, 4);
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second > b.second; });
}

// Angles lie in 0 to 179, and wrapping turns a difference d into 180 - d, which is just as far
// from 90, so no wrap handling is needed. Tolerance 6 passes 84 to 96.
bool Perpendicular(int a, int b, int tolerance) {
    const int d = std::abs(a - b);
    return d >= 90 - tolerance && d <= 90 + tolerance;
}

}  // namespace

void SmoothCircularHistogram(const int* values, int* out, int count, int radius) {
    for (int i = 0; i < count; ++i) {
        int s = values[i];
        for (int k = 1; k <= radius; ++k) s += values[(i + k) % count] + values[((i - k) % count + count) % count];
        // The bin itself weighs twice as much as a neighbour. With radius 2 a lone 10 stays 10 and
        // puts 5 into two bins on each side; a lone 1 vanishes because both halves round down.
        out[i] = (s >> 1) + (values[i] >> 1);
    }
}

// Strict towards lower indices and non-strict towards higher ones, so a plateau such as 3, 5, 5, 3
// yields one peak at its first bin and a flat histogram yields none. Results are appended to out.
void FindCircularPeaks(std::vector<std::pair<int, int>>& out, const int* values, int count, int window) {
    for (int i = 0; i < count; ++i) {
        bool peak = true;
        for (int k = 1; k <= window && peak; ++k)
            peak = values[i] > values[((i - k) % count + count) % count] && values[i] >= values[(i + k) % count];
        if (peak) out.emplace_back(i, values[i]);
    }
}

// Expects peaks sorted by falling height. out can have gained candidates even when false is
// returned, so a caller has to look at both.
bool PairLatticePeaks(const std::vector<std::pair<int, int>>& peaks, int count, int base, int mode,
                      std::vector<DirectionCandidate>& out) {
    if (peaks.size() < 2) return false;
    const DirectionParams prm = ParamsOfMode(mode, 1);
    const int t1 = static_cast<int>(static_cast<float>(peaks[0].second) * prm.v);
    for (size_t a = 0; a + 1 < peaks.size(); ++a) {
        if (a > 0 && peaks[a].second < t1) break;
        for (size_t b = a + 1; b < peaks.size(); ++b) {
            if (static_cast<float>(peaks[b].second) < prm.u * static_cast<float>(peaks[a].second)) break;
            if (!Perpendicular(peaks[a].first, peaks[b].first, prm.tolerance)) continue;
            const int ha = peaks[a].second, hb = peaks[b].second;
            // Votes in the two peaks are weighed against the remaining votes, capped at 100 and
            // scaled by base: heights 60 and 40 of 1000 votes give 65000 / 900 = 72, and base 80
            // makes that 57. Smoothed heights can add up to count or more, hence the lower limit
            // of 1 on the divisor.
            const int s = std::min(100, (ha + hb) * 650 / std::max(1, count - ha - hb)) * base / 100;
            DirectionCandidate c;
            c.direction1 = std::min(peaks[a].first, peaks[b].first);
            c.direction2 = std::max(peaks[a].first, peaks[b].first);
            c.score = s;
            out.push_back(c);
            if (s < 60) return true;
        }
    }
    return false;
}

// Looks for three strong peaks of which one is perpendicular to the bisector of the other two. For
// 30, 90 and 150, the mean of 30 and 90 is 60, and 150 is 90 away from it.
bool HasRingTriple(const std::vector<std::pair<int, int>>& peaks, int mode) {
    const DirectionParams prm = ParamsOfMode(mode, 1);
    if (peaks.size() < 3 || peaks[0].second < 10) return false;
    const int t3 = static_cast<int>(static_cast<float>(peaks[0].second) * prm.v);
    auto fits = [&](int odd, int p, int q) {
        int mean = (p + q) / 2;
        // Directions repeat after 180 degrees, so for two that are 91 or more apart the plain mean
        // bisects the wider angle. For 10 and 170 it is 90, and the turn by 90 gives 0.
        if (std::abs(p - q) >= 91) mean = (mean + 90) % 180;
        return Perpendicular(odd, mean, prm.tolerance);
    };
    for (size_t a = 0; a + 2 < peaks.size() && peaks[a].second >= t3; ++a)
        for (size_t b = a + 1; b + 1 < peaks.size() && peaks[b].second >= prm.u * peaks[a].second; ++b)
            for (size_t c = b + 1; c < peaks.size() && peaks[c].second >= prm.u * peaks[b].second; ++c) {
                const int x = peaks[a].first, y = peaks[b].first, z = peaks[c].first;
                if (fits(z, x, y) || fits(x, y, z) || fits(y, x, z)) return true;
            }
    return false;
}

// Walks the 32-pixel index cells touched by the square from m.x to m.x + r and m.y - r to m.y + r.
// Marks are not tested against r itself, so fn can receive some that lie farther away and must
// apply its own limit where that matters.
template <typename Fn>
void QTXStatisticMarksLocator::ForEachForwardNeighbour(int g, const VLPoint_<int>& m, int r, Fn fn) const {
    const int W = workImage ? workImage->Cols() : binaryImage->Cols();
    const int H = workImage ? workImage->Rows() : binaryImage->Rows();
    const int c0 = m.x >> 5, c1 = std::min(m.x + r, W - 1) >> 5;
    const int r0 = std::max(m.y - r, 0) >> 5, r1 = std::min(m.y + r, H - 1) >> 5;
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    for (int col = c0; col <= c1; ++col)
        for (int row = r0; row <= r1; ++row) {
            if (!markIndex->IsInside(0, row, col)) continue;
            for (int32_t k : markIndex->Cell(0, row, col).listB) {
                if (k < 0 || static_cast<size_t>(k) >= list.size()) continue;
                const VLPoint_<int>& n = list[static_cast<size_t>(k)];
                if (n.x == m.x && n.y == m.y) continue;
                // Of two marks the one with the larger x, or the larger y on equal x, counts as
                // forward, so a pair is reported from one end and not counted twice.
                if (n.x > m.x || (n.x == m.x && n.y >= m.y)) fn(n);
            }
        }
}

void QTXStatisticMarksLocator::CollectBlockMarks(const MarkBlock& block, std::vector<int>& out) const {
    out.clear();
    const int cols = markIndex->GetLevelCols(0), rows = markIndex->GetLevelRows(0);
    // One block cell covers 1 << level index cells per axis and the last column is inclusive: at
    // level 2, columns 1 to 2 cover cells 4 to 11.
    const int cEnd = std::min((block.lastColumn + 1) << block.level, cols);
    const int rEnd = std::min((block.lastRow + 1) << block.level, rows);
    for (int c = block.firstColumn << block.level; c < cEnd; ++c)
        for (int r = block.firstRow << block.level; r < rEnd; ++r) {
            const std::vector<int32_t>& list = markIndex->Cell(0, r, c).listB;
            out.insert(out.end(), list.begin(), list.end());
        }
}

// Takes the lower quartile of the distances to the nearest forward neighbour. Marks near the right
// end have few or no neighbours ahead and measure too far or INT_MAX, and a low quartile keeps
// them from setting the pitch. Fewer than two marks give INT_MAX.
int QTXStatisticMarksLocator::EstimateMarkPitch(const MarkBlock& block, int g) const {
    std::vector<int> marks;
    CollectBlockMarks(block, marks);
    const MarkGroup& group = groups[static_cast<size_t>(g)];
    const int r = 2 * (group.widthMode + group.heightMode);
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    std::vector<int> nearest;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        const VLPoint_<int>& m = list[static_cast<size_t>(marks[i])];
        int best = INT_MAX;
        ForEachForwardNeighbour(g, m, r, [&](const VLPoint_<int>& n) {
            const double dx = n.x - m.x, dy = n.y - m.y;
            best = std::min(best, static_cast<int>(std::sqrt(dx * dx + dy * dy)));
        });
        nearest.push_back(best);
    }
    if (nearest.empty()) return INT_MAX;
    std::sort(nearest.begin(), nearest.end());
    return nearest[nearest.size() / 4];
}

// Votes the direction of each mark pair into one-degree bins, then pairs up perpendicular peaks.
// Mode 3 alone can reach the second pass, and does so when the first gave no candidate and R shows
// a ring triple.
void QTXStatisticMarksLocator::EstimateLatticeDirections(const std::vector<int>& blockMarks, int g,
                                                         std::vector<DirectionCandidate>& out, int p) const {
    const DirectionParams prm = ParamsOfMode(mode, p);
    int D[180] = {0}, R[180] = {0};
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    const int nMarks = std::max<int>(1, static_cast<int>(blockMarks.size()));
    std::vector<std::pair<int, int>> peaks;
    for (int pass = 0; pass < 2; ++pass) {
        const float reach = pass == 0 ? prm.reach0 : prm.reach1;
        const int K = static_cast<int>(reach);
        int count = 0;
        for (size_t i = 0; i + 1 < blockMarks.size(); ++i) {
            const VLPoint_<int>& m = list[static_cast<size_t>(blockMarks[i])];
            ForEachForwardNeighbour(g, m, K, [&](const VLPoint_<int>& n) {
                const double dx = n.x - m.x, dy = n.y - m.y;
                const int d = static_cast<int>(std::sqrt(dx * dx + dy * dy));
                const int a = DirectionAngleOf(n.x - m.x, n.y - m.y) % 180;
                // R takes a wider distance band than D in this pass: with p = 10, 8 to 16 against
                // 11 to 16. It serves to decide on the second pass and adds nothing to the scores.
                if (mode == 3 && pass == 0 && !(d < 0.8f * p || d > reach)) ++R[a];
                if (d < prm.minDistance || d > reach) return;
                ++D[a];
                ++count;
            });
        }
        SortedPeaks(D, peaks);
        if (peaks.empty()) return;
        if (peaks[0].second >= 10) {
            // Measures how many pairs were found per mark: mode 3 reaches 100 at two votes for
            // three marks, the other modes at four votes per mark.
            const int base = std::min(100, (mode == 3 ? 150 : 25) * count / nMarks);
            if (PairLatticePeaks(peaks, count, base, mode, out)) return;
        }
        if (mode != 3 || pass != 0 || !out.empty()) return;
        SortedPeaks(R, peaks);
        if (!HasRingTriple(peaks, mode)) return;
    }
}

// Replaces each pitch with the lower quartile of nearest-neighbour distances along its direction,
// or keeps it when no neighbour fits. Both directions and pitch1 must be set beforehand, since
// pitch1 gives the search radius.
void QTXStatisticMarksLocator::RefineDirectionalPitch(int g, const std::vector<int>& blockMarks,
                                                      QTX_CodeArea& info) const {
    const int r = 2 * info.pitch1;
    const std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    std::vector<int> lists[2];
    // A difference above 174 is a small one across the 180 wrap: 178 and 1 differ by 177, which
    // means 3 degrees.
    auto aligned = [](int a, int d) {
        const int diff = std::abs(a - d);
        return diff < 6 || diff > 174;
    };
    for (size_t i = 0; i + 1 < blockMarks.size(); ++i) {
        const size_t idx = static_cast<size_t>(blockMarks[i]);
        if (idx >= list.size()) continue;
        const VLPoint_<int> m = list[idx];
        float best[2] = {-1.0f, -1.0f};
        ForEachForwardNeighbour(g, m, r, [&](const VLPoint_<int>& n) {
            const int dx = n.x - m.x, dy = n.y - m.y;
            if (std::abs(dx) > r || std::abs(dy) > r) return;
            const int a = DirectionAngleOf(dx, dy) % 180;
            const int k = aligned(a, info.direction1) ? 0 : aligned(a, info.direction2) ? 1 : -1;
            if (k < 0) return;
            const float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            if (len > 0 && (best[k] < 0 || len < best[k])) best[k] = len;
        });
        for (int k = 0; k < 2; ++k)
            if (best[k] > 0) lists[k].push_back(static_cast<int>(best[k] + 0.5f));
    }
    int* pitches[2] = {&info.pitch1, &info.pitch2};
    for (int k = 0; k < 2; ++k) {
        if (lists[k].empty()) continue;
        std::sort(lists[k].begin(), lists[k].end());
        *pitches[k] = lists[k][lists[k].size() / 4];
    }
}

}  // namespace qtx
}  // namespace velorin
