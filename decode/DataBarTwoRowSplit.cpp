#include "decode/DataBarTwoRowSplit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>

namespace velorin {
namespace qtx {

bool SplitStripIntoTwoRows(const VLMatrix& strip, DataBarStripRow rows[2], int* top, int* bottom) {
    if (strip.IsEmpty() || strip.Type() != CV_8UC1) return false;
    const int W = strip.Cols(), H = strip.Rows();
    if (W < 8 || H < 8) return false;
    std::vector<int64_t> contrast(static_cast<size_t>(H), 0);
    int64_t strongest = 0;
    for (int y = 0; y < H; ++y) {
        const unsigned char* p = strip.Ptr(y);
        int64_t sum = 0;
        for (int x = 1; x < W; ++x) sum += std::abs(p[x] - p[x - 1]);
        contrast[static_cast<size_t>(y)] = sum;
        strongest = std::max(strongest, sum);
    }
    if (strongest <= 0) return false;
    int first = -1, last = -1;
    for (int y = 0; y < H; ++y) {
        if (contrast[static_cast<size_t>(y)] * 100 < strongest * 35) continue;
        if (first < 0) first = y;
        last = y;
    }
    const int n = last - first + 1;
    if (first < 0 || n < 8) return false;
    // Column sums from the symbol's first row down: a band's fit is the sum over columns of its
    // column sum squared over its height (the rest of the squared error is the same for every split).
    std::vector<int64_t> sums(static_cast<size_t>(n + 1) * W, 0);
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = strip.Ptr(first + i);
        const int64_t* above = &sums[static_cast<size_t>(i) * W];
        int64_t* below = &sums[static_cast<size_t>(i + 1) * W];
        for (int x = 0; x < W; ++x) below[x] = above[x] + p[x];
    }
    const int64_t* whole = &sums[static_cast<size_t>(n) * W];
    // Two rows differ: the mean profiles of the bands above and below a split lie apart by at
    // least half of the symbol's mean deviation along the rows; one row cut in two gives two
    // near-equal means. Tried first at the middle, with a looser bound, before any split is fitted.
    auto apart = [&](int from, int to, double share) {
        const int a = from, b = n - to;
        if (a < 1 || b < 1) return false;
        const int64_t* upper = &sums[static_cast<size_t>(from) * W];
        const int64_t* lower = &sums[static_cast<size_t>(to) * W];
        int64_t total = 0;
        for (int x = 0; x < W; ++x) total += whole[x];
        double spread = 0, distance = 0;
        for (int x = 0; x < W; ++x) {
            spread += std::abs(static_cast<double>(whole[x] * W - total)) / (static_cast<double>(n) * W);
            distance += std::abs(static_cast<double>(upper[x]) / a - static_cast<double>(whole[x] - lower[x]) / b);
        }
        return spread > 0 && distance >= share * spread;
    };
    if (!apart(n / 2, n / 2, 0.35)) return false;
    int split = -1;
    int64_t best = -1;
    for (int s = std::max(1, n / 4); s <= std::min(n - 1, n - n / 4); ++s) {
        const int64_t* upper = &sums[static_cast<size_t>(s) * W];
        int64_t a = 0, b = 0;
        for (int x = 0; x < W; ++x) {
            const int64_t u = upper[x], l = whole[x] - upper[x];
            a += u * u;
            b += l * l;
        }
        const int64_t fit = a / s + b / (n - s);
        if (fit > best) best = fit, split = s;
    }
    if (split < 0) return false;
    const int gap = std::max(1, (n + 6) / 13);
    if (!apart(split - gap, split + gap, 0.5)) return false;
    const int bands[2][2] = {{first, first + split - gap}, {first + split + gap, last + 1}};
    for (int r = 0; r < 2; ++r) {
        int from = bands[r][0], to = bands[r][1];
        if (to - from > 20) {
            const int third = (to - from) / 3;
            from += third;
            to = from + third;
        }
        if (to - from < 2) return false;
        rows[r] = {from, to - from};
    }
    if (top) *top = first;
    if (bottom) *bottom = last;
    return true;
}

bool BarColumnsOfRows(const VLMatrix& strip, int top, int bottom, int* first, int* last) {
    if (strip.IsEmpty() || strip.Type() != CV_8UC1) return false;
    const int W = strip.Cols();
    top = std::max(0, top);
    bottom = std::min(strip.Rows() - 1, bottom);
    if (W < 2 || top > bottom) return false;
    // Edge strength at x: the change from column x - 1 to x, summed down the rows.
    std::vector<int64_t> edges(static_cast<size_t>(W), 0);
    for (int y = top; y <= bottom; ++y) {
        const unsigned char* p = strip.Ptr(y);
        for (int x = 1; x < W; ++x) edges[static_cast<size_t>(x)] += std::abs(p[x] - p[x - 1]);
    }
    const int64_t strongest = *std::max_element(edges.begin(), edges.end());
    if (strongest <= 0) return false;
    int from = -1, to = -1;
    for (int x = 1; x < W; ++x) {
        if (edges[static_cast<size_t>(x)] * 5 < strongest) continue;
        if (from < 0) from = x;
        to = x;
    }
    // The first edge enters the first bar; the last leaves the last bar.
    *first = from;
    *last = to - 1;
    return *last >= *first;
}

}  // namespace qtx
}  // namespace velorin
