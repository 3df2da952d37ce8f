// The line walks of the region-grid fit: the prefix-sum tables must count exactly what the
// pixel-by-pixel walks count, ties of the interpolation included.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>

#include "decode/DMGridLineWalk.h"
#include "decode/DMSampler.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<VLMatrix> Filled(int w, int h, uint8_t value) {
    const double v = value;
    return VLRef<VLMatrix>(new VLMatrix(h, w, CV_8UC1, &v, true));
}

VLRef<VLMatrix> Noise(int w, int h, std::mt19937& rng, bool binary) {
    VLRef<VLMatrix> m = Filled(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m->Ptr<uint8_t>(y)[x] = binary ? (rng() % 2 ? 255 : 0) : static_cast<uint8_t>(rng() % 256);
    return m;
}

}  // namespace

TEST(DMGridLineWalk, HalfStepsRoundAwayFromZeroOnTheWholeCoordinate) {
    // (0, 0) -> (4, 1) reads (0, 0) (1, 0) (2, 1) (3, 1): step 2 lies at y = 0.5 and reads row 1.
    // Backwards, (4, 1) -> (0, 0) reads (4, 1) (3, 1) (2, 1) (1, 0): step 2 lies at 1 - 0.5 = 0.5
    // and reads row 1 as well, so (2, 0) is read by neither.
    struct Case {
        VLPoint_<int> darkPixel, a, b;
        int dark;
    };
    for (const Case& c : {Case{{2, 1}, {0, 0}, {4, 1}, 1}, Case{{2, 1}, {4, 1}, {0, 0}, 1}, Case{{2, 0}, {0, 0}, {4, 1}, 0},
                          Case{{2, 0}, {4, 1}, {0, 0}, 0}, Case{{1, 0}, {4, 1}, {0, 0}, 1}, Case{{4, 1}, {4, 1}, {0, 0}, 1},
                          Case{{0, 0}, {4, 1}, {0, 0}, 0}, Case{{2, 0}, {2, 0}, {2, 1}, 1}, Case{{2, 0}, {2, 0}, {2, 0}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.darkPixel.x << "," << c.darkPixel.y << " from " << c.a.x << "," << c.a.y);
        VLRef<VLMatrix> image = Filled(5, 2, 255);
        image->Ptr<uint8_t>(c.darkPixel.y)[c.darkPixel.x] = 0;
        const GridPlane plane(*image);
        GridLineTables tables(plane, plane, true);
        EXPECT_EQ(c.dark, CountColourAlong(plane, c.a, c.b, 0, 0, INT_MAX));
        EXPECT_EQ(c.dark, tables.CountColour(c.a, c.b, 0, 0, INT_MAX));
        EXPECT_EQ(WalkSteps(c.a, c.b) - c.dark, tables.CountColour(c.a, c.b, 255, 0, INT_MAX));
    }
}

TEST(DMGridLineWalk, FarFromTheOriginTheFloatWalkDecides) {
    // (0, 8192) -> (1001, 8693): step 1000 lies exactly at 8192 + 500.4995 (row 8692), but the
    // float sum rounds to 8692.5 and reads row 8693. The count follows the float walk.
    VLRef<VLMatrix> image = Filled(1002, 8694, 255);
    const VLPoint_<int> a(0, 8192), b(1001, 8693);
    for (const int row : {8692, 8693}) {
        SCOPED_TRACE(row);
        image->Ptr<uint8_t>(row)[1000] = 0;
        const GridPlane plane(*image);
        GridLineTables tables(plane, plane, true);
        EXPECT_EQ(row == 8693 ? 1 : 0, CountColourAlong(plane, a, b, 0, 0, INT_MAX));
        EXPECT_EQ(row == 8693 ? 1 : 0, tables.CountColour(a, b, 0, 0, INT_MAX));
        image->Ptr<uint8_t>(row)[1000] = 255;
    }
}

TEST(DMGridLineWalk, ContrastSumIsInsideLessOutside) {
    // Rows 0, 1, 2 hold 10, 50, 200: a horizontal line on row 1 sums row 2 less row 0 per pixel
    // (outside is -y); a vertical line on column 1 of columns 10, 50, 200 sums column 0 less
    // column 2 (outside is +x). The end point is left out; at the border the clamped pixel counts.
    VLRef<VLMatrix> rows = Filled(4, 3, 10), columns = Filled(3, 4, 10);
    for (int i = 0; i < 4; ++i) {
        rows->Ptr<uint8_t>(1)[i] = 50;
        rows->Ptr<uint8_t>(2)[i] = 200;
        columns->Ptr<uint8_t>(i)[1] = 50;
        columns->Ptr<uint8_t>(i)[2] = 200;
    }
    const GridPlane r(*rows), c(*columns);
    GridLineTables horizontal(r, r, true), vertical(c, c, false);
    EXPECT_EQ(3 * 190, ContrastSumAlong(r, VLPoint_<int>(0, 1), VLPoint_<int>(3, 1), true));
    EXPECT_EQ(3 * 190, horizontal.ContrastSum(VLPoint_<int>(0, 1), VLPoint_<int>(3, 1)));
    EXPECT_EQ(2 * 150, horizontal.ContrastSum(VLPoint_<int>(0, 2), VLPoint_<int>(2, 2)));
    EXPECT_EQ(-3 * 190, vertical.ContrastSum(VLPoint_<int>(1, 0), VLPoint_<int>(1, 3)));
    EXPECT_EQ(-3 * 190, ContrastSumAlong(c, VLPoint_<int>(1, 0), VLPoint_<int>(1, 3), false));
}

TEST(DMGridLineWalk, FewestHitsMatchesTheFloatFraction) {
    struct Case {
        int steps;
        float limit;
        bool strict;
        int hits;
    };
    for (const Case& c : {Case{5, 0.8f, false, 4}, Case{10, 0.7f, true, 8}, Case{10, 0.7f, false, 7}, Case{1, 0.8f, false, 1},
                          Case{1, 1.0f, true, 2}, Case{191, 0.8f, false, 153}}) {
        SCOPED_TRACE(c.steps);
        EXPECT_EQ(c.hits, FewestHits(c.steps, c.limit, c.strict));
    }
}

TEST(DMGridLineWalk, TablesCountWhatTheWalksCount) {
    std::mt19937 rng(7);
    // The small image takes the exact run bounds, the large one (long lines) the float walk's own.
    for (const auto& size : {std::pair<int, int>(97, 61), std::pair<int, int>(1700, 1400)}) {
        const int W = size.first, H = size.second;
        VLRef<VLMatrix> bin = Noise(W, H, rng, true), grey = Noise(W, H, rng, false);
        const GridPlane b(*bin), g(*grey);
        for (const bool horizontal : {true, false}) {
            GridLineTables tables(b, g, horizontal);
            for (int k = 0; k < (W > 1000 ? 300 : 3000); ++k) {
                VLPoint_<int> p(rng() % W, rng() % H), q(rng() % W, rng() % H);
                if (k % 3 == 1) q.y = std::min(H - 1, std::max(0, p.y + static_cast<int>(rng() % 31) - 15));
                if (k % 3 == 2) q.x = std::min(W - 1, std::max(0, p.x + static_cast<int>(rng() % 31) - 15));
                const int steps = WalkSteps(p, q), dark = CountColourAlong(b, p, q, 0, 0, INT_MAX);
                ASSERT_EQ(dark, tables.CountColour(p, q, 0, 0, INT_MAX)) << W << " " << p.x << "," << p.y << " " << q.x << "," << q.y;
                ASSERT_EQ(steps - dark, tables.CountColour(p, q, 255, 0, INT_MAX));
                ASSERT_EQ(ContrastSumAlong(g, p, q, horizontal), tables.ContrastSum(p, q));
                // A count stopped early still answers the comparison it was stopped for.
                const int threshold = static_cast<int>(rng() % (steps + 2));
                EXPECT_EQ(dark >= threshold, tables.CountColour(p, q, 0, threshold, INT_MAX) >= threshold);
                EXPECT_EQ(dark >= threshold, tables.CountColour(p, q, 0, threshold, threshold) >= threshold);
            }
        }
    }
}

TEST(DMGridLineWalk, ExhaustiveFitTakesTheFirstHighestScore) {
    // A slanted dark bar with flipped pixels, both line directions, solid and timing sides: the fit must
    // land on the first of the best EdgeContrastScore lines, as scoring every pair one by one does.
    std::mt19937 rng(3);
    const int W = 90, H = 80;
    for (const bool horizontal : {true, false}) {
        for (const bool timing : {false, true}) {
            VLRef<VLMatrix> bin = Filled(W, H, 255), grey = Filled(W, H, 230);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Light outside the bar on the outer side (above, or right), dark inside.
                    const int across = horizontal ? y - x / 9 : (W - 1 - x) - y / 7;
                    bool dark = across >= 30 && across < 36;
                    if (rng() % 12 == 0) dark = !dark;
                    if (timing && across >= 36) dark = ((horizontal ? x : y) / 4) % 2 == 0;
                    bin->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
                    grey->Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(dark ? 20 + rng() % 40 : 180 + rng() % 60);
                }
            DMSampler sampler(bin, grey, nullptr, nullptr, false);
            const VLPoint_<int> s = horizontal ? VLPoint_<int>(3, 31) : VLPoint_<int>(53, 2);
            const VLPoint_<int> e = horizontal ? VLPoint_<int>(86, 38) : VLPoint_<int>(42, 77);
            const float x = 2.5f;
            int best = INT_MIN;
            VLPoint_<int> bestStart = s, bestEnd = e;
            const int c0 = (horizontal ? s.y : s.x) - 12, c1 = (horizontal ? e.y : e.x) - 12, L = horizontal ? H - 1 : W - 1;
            for (int a = 1; a <= 25 && c0 + a - 1 < L; ++a)
                for (int b = 1; b <= 25 && c1 + b - 1 < L; ++b) {
                    VL_LineSegmentEnhanced line(s, e);
                    (horizontal ? line.start.y : line.start.x) = c0 + a;
                    (horizontal ? line.end.y : line.end.x) = c1 + b;
                    const int score = sampler.EdgeContrastScore(line, horizontal, timing);
                    if (score > best) {
                        best = score;
                        bestStart = line.start;
                        bestEnd = line.end;
                    }
                }
            SCOPED_TRACE(horizontal * 2 + timing);
            ASSERT_GT(best, 0);
            VL_LineSegmentEnhanced fitted(s, e);
            EXPECT_TRUE(sampler.FitGridLineExhaustive(fitted, horizontal, timing, x));
            EXPECT_EQ(bestStart.x, fitted.start.x);
            EXPECT_EQ(bestStart.y, fitted.start.y);
            EXPECT_EQ(bestEnd.x, fitted.end.x);
            EXPECT_EQ(bestEnd.y, fitted.end.y);
        }
    }
}
