/*
 * Turns the gray image of a linear code into the columns where its bars begin and end.
 * EstimateProfileEdges reduces the image to one darkness value per column, takes bar centres from
 * the maxima and space centres from the minima, and passes both lists to PairAndRefineEdges. There
 * they are trimmed around the start column, balanced to one bar more than spaces, and only then
 * refined, because RefineEdges indexes bars by space position. The lists must be ascending and are
 * changed in place. Columns are appended to the output, which may hold some even when the answer
 * is false.
 */
#include "oned/ProfileEdges.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "contour/QuadWarp.h"
#include "deblur/OnedDebluring.h"

namespace velorin {
namespace qtx {

namespace {

// Bar centres (maxima) and space centres (minima) of the profile, by the deblur's extreme search.
void FindBarAndSpaceCentres(const double* profile, int32_t n, std::vector<int32_t>& A, std::vector<int32_t>& B) {
    std::vector<int> unusedA, unusedB;
    FindProfileExtremes(profile, n, A, B, unusedA, unusedB, false, 3);
}

// Equals the number of entries at or before s, so the result minus one is the last centre not
// beyond s.
int FirstBeyond(const std::vector<int32_t>& v, int32_t s) {
    return static_cast<int>(std::upper_bound(v.begin(), v.end(), s) - v.begin());
}

// Walks element widths away from (b, c) until a width far above those seen; answers the
// B index where it stopped, or -1 when a list ran out.
int WalkWidths(const std::vector<int32_t>& A, const std::vector<int32_t>& B, int b, int c, int minSteps, bool left) {
    int widest = 0, narrowest = INT_MAX;
    const int nA = static_cast<int>(A.size()), nB = static_cast<int>(B.size());
    for (int step = 1;; ++step) {
        // Leftwards the space before the bar comes first, rightwards the bar after the space.
        const bool moveB = (step % 2 == 1) == left;
        if (moveB) c += left ? -1 : 1;
        else b += left ? -1 : 1;
        if (b < 0 || c < 0 || b >= nA || c >= nB) return -1;
        const int E = std::abs(A[b] - B[c]);
        if (step > minSteps) {
            // Once narrow and wide distances have both been seen, a smaller excess ends the walk:
            // with 8 and 2 seen (8 > 7) anything above 12 stops it, with 6 and 2 only a distance
            // above 18.
            const bool stop = widest > 3.5f * narrowest ? E > 1.5f * widest : E > 3.0f * widest;
            // Whichever index moved last, c is the space just outside the last accepted bar, so it
            // can serve as the code's limit.
            if (stop) return c;
        }
        widest = std::max(widest, E);
        narrowest = std::min(narrowest, E == 1 ? 2 : E);
    }
}

}  // namespace

bool IsMonotoneAt(const double* p, int32_t length, int32_t k, bool noRise) {
    if (k < 1 || k > length - 2) return true;
    // The middle difference spans two columns and catches slow slopes: 10, 11.5, 13 has steps of
    // 1.5, which are ignored, but a rise of 3 across.
    const double d[3] = {p[k] - p[k - 1], p[k + 1] - p[k - 1], p[k + 1] - p[k]};
    for (double v : d)
        if (std::fabs(v) >= 2.0 && (noRise ? v > 0.0 : v < 0.0)) return false;
    return true;
}

void TrimEdgesToCode(std::vector<int32_t>& A, std::vector<int32_t>& B, int32_t s, int32_t& left, int32_t& right,
                     int32_t width) {
    left = 0;
    right = width;
    if (A.empty() || B.empty()) return;
    const int h = FirstBeyond(A, s), g = FirstBeyond(B, s);
    int m = std::max(h - 1, 0), t = std::max(g - 1, 0);
    int o = A[m];
    const int u = B[t];
    // The walks must start from a bar and the space right after it. If the last space lies before
    // the bar, the previous bar is taken; without one, the lists stay untrimmed.
    if ((u < o ? 1 : 0) + t == static_cast<int>(B.size())) {
        if (h < 2) return;
        --m;
        if (u >= o) --t;
        o = A[m];
    } else if (u < o) {
        ++t;
    }
    // Bars within 60% of the distance to the nearer end bar set how many steps must pass before a
    // walk may stop, with six as the minimum.
    const float R = 0.6f * std::min(A.back() - o, o - A.front());
    int f = 6, n = 6;
    for (int i = 0; i <= m; ++i)
        if (A[i] > o - R) {
            f = m - i + 1;
            break;
        }
    for (int i = static_cast<int>(A.size()) - 1; i >= m; --i)
        if (A[i] < o + R) {
            n = i - m + 1;
            break;
        }
    const int leftStop = WalkWidths(A, B, m, t, std::max(f, 6), true);
    const int rightStop = WalkWidths(A, B, m, t, std::max(n, 6), false);
    left = leftStop >= 0 ? B[leftStop] : 0;
    right = rightStop >= 0 ? B[rightStop] : width;
    auto keep = [left, right](std::vector<int32_t>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](int32_t x) { return x <= left || x >= right; }), v.end());
    };
    keep(A);
    keep(B);
}

