// Colour counts and contrast sums along the candidate lines of the region-grid fit.
#include "decode/DMGridLineWalk.h"

#include <algorithm>
#include <cstdlib>

namespace velorin {
namespace qtx {

namespace {

// The minor coordinate of step i of the colour walk. The float expression stays as it is: its
// rounding decides which pixel a step near a half reads.
struct ColourWalk {
    ColourWalk(const VLPoint_<int>& a, const VLPoint_<int>& b, int W, int H) {
        const int dx = b.x - a.x, dy = b.y - a.y;
        steps = WalkSteps(a, b);
        xMajor = std::abs(dx) >= std::abs(dy);
        major = xMajor ? a.x : a.y;
        minorStart = xMajor ? a.y : a.x;
        majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
        minorDelta = xMajor ? dy : dx;
        minorLimit = (xMajor ? H : W) - 1;
        from = static_cast<float>(minorStart);
        delta = static_cast<float>(minorDelta);
        span = static_cast<float>(steps);
    }
    int MinorAt(int i) const {
        return std::min(std::max(RoundFloatHalfAway(from + delta * static_cast<float>(i) / span), 0), minorLimit);
    }
    int steps, major, minorStart, majorStep, minorDelta, minorLimit;
    bool xMajor;
    float from, delta, span;
};

// The Bresenham walk of ContrastSumAlong with the steeper axis as x.
struct BresenhamWalk {
    BresenhamWalk(const VLPoint_<int>& a, const VLPoint_<int>& b) {
        steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
        x0 = steep ? a.y : a.x;
        y0 = steep ? a.x : a.y;
        const int x1 = steep ? b.y : b.x, y1 = steep ? b.x : b.y;
        dx = std::abs(x1 - x0);
        dy = std::abs(y1 - y0);
        xstep = x0 < x1 ? 1 : -1;
        ystep = y0 < y1 ? 1 : -1;
    }
    // The first step whose minor coordinate is y0 + m ystep (m >= 1, dy > 0): the error, dx / 2
    // less dy per step, has then dropped below 0 for the m-th time.
    int64_t FirstStepOf(int64_t m) const { return ((m - 1) * dx + dx / 2) / dy + 1; }
    bool steep;
    int x0, y0, dx, dy, xstep, ystep;
};

}  // namespace

int FewestHits(int steps, float limit, bool strict) {
    const float total = static_cast<float>(steps);
    auto passes = [&](int h) {
        const float f = static_cast<float>(h) / total;
        return strict ? f > limit : f >= limit;
    };
    // The fraction grows with h: start near the answer and step onto it.
    int h = std::min(std::max(static_cast<int>(limit * total), 0), steps + 1);
    while (h > 0 && passes(h - 1)) --h;
    while (h <= steps && !passes(h)) ++h;
    return h;
}

int CountColourAlong(const GridPlane& image, const VLPoint_<int>& a, const VLPoint_<int>& b, int colour, int atLeast,
                     int enough) {
    if (colour != 0 && colour != 255) return 0;
    const bool dark = colour == 0;
    const ColourWalk w(a, b, image.W, image.H);
    int hits = 0;
    for (int i = 0; i < w.steps; ++i) {
        const int m = w.major + w.majorStep * i, o = w.MinorAt(i);
        const bool isDark = (w.xMajor ? image.Row(o)[m] : image.Row(m)[o]) == 0;
        hits += isDark == dark ? 1 : 0;
        if (hits >= enough || hits + (w.steps - 1 - i) < atLeast) break;
    }
    return hits;
}

int64_t ContrastSumAlong(const GridPlane& grey, const VLPoint_<int>& a, const VLPoint_<int>& b, bool horizontal) {
    const int W = grey.W, H = grey.H;
    const int ox = horizontal ? 0 : 1, oy = horizontal ? -1 : 0;
    const BresenhamWalk w(a, b);
    auto value = [&](int x, int y) {
        x = std::min(std::max(x, 0), W - 1);
        y = std::min(std::max(y, 0), H - 1);
        return static_cast<int>(grey.Row(y)[x]);
    };
    int error = w.dx / 2;
    int64_t sum = 0;
    for (int i = 0, x = w.x0, y = w.y0; i < w.dx; ++i, x += w.xstep) {
        const int px = w.steep ? y : x, py = w.steep ? x : y;
        sum += value(px - ox, py - oy) - value(px + ox, py + oy);
        error -= w.dy;
        if (error < 0) {
            y += w.ystep;
            error += w.dx;
        }
    }
    return sum;
}

GridLineTables::GridLineTables(const GridPlane& bin, const GridPlane& grey, bool horizontal)
    : bin(bin), grey(grey), ox(horizontal ? 0 : 1), oy(horizontal ? -1 : 0) {}

const int32_t* const* GridLineTables::DarkLines(bool alongRows) {
    Prefix& p = alongRows ? darkRows : darkColumns;
    if (p.lines.empty()) {
        const size_t count = static_cast<size_t>(alongRows ? bin.H : bin.W);
        p.lines.resize(count);
        p.starts.assign(count, nullptr);
    }
    return p.starts.data();
}

const int32_t* GridLineTables::DarkLine(bool alongRows, int index) {
    Prefix& p = alongRows ? darkRows : darkColumns;
    DarkLines(alongRows);
    if (!p.starts[static_cast<size_t>(index)]) {
        std::vector<int32_t>& s = p.lines[static_cast<size_t>(index)];
        const int length = alongRows ? bin.W : bin.H;
        s.resize(static_cast<size_t>(length) + 1);
        int32_t total = 0;
        s[0] = 0;
        if (alongRows) {
            const uint8_t* row = bin.Row(index);
            for (int q = 0; q < length; ++q) s[static_cast<size_t>(q) + 1] = total += row[q] == 0 ? 1 : 0;
        } else {
            for (int q = 0; q < length; ++q) s[static_cast<size_t>(q) + 1] = total += bin.Row(q)[index] == 0 ? 1 : 0;
        }
        p.starts[static_cast<size_t>(index)] = s.data();
    }
    return p.starts[static_cast<size_t>(index)];
}

const int32_t* GridLineTables::ContrastLine(bool alongRows, int index) {
    Prefix& p = alongRows ? contrastRows : contrastColumns;
    if (p.lines.empty()) {
        const size_t count = static_cast<size_t>(alongRows ? grey.H : grey.W);
        p.lines.resize(count);
        p.starts.assign(count, nullptr);
    }
    if (!p.starts[static_cast<size_t>(index)]) {
        std::vector<int32_t>& s = p.lines[static_cast<size_t>(index)];
        const int length = alongRows ? grey.W : grey.H;
        s.resize(static_cast<size_t>(length) + 1);
        int32_t total = 0;
        s[0] = 0;
        // The value inside (position - offset) less the one outside (position + offset).
        const int W = grey.W, H = grey.H;
        auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        if (alongRows) {
            const uint8_t* in = grey.Row(clamp(index - oy, H - 1));
            const uint8_t* out = grey.Row(clamp(index + oy, H - 1));
            for (int q = 0; q < length; ++q)
                s[static_cast<size_t>(q) + 1] = total += in[clamp(q - ox, W - 1)] - out[clamp(q + ox, W - 1)];
        } else {
            const int in = clamp(index - ox, W - 1), out = clamp(index + ox, W - 1);
            for (int q = 0; q < length; ++q)
                s[static_cast<size_t>(q) + 1] = total += grey.Row(clamp(q - oy, H - 1))[in] - grey.Row(clamp(q + oy, H - 1))[out];
        }
        p.starts[static_cast<size_t>(index)] = s.data();
    }
    return p.starts[static_cast<size_t>(index)];
}

int GridLineTables::CountColour(const VLPoint_<int>& a, const VLPoint_<int>& b, int colour, int atLeast, int enough) {
    if (colour != 0 && colour != 255) return 0;
    const bool dark = colour == 0;
    const ColourWalk w(a, b, bin.W, bin.H);
    const int d = std::abs(w.minorDelta), S = w.steps;
    const int32_t* const* lines = DarkLines(w.xMajor);
    const int levelStep = w.minorDelta > 0 ? 1 : -1;
    // The dark pixels of steps i .. j - 1 on a prefix line: sign (line[base + sign j] - line[base + sign i]).
    const int sign = w.majorStep, base = sign > 0 ? w.major : w.major + 1;
    int darkCount = 0;
    // Adds a run to the count; true when the count is settled (or complete).
    auto run = [&](int i, int j, int level) {
        const int32_t* s = lines[level] ? lines[level] : DarkLine(w.xMajor, level);
        darkCount += sign * (s[base + sign * j] - s[base + sign * i]);
        const int hits = dark ? darkCount : j - darkCount;
        return hits >= enough || hits + (S - j) < atLeast || j >= S;
    };
    auto hits = [&](int counted) { return dark ? darkCount : counted - darkCount; };
    if (d == 0) {
        run(0, S, w.minorStart);
        return hits(S);
    }
    // Step i lies exactly at minorStart + round(minorDelta i / S) while the float walk's error,
    // below 4 max(W, H) 2^-24, stays under the 1 / 2S by which a step misses a half when it does
    // not hit it (a hit is computed exactly). The run of level offset k then ends before the first
    // i with 2 d i >= (2k + 1) S towards larger coordinates, > towards smaller ones.
    if (static_cast<int64_t>(S) * std::max(bin.W, bin.H) < (int64_t(1) << 21)) {
        const int den = 2 * d, stepQ = 2 * S / den, stepR = 2 * S % den, up = w.minorDelta > 0 ? 1 : 0;
        int q = S / den, r = S % den;
        for (int i = 0, level = w.minorStart;; level += levelStep) {
            const int j = std::min(S, q + (up ? (r != 0 ? 1 : 0) : 1));
            if (run(i, j, level)) return hits(j);
            i = j;
            q += stepQ;
            r += stepR;
            if (r >= den) {
                r -= den;
                ++q;
            }
        }
    }
    // Larger images: the float walk itself places each run's end, found from the exact estimate
    // by stepping (the walk moves monotonically).
    for (int i = 0;;) {
        const int level = w.MinorAt(i);
        const int64_t k = std::abs(level - w.minorStart);
        const int64_t num = (2 * k + 1) * S, twice = 2 * static_cast<int64_t>(d);
        const int64_t e = w.minorDelta > 0 ? (num + twice - 1) / twice : num / twice + 1;
        int j = static_cast<int>(std::min<int64_t>(std::max<int64_t>(e, i + 1), S));
        while (j > i + 1 && w.MinorAt(j - 1) != level) --j;
        while (j < S && w.MinorAt(j) == level) ++j;
        if (run(i, j, level)) return hits(j);
        i = j;
    }
}

int64_t GridLineTables::ContrastSum(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const BresenhamWalk w(a, b);
    int64_t sum = 0;
    for (int64_t m = 0, first = 0; first < w.dx; ++m) {
        const int64_t next = w.dy == 0 ? w.dx : std::min<int64_t>(w.FirstStepOf(m + 1), w.dx);
        const int minor = w.y0 + w.ystep * static_cast<int>(m);
        int m0 = w.x0 + w.xstep * static_cast<int>(first), m1 = w.x0 + w.xstep * static_cast<int>(next - 1);
        if (m0 > m1) std::swap(m0, m1);
        if (next > first) {
            const int32_t* s = ContrastLine(!w.steep, minor);
            sum += s[m1 + 1] - s[m0];
        }
        first = next;
    }
    return sum;
}

}  // namespace qtx
}  // namespace velorin
