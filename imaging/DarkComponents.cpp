#include "imaging/DarkComponents.h"

#include <algorithm>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velorin {

namespace {

// A row's stretch of dark pixels [start, end).
struct Run {
    int32_t start, end, y;
};

// One bit per pixel of up to 64 pixels from p, set where the pixel is at or below level.
uint64_t DarkBits(const uint8_t* p, int n, uint8_t level) {
    uint64_t bits = 0;
    int i = 0;
#ifdef __SSE2__
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // v <= level exactly where min(v, level) == v (unsigned).
        const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(v, l), v);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(dark))) << i;
    }
#endif
    for (; i < n; ++i) bits |= static_cast<uint64_t>(p[i] <= level) << i;
    return bits;
}

// Appends the row's runs: 64 pixels at a time as a bit mask, the runs' ends found by counting
// zeros, so light and dark stretches cost a few operations per word rather than per pixel.
void AppendRuns(const uint8_t* row, int cols, uint8_t level, int y, std::vector<Run>& runs) {
    bool open = false;
    int32_t start = 0;
    for (int base = 0; base < cols; base += 64) {
        const int n = std::min(64, cols - base);
        const uint64_t bits = DarkBits(row + base, n, level);
        // Pixels past the row's end count as light.
        const uint64_t valid = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        int pos = 0;
        while (pos < 64) {
            const uint64_t rest = (open ? ~bits & valid : bits) >> pos;
            if (rest == 0) break;
            pos += __builtin_ctzll(rest);
            if (open)
                runs.push_back({start, base + pos, y});
            else
                start = base + pos;
            open = !open;
        }
    }
    if (open) runs.push_back({start, cols, y});
}

int32_t Root(std::vector<int32_t>& parent, int32_t r) {
    while (parent[r] != r) {
        parent[r] = parent[parent[r]];
        r = parent[r];
    }
    return r;
}

// A set while it is gathered; sumX2 holds twice the sum of x, which the runs give exactly.
struct Gathered {
    int left, top, right, bottom, area, blockX;
    int64_t sumX2, sumY;
};

}  // namespace

std::vector<DarkComponent> FindDarkComponents(const VLMatrix& grey, int level, int connectivity) {
    std::vector<DarkComponent> found;
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || level < 0) return found;
    const uint8_t l = static_cast<uint8_t>(std::min(level, 255));
    const bool eight = connectivity != 4;
    const int rows = grey.Rows(), cols = grey.Cols();

    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(rows) * 4);
    // A run's parent has a lower index, so every set's root is its first run in row order.
    std::vector<int32_t> parent;
    parent.reserve(runs.capacity());
    int32_t previous = 0;  // first run of the row above
    // Runs touch across rows when their columns overlap, or (8-connected) meet at a corner.
    const int32_t reach = eight ? 1 : 0;
    for (int y = 0; y < rows; ++y) {
        const int32_t first = static_cast<int32_t>(runs.size());
        AppendRuns(grey.Ptr<uint8_t>(y), cols, l, y, runs);
        const int32_t last = static_cast<int32_t>(runs.size());
        int32_t a = previous;
        for (int32_t b = first; b < last; ++b) {
            int32_t root = b;
            parent.push_back(b);
            while (a < first && runs[a].end + reach <= runs[b].start) ++a;
            for (int32_t k = a; k < first && runs[k].start < runs[b].end + reach; ++k) {
                const int32_t other = Root(parent, k);
                if (other < root) {
                    parent[root] = other;
                    root = other;
                } else if (root < other) {
                    parent[other] = root;
                }
            }
        }
        previous = first;
    }

    // Runs in row order: a set appears at its first run. A parent's root is final by the time its
    // runs are reached, so one step flattens; the root's slot then holds the set's index.
    std::vector<Gathered> sets;
    std::vector<int32_t>& index = parent;
    for (int32_t r = 0; r < static_cast<int32_t>(runs.size()); ++r) {
        const Run& run = runs[r];
        int32_t i;
        if (parent[r] == r) {
            i = static_cast<int32_t>(sets.size());
            sets.push_back({run.start, run.y, run.end, run.y, 0, run.start, 0, 0});
        } else {
            i = index[parent[r]];
        }
        index[r] = i;
        Gathered& g = sets[i];
        const int length = run.end - run.start;
        g.left = std::min(g.left, static_cast<int>(run.start));
        g.right = std::max(g.right, static_cast<int>(run.end));
        g.bottom = run.y;
        g.area += length;
        g.sumX2 += (static_cast<int64_t>(run.start) + run.end - 1) * length;
        g.sumY += static_cast<int64_t>(run.y) * length;
        // A set's first block: the leftmost of its pixels in the pair of rows where it starts.
        if (run.y >> 1 == g.top >> 1) g.blockX = std::min(g.blockX, static_cast<int>(run.start));
    }
    std::vector<size_t> order(sets.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // No two 8-connected sets share a block, so the order is strict.
    if (eight)
        std::sort(order.begin(), order.end(), [&](size_t p, size_t q) {
            const int bp = sets[p].top >> 1, bq = sets[q].top >> 1;
            return bp != bq ? bp < bq : (sets[p].blockX >> 1) < (sets[q].blockX >> 1);
        });
    found.reserve(sets.size());
    for (size_t i : order) {
        const Gathered& g = sets[i];
        found.push_back({g.left, g.top, g.right - g.left, g.bottom - g.top + 1, g.area, g.sumX2 / 2, g.sumY});
    }
    return found;
}

}  // namespace velorin