void RefineEdges(const double* p, int32_t length, std::vector<int32_t>& out, const std::vector<int32_t>& A,
                 const std::vector<int32_t>& B, int32_t left) {
    if (A.empty()) return;
    auto step = [p](int c) { return std::fabs(p[c + 1] - p[c]); };
    double best = -1.0;
    int pos = left;
    for (int c = std::max(0, left); c < A[0] && c + 1 < length; ++c)
        if (step(c) > best) {
            best = step(c);
            pos = c;
        }
    out.push_back(pos);
    // Steepest step from `from` towards `to` while the profile keeps its direction; answers the
    // column behind the step (falling) or before it (rising).
    auto steepest = [&](int from, int to, bool noRise) {
        double top = -1.0;
        int at = from;
        for (int c = from; c < to && c + 1 < length; ++c) {
            // The start column is exempt because the profile turns at a centre.
            if (c != from && !IsMonotoneAt(p, length, c, noRise)) break;
            if (step(c) > top) {
                top = step(c);
                at = c;
            }
        }
        // Both kinds of edge name the light column beside the bar: for 0, 0, 100, 100, 0, 0 the
        // rise gives 1 and the fall 4.
        return noRise ? at + 1 : at;
    };
    for (size_t j = 0; j < B.size(); ++j) {
        out.push_back(steepest(A[j], B[j], true));
        if (j + 1 < A.size()) out.push_back(steepest(B[j], A[j + 1], false));
    }
}

bool PairAndRefineEdges(const double* p, int32_t length, std::vector<int32_t>& A, std::vector<int32_t>& B,
                        std::vector<int32_t>& out, int32_t width, int32_t s) {
    int32_t left = 0, right = width;
    TrimEdgesToCode(A, B, s, left, right, width);
    // At most one outer space is dropped; lists still out of balance are rejected below.
    if (A.size() != B.size() + 1 && !A.empty() && !B.empty()) {
        if (B.front() < A.front()) B.erase(B.begin());
        else B.pop_back();
    }
    if (A.size() != B.size() + 1) return false;
    RefineEdges(p, length, out, A, B, left);
    // Trailing edge: the steepest fall behind the last bar, over at most five falling runs.
    double best = 0.0;
    int pos = -1, runs = 0;
    bool inRun = false;
    for (int c = A.back(); c < width - 1 && c + 1 < length; ++c) {
        const double d = p[c] - p[c + 1];
        if (d >= 5.0) {
            inRun = true;
            if (d > best) {
                best = d;
                pos = c + 1;
            }
            continue;
        }
        if (!inRun) {
            if (pos < 0) break;
            continue;
        }
        inRun = false;
        if (++runs > 4) break;
    }
    // Without a trailing edge the last bar's leading edge goes too, so the appended columns stay
    // paired, two per bar.
    if (best > 1.0) out.push_back(pos);
    else if (!out.empty()) out.pop_back();
    return out.size() >= 3;
}

bool EstimateProfileEdges(const VLMatrix* grayImage, std::vector<int32_t>& edgesOut, int32_t width,
                          int32_t startColumn) {
    if (!grayImage || grayImage->IsEmpty()) return false;
    VLRef<VLArray<double>> profile =
        ComputeColumnDarknessProfile(grayImage, 0, grayImage->Cols() - 1, 0, grayImage->Rows() - 1, true);
    if (!profile) return false;
    std::vector<int32_t> A, B;
    FindBarAndSpaceCentres(profile->Data(), profile->Length(), A, B);
    return PairAndRefineEdges(profile->Data(), profile->Length(), A, B, edgesOut, std::min(width, profile->Length()),
                              startColumn);
}

}  // namespace qtx
}  // namespace velorin
